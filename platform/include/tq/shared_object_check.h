#pragma once
// Reads a file as an ELF shared object of this process's kind before the
// dynamic loader sees it. The loader maps the segments the headers claim;
// a file cut short inside one of them is not refused but faults (SIGBUS) on
// the first touch of a page past its end.
#include <cstdint>
#include <filesystem>
#include <string>

namespace tq::platform {

// One content of a file: a rewrite in place changes its size or its times
// (to the nanosecond, and the status-change time cannot be set back), a
// replacement its device or inode.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Empty when the file may be handed to the loader; else why not. Never
// waits: a FIFO or a device is refused as not a regular file. The verdict
// on a file is kept by its identity, so a file unchanged since its last
// check is not read again; `checked`, when given, receives the identity the
// verdict is for.
std::string SharedObjectDefect(const std::filesystem::path& path, FileIdentity* checked = nullptr);
// The same for a path given as text.
std::string SharedObjectDefectOfFile(const std::string& file, FileIdentity* checked = nullptr);

// While one lives on a thread, each file is looked at once: the loads of
// one call all see the state of the disk at its first check of the file.
class OneLookPerFile {
 public:
  OneLookPerFile();
  ~OneLookPerFile();
  OneLookPerFile(const OneLookPerFile&) = delete;
  OneLookPerFile& operator=(const OneLookPerFile&) = delete;

 private:
  bool outermost_;  // a nested one leaves the looks to the outer one
};

}  // namespace tq::platform
