#pragma once
// The source configuration file, read whole before anything is written.
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversion_error.h"

namespace tq::fw {

struct SourceFile {
  std::string path;
  struct stat identity {};  // device and inode, to tell the target apart
  std::vector<std::uint8_t> bytes;
};

// Only a regular file is read (opened without blocking, so a FIFO or a
// device is refused rather than waited on). A file that cannot be opened
// fails like a file header that cannot be read.
std::optional<ConversionError> ReadSourceFile(const char* path, SourceFile& source);

}  // namespace tq::fw
