#pragma once
// CRC-16/XMODEM of the loader's frames (polynomial 0x1021, MSB first, start
// value as given, no final XOR).
#include <array>
#include <cstddef>
#include <cstdint>

namespace tq::serial {

uint16_t Crc16Bitwise(uint16_t start, const uint8_t* data, std::size_t length);

class Crc16 {
 public:
  Crc16() { BuildCrc16Table(); }
  void BuildCrc16Table();
  uint16_t CalcCrc16(uint16_t start, const uint8_t* data, std::size_t length) const;
  const std::array<uint16_t, 256>& Table() const { return table_; }

 private:
  std::array<uint16_t, 256> table_{};
};

}  // namespace tq::serial
