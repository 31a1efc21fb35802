// The USB image set named by a file name from outside, checked against a
// folder that holds one complete set made by the HEX-set maker.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_scratch.h"
#include "hex_set.h"
#include "roads/usb/usb_image_set.h"

namespace {
const std::string& SetFolder() {
  static const std::string folder = [] {
    for (int part = 1; part <= 3; ++part) {
      const auto bytes = tq::hexset::PartBytes(part, 64);
      tq::fuzz::WriteScratch(tq::hexset::PartPath("", "B7200_X", part, 3).string(),
                             tq::hexset::IntelHex(tq::hexset::PartAddress(part, 64), bytes));
    }
    return tq::fuzz::ScratchFolder().string() + "/";
  }();
  return folder;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  if (name.find('\0') != std::string::npos) return 0;  // no path holds one
  for (const std::string& chosen : {name, SetFolder() + name})
    tq::UsbImageSetErrorText(tq::CheckUsbImageSet(chosen));
  return 0;
}
