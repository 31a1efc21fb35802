#pragma once
// The target, written under a short temporary name in its own folder and
// renamed over it only when complete, so a failed conversion leaves an
// earlier target as it was.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "conversion_error.h"
#include "crc32.h"

namespace tq::fw {

struct SourceFile;

class TargetFile {
 public:
  TargetFile() = default;
  ~TargetFile();
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;

  // Refuses a target that is the source itself (same file, or the same path
  // once resolved), one that is not a regular file and one marked read-only.
  // A symbolic link is followed: the file it names is replaced, the link
  // stays. An existing target's mode is kept; a new one gets the mode the
  // process creates files with.
  std::optional<ConversionError> Open(const char* path, const SourceFile& source);

  // Everything written after the file header is part of the file CRC.
  void StartFileCrc() { feedingCrc_ = true; }
  std::uint32_t FileCrc() const { return fileCrc_; }
  void Write(const void* bytes, std::size_t size);
  template <class T>
  void Write(const T& value) {
    Write(&value, sizeof value);
  }
  bool Commit();

 private:
  std::string target_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
  bool ok_ = true;
  bool feedingCrc_ = false;
  std::uint32_t fileCrc_ = kCrcStart;
};

}  // namespace tq::fw
