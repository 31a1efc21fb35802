#include "crc32.h"

#include <array>
#include <cstring>

namespace tq::fw {
namespace {

// Eight tables, so eight bytes are folded in per step (slicing-by-8); the
// first is the usual byte-at-a-time table.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
  Tables t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
    t[0][n] = c;
  }
  for (std::size_t s = 1; s < t.size(); ++s)
    for (std::uint32_t n = 0; n < 256; ++n) t[s][n] = (t[s - 1][n] >> 8) ^ t[0][t[s - 1][n] & 0xFFu];
  return t;
}

constexpr Tables kTables = MakeTables();

}  // namespace

std::uint32_t UpdateCrc32(const void* bytes, std::size_t length, std::uint32_t value) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  for (; length >= 8; length -= 8, p += 8) {
    std::uint32_t low, high;  // little-endian, as the format requires of the host
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + 4, 4);
    low ^= value;
    value = kTables[7][low & 0xFFu] ^ kTables[6][(low >> 8) & 0xFFu] ^ kTables[5][(low >> 16) & 0xFFu] ^
            kTables[4][low >> 24] ^ kTables[3][high & 0xFFu] ^ kTables[2][(high >> 8) & 0xFFu] ^
            kTables[1][(high >> 16) & 0xFFu] ^ kTables[0][high >> 24];
  }
  for (; length > 0; --length, ++p) value = (value >> 8) ^ kTables[0][(value ^ *p) & 0xFFu];
  return value;
}

}  // namespace tq::fw
