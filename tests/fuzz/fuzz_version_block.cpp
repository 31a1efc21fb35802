// The version block of a file from outside (an executable or library).
#include <cstddef>
#include <cstdint>

#include "fuzz_scratch.h"
#include "tq/version_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto file = tq::fuzz::WriteScratch("library.so", data, size);
  tq::ReadVersionBlock(file).Field("ProductVersion");
  tq::ReadVersionValue(file, "Comments");
  return 0;
}
