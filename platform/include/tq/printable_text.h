#pragma once
// Texts that come from outside (a peer's reply, a library's answer) on their
// way to the results log and a batch run's console: nothing in them may
// steer a terminal, and none may fill the log.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace tq {

inline bool IsControlCharacter(char c) { return static_cast<unsigned char>(c) < 32 || c == 127; }

// The text less its control characters (escape, line ends, tabs, bell ...).
inline std::string WithoutControlCharacters(std::string_view text) {
  std::string out(text);
  std::erase_if(out, IsControlCharacter);
  return out;
}

// At most `limit` characters of the text, a cut one ended by "…".
inline std::string ShortenedText(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  return std::string(text.substr(0, limit)) + "\u2026";
}

}  // namespace tq
