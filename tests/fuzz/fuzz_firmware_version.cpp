// The firmware version of a boot image and of a configuration header, and
// the version text of either, read from one file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_scratch.h"
#include "roads/ftp/firmware_version.h"

namespace {
void Use(const tq::VersionRead& read) {
  if (!read.ok()) {
    tq::VersionErrorText(read.error);
    return;
  }
  tq::FirmwareVersionText(read.version);
  tq::RegisterLibraryFileName(tq::VersionNumberOf(read.version));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto file = tq::fuzz::WriteScratch("image.bin", data, size);
  Use(tq::ReadBootImageVersion(file));
  Use(tq::ReadConfigVersion(file));
  Use(tq::ParseVersionText(std::string(reinterpret_cast<const char*>(data), size)));
  return 0;
}
