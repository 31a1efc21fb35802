/*
 * Turns a chosen path into the Y7 image's bytes or one error kind, and turns each kind into the
 * log lines that explain it; the socket road logs those lines and stops on any error.
 */
#include "roads/socket/y7_image_file.h"

#include <cstdint>
#include <filesystem>

#include "tq/whole_file.h"

namespace tq {
namespace fs = std::filesystem;

Y7Image LoadY7Image(const std::string& path) {
  Y7Image image;
  std::error_code ec;
  // An empty path or anything but a regular file counts as Missing and is never read; with the
  // error_code overload a failed check returns false instead of throwing.
  if (path.empty() || !fs::is_regular_file(path, ec)) {
    image.error = Y7ImageError::Missing;
    return image;
  }
  // UINT32_MAX is the largest size the 32-bit announcement can carry.
  WholeFile file = ReadWholeFile(path, UINT32_MAX);
  switch (file.result) {
    case WholeFileResult::Read:
      image.bytes = std::move(file.bytes);
      break;
    case WholeFileResult::TooLarge:
      image.error = Y7ImageError::TooLarge;
      break;
    case WholeFileResult::Unreadable:
      image.error = Y7ImageError::Unreadable;
      break;
  }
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
  // Reached only for a value outside the enumerators.
  return {};
}

}  // namespace tq
