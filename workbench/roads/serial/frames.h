#pragma once
// The loader's frames: control bytes, a data frame, and the header block
// that names the image and says how many paragraphs are still to come.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crc16.h"

namespace tq::serial {

inline constexpr uint8_t SOH = 0x01;
inline constexpr uint8_t STX = 0x02;
inline constexpr uint8_t EOT = 0x04;
inline constexpr uint8_t ACK = 0x06;
inline constexpr uint8_t NAK = 0x15;
inline constexpr uint8_t ESC = 0x1B;
inline constexpr uint8_t kAnswerZ = 'Z';
inline constexpr uint8_t kAnswerC = 'C';

inline constexpr int kLongBlock = 1024;
inline constexpr int kShortBlock = 128;
inline constexpr std::size_t kHeaderSize = 1024;

// STX or SOH by length, n, 255 - n, the data, CRC high then low.
std::vector<uint8_t> BuildFrame(const Crc16& crc, uint8_t n, const uint8_t* data, std::size_t length);

// Block numbers after the header: 1 .. 255, then 1 again.
inline uint8_t NextBlockNumber(uint8_t n) { return n == 255 ? 1 : static_cast<uint8_t>(n + 1); }

// A file time in DOS resolution (two-second steps, years from 1980).
struct DosTime {
  unsigned hour = 0, minute = 0, second = 0, day = 1, month = 1, year = 1980;
};
DosTime ToDosTime(int64_t unixSeconds);

// name NUL "<remaining/16> hh:mm:ss d-m-y 0 0", zero-filled to 1024 bytes.
// No value when the text does not fit.
std::optional<std::array<uint8_t, kHeaderSize>> FormatHeaderBlock(const std::string& name,
                                                                  int64_t remaining,
                                                                  const DosTime& time);
// Bytes of the header that carry text (name, NUL, file information).
std::size_t HeaderTextLength(const std::array<uint8_t, kHeaderSize>& header);

}  // namespace tq::serial
