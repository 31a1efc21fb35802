/*
 * Computes a CRC-16 with polynomial 0x1021, most significant bit first and without reflection. It
 * does this either bit by bit or through a 256-entry table. CalcCrc16 reads the table, so
 * BuildCrc16Table must fill it first.
 */
#include "crc16.h"

namespace tq::serial {

uint16_t Crc16Bitwise(uint16_t start, const uint8_t* data, std::size_t length) {
  uint16_t crc = start;
  for (std::size_t i = 0; i < length; ++i) {
    crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

void Crc16::BuildCrc16Table() {
  const uint8_t zero = 0;
  for (unsigned b = 0; b < 256; ++b)
    table_[b] = Crc16Bitwise(static_cast<uint16_t>(b << 8), &zero, 1);
}

uint16_t Crc16::CalcCrc16(uint16_t start, const uint8_t* data, std::size_t length) const {
  uint16_t crc = start;
  for (std::size_t i = 0; i < length; ++i)
    crc = static_cast<uint16_t>(table_[((crc >> 8) ^ data[i]) & 0xFF] ^ ((crc << 8) & 0xFFFF));
  return crc;
}

}  // namespace tq::serial
