// A configuration file from outside, converted through the per-firmware
// library's export as the FTP road calls it.
#include <cstddef>
#include <cstdint>

#include "b8x00_registers.h"
#include "fuzz_scratch.h"
#include "tq/export.h"

#define TQ_FUZZ_CAT2(a, b) a##b
#define TQ_FUZZ_CAT(a, b) TQ_FUZZ_CAT2(a, b)

extern "C" std::int32_t TQ_CALL TQ_FUZZ_CAT(ConvertToB8600FM, TQ_TABLE_NUMBER)(const char*, const char*,
                                                                               const char*, char*);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto source = tq::fuzz::WriteScratch("source.BDF", data, size);
  const auto destination = tq::fuzz::ScratchFolder() / "converted.BRF";
  char errorText[tq::regs::kConversionErrorTextSize] = {};
  TQ_FUZZ_CAT(ConvertToB8600FM, TQ_TABLE_NUMBER)(source.c_str(), destination.c_str(), "", errorText);
  return 0;
}
