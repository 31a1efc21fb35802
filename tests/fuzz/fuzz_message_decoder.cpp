// A captured device message decoded through B8x00Registers' export. The
// first byte picks the firmware version, the next two the detail level, the
// rest is the message (zero-filled to its size).
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>

#include "b8x00_registers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const char* const kVersions[] = {"3.005", "3.000"};
  const char* version = kVersions[data[0] % 2];
  const auto level = static_cast<std::uint16_t>(data[1] | data[2] << 8);
  unsigned char message[tq::regs::kFirmwareMessageSize] = {};
  std::memcpy(message, data + 3, std::min(size - 3, sizeof message));
  char line[tq::regs::kCommandStringSize];
  char tag[tq::regs::kSlaveTagSize];
  GetFirmwareCommandString(version, message, line, tag, level);
  return 0;
}
