#pragma once
// Copying a text into a caller's buffer that has a known size but no length
// argument of its own: at most size - 1 characters, always terminated, and
// nothing written when there is no buffer.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace tq {

inline std::size_t CopyBoundedText(char* buffer, std::size_t size, std::string_view text) {
  if (buffer == nullptr || size == 0) return 0;
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return n;
}

// The text of a fixed-width field, up to its first zero byte or its width.
inline std::string_view FieldText(const char* field, std::size_t width) {
  return std::string_view(field, strnlen(field, width));
}

}  // namespace tq
