// The boot-image record built from a file's extension and the user's
// settings. The first line is the extension, the rest the settings file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_scratch.h"
#include "roads/ftp/boot_image.h"
#include "tq/ini_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t eol = input.find('\n');
  const std::string extension = input.substr(0, eol);
  const auto settings = tq::fuzz::WriteScratch(
      "Torquelle.ini", eol == std::string::npos ? std::string() : input.substr(eol + 1));
  const tq::IniStore store(settings, true);
  const tq::B8500_Boot_Image record = tq::BuildBootImageRecord(extension, store);
  for (bool old : {false, true}) tq::MakeUpdateFlagsName(record, old);
  return 0;
}
