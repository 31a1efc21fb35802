#pragma once
// The Y7 image, loaded whole before its size is announced, so the size
// said is the size sent.
#include <string>
#include <vector>

namespace tq {

enum class Y7ImageError { None, Missing, TooLarge, Unreadable };

struct Y7Image {
  std::string bytes;
  Y7ImageError error = Y7ImageError::None;
};

// The announcement carries a 32-bit size: 4 GiB or more cannot be said.
Y7Image LoadY7Image(const std::string& path);

// The log lines of an error, in order.
std::vector<std::string> Y7ImageErrorLines(Y7ImageError error);

}  // namespace tq
