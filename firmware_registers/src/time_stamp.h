#pragma once
// Date and time words of the file, record and block headers, read from the
// local clock.
#include <cstdint>

namespace tq::fw {

struct TimeStamp {
  std::uint32_t dateWord;
  std::uint32_t timeWord;
};

constexpr std::uint32_t DateWord(unsigned year, unsigned month, unsigned day) {
  return (year << 16) | ((month & 0xFFu) << 8) | (day & 0xFFu);
}
constexpr std::uint32_t TimeWord(unsigned hour, unsigned minute, unsigned second) {
  return ((hour & 0xFFu) << 24) | ((minute & 0xFFu) << 16) | ((second & 0xFFu) << 8);
}

// The current local date and time, read once.
TimeStamp PackTimeStamp();

}  // namespace tq::fw
