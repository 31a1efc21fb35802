#include "roads/socket/y7_image_file.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tq {
namespace fs = std::filesystem;

Y7Image LoadY7Image(const std::string& path) {
  Y7Image image;
  std::error_code ec;
  if (path.empty() || !fs::is_regular_file(path, ec)) {
    image.error = Y7ImageError::Missing;
    return image;
  }
  const auto size = fs::file_size(path, ec);
  if (ec) {
    image.error = Y7ImageError::Unreadable;
    return image;
  }
  if (size > UINT32_MAX) {
    image.error = Y7ImageError::TooLarge;
    return image;
  }
  std::ifstream in(path, std::ios::binary);
  image.bytes.assign(std::istreambuf_iterator<char>(in), {});
  if (!in && !in.eof()) image.error = Y7ImageError::Unreadable;
  if (image.bytes.size() > UINT32_MAX) image.error = Y7ImageError::TooLarge;  // grew meanwhile
  if (image.error != Y7ImageError::None) image.bytes.clear();
  return image;
}

std::vector<std::string> Y7ImageErrorLines(Y7ImageError error) {
  switch (error) {
    case Y7ImageError::None:
      return {};
    case Y7ImageError::Missing:
      return {"Error: File is not valid", "Error: Please check file path to ensure file exists"};
    case Y7ImageError::TooLarge:
      return {"Error: File is too large: the Y7 takes files below 4 GiB"};
    case Y7ImageError::Unreadable:
      return {"Error: File cannot be read", "Error: Please check the file's permissions"};
  }
  return {};
}

}  // namespace tq
