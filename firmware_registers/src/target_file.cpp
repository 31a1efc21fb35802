/*
 * Writes a target through a temporary file beside it and renames it into place. Open resolves a
 * link and refuses the source itself, a target that is not a regular file and a read-only one. It
 * then creates the temporary and copies an existing target's mode. Write feeds the file CRC and
 * records any short write, and Commit flushes, syncs, closes and renames. Until Commit succeeds,
 * the destructor removes the temporary.
 */
#include "target_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "source_file.h"

namespace tq::fw {
namespace {

namespace fs = std::filesystem;

// Same device and inode catches the source reached through a hard link or another name.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool SamePath(const std::string& a, const std::string& b) {
  std::error_code ea, eb;
  const fs::path ra = fs::weakly_canonical(a, ea), rb = fs::weakly_canonical(b, eb);
  return !ea && !eb && ra == rb;
}

// "a/b.cfg" gives "a", "/b.cfg" gives "/" and "b.cfg" gives ".".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Created with mode 0666 so the process's file-creation mask applies as it
// would to any new file; never touches that mask.
int CreateTemporary(const std::string& folder, std::string& name) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 pick(seed());
  std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = folder + "/.tq";
    for (int i = 0; i < 6; ++i) candidate += kLetters[letter(pick)];
    candidate += ".tmp";
    // O_EXCL fails on a name already taken, and only that failure is retried; O_NOFOLLOW refuses a
    // link placed at the name.
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      name = candidate;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

TargetFile::~TargetFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!temporary_.empty()) unlink(temporary_.c_str());
}

std::optional<ConversionError> TargetFile::Open(const char* path, const SourceFile& source) {
  if (path == nullptr || *path == '\0') return ConversionError::TargetNotCreated;
  std::string target = path;
  struct stat existing {};
  bool exists = false;
  if (lstat(path, &existing) == 0) {
    if (S_ISLNK(existing.st_mode)) {
      // The link's file is replaced; a link that leads nowhere is not followed.
      char resolved[PATH_MAX];
      // existing is refreshed from the file the link resolves to, and target becomes that path, so
      // the rename replaces that file.
      if (realpath(path, resolved) == nullptr || stat(resolved, &existing) != 0)
        return ConversionError::TargetNotCreated;
      target = resolved;
    }
    exists = true;
  } else if (errno != ENOENT) {
    return ConversionError::TargetNotCreated;
  }
  if ((exists && SameFile(existing, source.identity)) || SamePath(source.path, target))
    return ConversionError::SameFile;
  if (exists && (!S_ISREG(existing.st_mode) || (existing.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0))
    return ConversionError::TargetNotCreated;

  const int fd = CreateTemporary(FolderOf(target), temporary_);
  if (fd < 0) return ConversionError::TargetNotCreated;
  // On failure temporary_ still holds the name, so the destructor unlinks the file.
  if (exists && fchmod(fd, existing.st_mode & 07777) != 0) {
    close(fd);
    return ConversionError::TargetNotCreated;
  }
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    close(fd);
    return ConversionError::TargetNotCreated;
  }
  target_ = target;
  return std::nullopt;
}

void TargetFile::Write(const void* bytes, std::size_t size) {
  if (feedingCrc_) fileCrc_ = UpdateCrc32(bytes, size, fileCrc_);
  // ok_ stays false after a short write, so later writes are skipped and Commit fails.
  if (ok_ && std::fwrite(bytes, 1, size, file_) != size) ok_ = false;
}

bool TargetFile::Commit() {
  const bool flushed = ok_ && std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  // The temporary sits in the target's folder, so the rename stays on one file system. Clearing
  // the name keeps the destructor from deleting the renamed target.
  if (!flushed || !closed || std::rename(temporary_.c_str(), target_.c_str()) != 0) return false;
  temporary_.clear();
  return true;
}

}  // namespace tq::fw
