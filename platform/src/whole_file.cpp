// Linux form: open without blocking, fstat, one read loop into one buffer.
#include "tq/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tq {

namespace {

WholeFile ReadOpenFile(int fd, uint64_t largest) {
  WholeFile file;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return file;
  file.size = static_cast<uint64_t>(st.st_size);
  if (file.size > largest) {
    file.result = WholeFileResult::TooLarge;
    return file;
  }
  // One byte more than the size tells a file that grew from one that did not.
  std::string bytes(static_cast<std::size_t>(file.size) + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return file;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != file.size) return file;
  bytes.resize(got);
  file.bytes = std::move(bytes);
  file.result = WholeFileResult::Read;
  return file;
}

}  // namespace

WholeFile ReadWholeFile(const std::filesystem::path& path, uint64_t largest) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {};
  WholeFile file = ReadOpenFile(fd, largest);
  ::close(fd);
  return file;
}

}  // namespace tq
