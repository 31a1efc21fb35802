#pragma once
// Counts the writes of one file from the moment it is made: each time the
// file is written in place and closed, or another file is renamed onto it
// (an atomic replacement), whichever process does it.
#include <filesystem>
#include <string>

namespace tq::test {

class FileWriteCounter {
 public:
  explicit FileWriteCounter(const std::filesystem::path& file);
  ~FileWriteCounter();
  FileWriteCounter(const FileWriteCounter&) = delete;
  FileWriteCounter& operator=(const FileWriteCounter&) = delete;

  // The writes so far; -1 when the folder could not be watched.
  int Count();

 private:
  std::string name_;
  int fd_ = -1;
  int count_ = 0;
};

}  // namespace tq::test
