#pragma once
// Serial images made to measure: k data segments of a model's table with
// their sums where that model keeps them.
#include <cstdint>
#include <string>

namespace tq::test {

// Model index 0-3; 1 <= k <= 6. Bytes are pseudo-random from seed, with
// blankBlocks 1024-byte blocks of 0xFF from the start of the second block.
std::string MakeSerialImage(int model, int k, unsigned seed = 1, int blankBlocks = 0);
// Bytes of the trailer area of a model.
std::size_t TrailerBytes(int model);

}  // namespace tq::test
