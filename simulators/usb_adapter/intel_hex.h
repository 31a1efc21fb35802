#pragma once
// Intel HEX reader of the simulated adapter: every record is checked (form,
// length, checksum, type) before any byte is taken.
#include <cstdint>
#include <string>
#include <vector>

namespace tq::sim {

struct HexChunk {
  uint32_t address = 0;
  std::vector<uint8_t> bytes;
};

struct HexImage {
  std::vector<HexChunk> chunks;
  std::string error;  // empty when the text is a valid image
};

HexImage ParseIntelHex(const std::string& text);

}  // namespace tq::sim
