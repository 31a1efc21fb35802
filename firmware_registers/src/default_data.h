#pragma once
// The factory defaults that the register tables cannot carry: exact words
// that a float32 default cannot hold (addresses), texts spread over items,
// the archive labels' default texts and the numbered labels' prefixes.
#include <cstddef>
#include <cstdint>
#include <span>

namespace tq::fw {

struct ExactWord {
  std::uint32_t registerId;
  std::uint32_t word;
};

// A text over consecutive items from `firstId` on, four characters a word,
// the first in the lowest byte, zero-filled over `items` words.
struct ExactText {
  std::uint32_t firstId;
  std::uint32_t items;
  const char* text;
};

std::span<const ExactWord> ExactWords();
std::span<const ExactText> ExactTexts();

// The slave-device groups whose defaults are all zero and have no row in the map.
bool HasZeroDefaults(std::uint32_t blockKey);

struct LabelDefault {
  const char* text;
  std::uint32_t words;  // terminator included, never more than the field
};
inline constexpr std::size_t kLabelRows = 83;
inline constexpr std::size_t kLabelRanges = 6;
inline constexpr std::uint32_t kLabelsPerRange = 128;
inline constexpr std::uint32_t kNumberedLabelSize = 16;
LabelDefault LabelDefaultOf(std::size_t row);
const char* LabelRangePrefix(std::size_t row);

}  // namespace tq::fw
