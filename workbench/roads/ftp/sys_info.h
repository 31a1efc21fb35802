#pragma once
// The instrument's system-information file SysInfo.txt and the two values
// the map and logic builds take from it.
#include <cstddef>
#include <string>
#include <vector>

namespace tq {

inline constexpr const char* kSysInfoFile = "SysInfo.txt";
// More than any instrument writes; a larger file is refused.
inline constexpr size_t kSysInfoBound = 64u * 1024u;

struct Target {
  std::string ModelCode;   // "Model CodeID:" line
  std::string M4Firmware;  // "M4 Firmware:" line
};

// Lines of a text from the instrument: split on CR LF, LF or CR, control
// characters other than tab removed, so nothing it sends can steer a
// console or the log.
std::vector<std::string> InstrumentTextLines(const std::string& text);

// Sets the fields from the labelled lines (the last such line wins); the
// fields keep their values when no line carries the label.
void ParseTarget(const std::vector<std::string>& lines, Target& target);

}  // namespace tq
