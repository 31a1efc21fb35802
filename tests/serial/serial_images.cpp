#include "serial_images.h"

#include <random>
#include <vector>

#include "roads/serial/serial_image.h"

namespace tq::test {

std::size_t TrailerBytes(int model) { return 16u * serial::SegmentTableFor(model)->at(0).count; }

std::string MakeSerialImage(int model, int k, unsigned seed, int blankBlocks) {
  const auto& table = *serial::SegmentTableFor(model);
  std::vector<std::size_t> starts;
  std::size_t dataBytes = 0;
  for (int j = k; j >= 1; --j) {
    starts.push_back(dataBytes);
    dataBytes += 16u * table[j].count;
  }
  const std::size_t length = dataBytes + TrailerBytes(model);
  std::string image(length, '\0');
  std::mt19937 rng(seed);
  for (auto& c : image) c = static_cast<char>(rng() & 0xFF);
  for (int b = 0; b < blankBlocks; ++b)
    for (std::size_t i = 0; i < 1024; ++i) image[1024u * (1 + b) + i] = static_cast<char>(0xFF);

  auto sum = [&](int i) {
    const int j = k - i;
    uint32_t s = 0;
    for (std::size_t p = 0; p < 16u * table[j].count; ++p)
      s += static_cast<uint8_t>(image[starts[static_cast<std::size_t>(i)] + p]);
    return static_cast<uint16_t>(s);
  };
  auto put = [&](std::size_t at, uint16_t w) {
    image[at] = static_cast<char>(w & 0xFF);
    image[at + 1] = static_cast<char>(w >> 8);
  };
  if (model == 0) {
    // The run ends 54 bytes before the end and may reach back into the last
    // segment, so the sums that land there are placed before that segment's
    // own sum is taken.
    for (int i = 0; i < k; ++i) put(length - 56 - 2u * static_cast<std::size_t>(k - 1 - i), sum(i));
    put(length - 56, sum(k - 1));
  } else {
    for (int i = 0; i < k; ++i) put(dataBytes + 2u * static_cast<std::size_t>(i), sum(i));
  }
  return image;
}

}  // namespace tq::test
