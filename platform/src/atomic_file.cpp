#include "tq/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace tq {

namespace {

// Read from the kernel's account of this process: umask() would set it for
// a moment, under the feet of the process's other threads.
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  return 022;
}

// The file a path names once the symbolic links at its end are followed
// (as the kernel does, at most 40 of them): replacing that file leaves the
// links as they are. False, with errno set, for a loop of links.
bool FileNamedBy(const std::filesystem::path& path, std::filesystem::path& file) {
  namespace fs = std::filesystem;
  file = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(file, ec))) return true;
    const fs::path target = fs::read_symlink(file, ec);
    if (ec) return true;  // gone meanwhile: the path as it stands
    file = target.is_absolute() ? target : file.parent_path() / target;
  }
  errno = ELOOP;
  return false;
}

}  // namespace

std::filesystem::perms ModeKeptOrNew(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return static_cast<std::filesystem::perms>(st.st_mode & 07777);
  return static_cast<std::filesystem::perms>(0666 & ~CurrentUmask());
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::filesystem::perms mode, std::string& error, Durability durability) {
  std::filesystem::path file;
  if (!FileNamedBy(path, file)) {
    error = "cannot write " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  std::string temp = file.string() + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    error = "cannot write " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  int err = 0;
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) err = errno;
  size_t done = 0;
  while (err == 0 && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) err = n < 0 ? errno : EIO;
    else done += static_cast<size_t>(n);
  }
  if (durability == Durability::Synced && err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), file.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    error = "cannot write " + path.string() + ": " + std::strerror(err);
    return false;
  }
  return true;
}

bool CanWriteFileAtomically(const std::filesystem::path& path, std::string& error) {
  std::filesystem::path file;
  if (!FileNamedBy(path, file)) {
    error = "cannot write " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) {
    // A folder cannot be renamed over, and a device or a pipe must never be
    // replaced by a plain file.
    if (!S_ISREG(st.st_mode)) {
      error = "cannot write " + path.string() + ": " +
              (S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
      return false;
    }
    if (::access(file.c_str(), W_OK) != 0) {
      error = "cannot write " + path.string() + ": " + std::strerror(errno);
      return false;
    }
  }
  std::string temp = file.string() + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    error = "cannot write " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  ::close(fd);
  ::unlink(temp.c_str());
  return true;
}

}  // namespace tq

