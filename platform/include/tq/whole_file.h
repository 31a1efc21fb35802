#pragma once
// A file that a user named, read whole: opened without waiting (a FIFO or a
// device is no file to read), sized from the open file before anything is
// read, and read once.
#include <cstdint>
#include <filesystem>
#include <string>

namespace tq {

enum class WholeFileResult {
  Read,
  Unreadable,  // cannot be opened, no regular file, or not as long as it said
  TooLarge,    // longer than the caller takes: nothing was read
};

struct WholeFile {
  WholeFileResult result = WholeFileResult::Unreadable;
  uint64_t size = 0;  // the size the open file had; also when too large
  std::string bytes;  // empty unless read
};

WholeFile ReadWholeFile(const std::filesystem::path& path, uint64_t largest);

}  // namespace tq
