#include "crc32.h"

#include <array>

namespace tq::fw {
namespace {

constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
    table[n] = c;
  }
  return table;
}

constexpr auto kTable = MakeTable();

}  // namespace

std::uint32_t UpdateCrc32(const void* bytes, std::size_t length, std::uint32_t value) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  for (std::size_t i = 0; i < length; ++i) value = (value >> 8) ^ kTable[(value ^ p[i]) & 0xFFu];
  return value;
}

}  // namespace tq::fw
