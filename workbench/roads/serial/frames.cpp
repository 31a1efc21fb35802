/*
 * Builds what the loader is sent: a data frame with its CRC, a file time in DOS resolution, and
 * the 1024-byte header block with the image name, the paragraphs still to come and the file time.
 * FormatHeaderBlock refuses any name or text that would not fit, and HeaderTextLength measures the
 * text in a formatted header so a caller can pick the frame size for it.
 */
#include "frames.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace tq::serial {

// Frame size is length + 5. Only a length of exactly 1024 gets STX; every other length gets SOH.
// The CRC starts at 0 and covers the data bytes only, not the three leading bytes. Example: n = 3
// gives the bytes 3, 252 before the data.
std::vector<uint8_t> BuildFrame(const Crc16& crc, uint8_t n, const uint8_t* data, std::size_t length) {
  std::vector<uint8_t> frame;
  frame.reserve(length + 5);
  frame.push_back(length == kLongBlock ? STX : SOH);
  frame.push_back(n);
  frame.push_back(static_cast<uint8_t>(255 - n));
  frame.insert(frame.end(), data, data + length);
  const uint16_t c = crc.CalcCrc16(0, data, length);
  frame.push_back(static_cast<uint8_t>(c >> 8));
  frame.push_back(static_cast<uint8_t>(c & 0xFF));
  return frame;
}

DosTime ToDosTime(int64_t unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  DosTime d;
  d.hour = static_cast<unsigned>(local.tm_hour);
  d.minute = static_cast<unsigned>(local.tm_min);
  // Seconds round down to an even value, so 59 becomes 58.
  d.second = static_cast<unsigned>(local.tm_sec / 2) * 2;
  d.day = static_cast<unsigned>(local.tm_mday);
  d.month = static_cast<unsigned>(local.tm_mon + 1);
  const int year = local.tm_year + 1900;
  // DOS times hold 1980 .. 2107.
  d.year = static_cast<unsigned>(year < 1980 ? 1980 : year > 2107 ? 2107 : year);
  return d;
}

std::optional<std::array<uint8_t, kHeaderSize>> FormatHeaderBlock(const std::string& name,
                                                                  int64_t remaining,
                                                                  const DosTime& time) {
  // An embedded NUL would end the name early inside the block, so such a name is refused.
  if (name.find('\0') != std::string::npos) return std::nullopt;
  char info[96];
  // The first field is in paragraphs, e.g. remaining 40000 gives 2500; zero or negative gives 0.
  // The last two fields are always 0.
  const int n = std::snprintf(info, sizeof info, "%u %02u:%02u:%02u %u-%u-%u %u %lu",
                              static_cast<unsigned>(remaining > 0 ? remaining / 16 : 0), time.hour,
                              time.minute, time.second, time.day, time.month, time.year, 0u, 0ul);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof info) return std::nullopt;
  // The text keeps one zero byte after it inside the block.
  if (name.size() + 1 + static_cast<std::size_t>(n) + 1 > kHeaderSize) return std::nullopt;
  // Zero-initialised, so the NUL after the name, the NUL after the text and all padding come from
  // here.
  std::array<uint8_t, kHeaderSize> block{};
  std::memcpy(block.data(), name.data(), name.size());
  std::memcpy(block.data() + name.size() + 1, info, static_cast<std::size_t>(n));
  return block;
}

std::size_t HeaderTextLength(const std::array<uint8_t, kHeaderSize>& header) {
  const auto* nul = static_cast<const uint8_t*>(std::memchr(header.data(), 0, header.size()));
  const std::size_t nameEnd = nul ? static_cast<std::size_t>(nul - header.data()) : header.size();
  // The scan starts just past the name's NUL. Example: name "A.BIN" and 20 characters of text give
  // nameEnd 5 and a result of 26, which excludes the text's closing NUL.
  std::size_t end = nameEnd + 1;
  while (end < header.size() && header[end] != 0) ++end;
  return end;
}

}  // namespace tq::serial
