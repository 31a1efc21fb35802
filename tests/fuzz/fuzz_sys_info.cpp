// The instrument's SysInfo.txt: its lines and the target it names.
#include <cstddef>
#include <cstdint>
#include <string>

#include "roads/ftp/sys_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > tq::kSysInfoBound) return 0;
  const auto lines = tq::InstrumentTextLines(std::string(reinterpret_cast<const char*>(data), size));
  tq::Target target;
  tq::ParseTarget(lines, target);
  return 0;
}
