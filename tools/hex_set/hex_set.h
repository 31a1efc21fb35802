#pragma once
// Makes USB image sets: N Intel HEX files named <stem>_<part>_<N>.HEX, part i
// holding its own bytes at its own address range, so a flashed target can be
// compared with what the set holds.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tq::hexset {

// Records of 16 data bytes, extended linear address records where the
// upper half of the address changes, and the end-of-file record.
inline std::string IntelHex(uint32_t address, const std::vector<uint8_t>& bytes) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string out;
  auto record = [&](uint8_t type, uint16_t offset, const uint8_t* data, size_t n) {
    std::vector<uint8_t> r = {static_cast<uint8_t>(n), static_cast<uint8_t>(offset >> 8),
                              static_cast<uint8_t>(offset & 0xFF), type};
    r.insert(r.end(), data, data + n);
    uint8_t sum = 0;
    for (uint8_t v : r) sum = static_cast<uint8_t>(sum + v);
    r.push_back(static_cast<uint8_t>(0x100 - sum));
    out += ':';
    for (uint8_t v : r) {
      out += kDigits[v >> 4];
      out += kDigits[v & 0xF];
    }
    out += "\r\n";
  };
  uint32_t upper = 0;
  for (size_t i = 0; i < bytes.size();) {
    const uint32_t at = address + static_cast<uint32_t>(i);
    if (at >> 16 != upper) {
      upper = at >> 16;
      const uint8_t u[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper & 0xFF)};
      record(0x04, 0, u, 2);
    }
    // A record never crosses a 64 KiB boundary.
    size_t n = std::min<size_t>({16, bytes.size() - i, 0x10000 - (at & 0xFFFF)});
    record(0x00, static_cast<uint16_t>(at & 0xFFFF), bytes.data() + i, n);
    i += n;
  }
  record(0x01, 0, nullptr, 0);
  return out;
}

// The bytes of part `part`: a fixed pseudo-random sequence per part.
inline std::vector<uint8_t> PartBytes(int part, size_t size) {
  std::vector<uint8_t> out(size);
  uint32_t x = 0x9E3779B9u * static_cast<uint32_t>(part + 1);
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return out;
}

inline std::filesystem::path PartPath(const std::filesystem::path& folder, const std::string& stem,
                                      int part, int count) {
  return folder / (stem + "_" + std::to_string(part) + "_" + std::to_string(count) + ".HEX");
}

// Part i lies at (i - 1) * partSize.
inline uint32_t PartAddress(int part, size_t partSize) {
  return static_cast<uint32_t>((part - 1) * partSize);
}

}  // namespace tq::hexset
