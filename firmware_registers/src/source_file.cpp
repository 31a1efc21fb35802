/*
 * Reads a source file whole into memory. The path is opened read-only, fstat checks that it is a
 * regular file under a size cap, and the file is read until the size fstat gave or until end of
 * file.
 */
#include "source_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tq::fw {
namespace {

// A configuration file is about 180 KB; anything far larger is no source.
constexpr off_t kLargestSource = 16 * 1024 * 1024;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<ConversionError> ReadSourceFile(const char* path, SourceFile& source) {
  if (path == nullptr || *path == '\0') return ConversionError::FileHeader;
  // O_NONBLOCK keeps the open from waiting on a FIFO, which the regular-file check then refuses.
  const Descriptor fd(open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return ConversionError::FileHeader;
  if (fstat(fd.get(), &source.identity) != 0) return ConversionError::FileHeader;
  if (!S_ISREG(source.identity.st_mode)) return ConversionError::SourceNotRegular;
  if (source.identity.st_size > kLargestSource) return ConversionError::SourceDamaged;
  source.path = path;
  source.bytes.resize(static_cast<std::size_t>(source.identity.st_size));
  std::size_t filled = 0;
  while (filled < source.bytes.size()) {
    const ssize_t n = read(fd.get(), source.bytes.data() + filled, source.bytes.size() - filled);
    // A read interrupted by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ConversionError::FileHeader;
    if (n == 0) break;  // shrunk while read: what is there is judged below
    filled += static_cast<std::size_t>(n);
  }
  // Trims the buffer to what was read, so a file that shrank meanwhile leaves no zero tail.
  source.bytes.resize(filled);
  return std::nullopt;
}

}  // namespace tq::fw
