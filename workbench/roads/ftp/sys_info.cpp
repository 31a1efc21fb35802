/*
 * Splits text sent by the instrument into clean lines and takes the M4 firmware and model code
 * from them. InstrumentTextLines yields the lines that ParseTarget scans for the two labels,
 * trimming whatever follows each label.
 */
#include "sys_info.h"

namespace tq {

namespace {

constexpr const char* kM4FirmwareLabel = "M4 Firmware:";
constexpr const char* kModelCodeLabel = "Model CodeID:";

// Every leading and trailing character of code 32 or below removed.
std::string TrimLow(const std::string& s) {
  // For example, " 2.202\t" gives "2.202", and a string made only of spaces or controls gives "".
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

bool IsControl(unsigned char c) { return (c < 32 && c != '\t') || c == 127; }

}  // namespace

std::vector<std::string> InstrumentTextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  // Set by any character after the last break, even a dropped control one, so a text ending in a
  // break adds no empty last line.
  bool any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      // A CR LF pair counts as one break: "a\r\nb" gives two lines, while "a\n\nb" keeps its empty
      // middle line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      any = false;
      continue;
    }
    any = true;
    if (!IsControl(static_cast<unsigned char>(c))) line += c;
  }
  if (any) lines.push_back(line);
  return lines;
}

void ParseTarget(const std::vector<std::string>& lines, Target& target) {
  const std::string m4 = kM4FirmwareLabel, model = kModelCodeLabel;
  for (const auto& line : lines) {
    // A line shorter than the label compares unequal, so it never matches. "M4 Firmware:  2.202 "
    // sets "2.202".
    if (line.compare(0, m4.size(), m4) == 0) target.M4Firmware = TrimLow(line.substr(m4.size()));
    if (line.compare(0, model.size(), model) == 0) target.ModelCode = TrimLow(line.substr(model.size()));
  }
}

}  // namespace tq
