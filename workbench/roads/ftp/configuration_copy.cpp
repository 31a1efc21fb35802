/*
 * Makes files that never replace an existing one. OpenNewFile tries the stem, then "_2" up to
 * "_1000", each opened with O_EXCL. ReserveNewFile closes the new file empty, while CopyToNewFile
 * writes the whole source into it, syncs it and deletes only its own file if anything fails.
 * KeepConfigurationCopy tries the flash file's folder first, then the fallback folder, and joins
 * both reasons when both fail.
 */
#include "configuration_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <system_error>

#include "tq/user_folders.h"

namespace tq {
namespace fs = std::filesystem;

namespace {

// Names tried per call: the bare stem, then "_2" to "_1000".
constexpr int kMostClashes = 1000;

std::string SystemText(int error) { return std::generic_category().message(error); }

// An interrupted write is retried. A write of zero bytes counts as failure, so the loop cannot
// spin, and fsync must succeed before the data counts as written.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return ::fsync(fd) == 0;
}

}  // namespace

fs::path FallbackConfigurationFolder() {
  const fs::path base = XdgBaseFolder("XDG_DATA_HOME", ".local/share");
  // An empty base stays empty, which callers read as no fallback folder.
  return base.empty() ? base : base / "Torquelle" / "Configurations";
}

// to_time_t drops fractions of a second, so two saves within one second get the same stem;
// OpenNewFile's "_2" suffix then keeps them apart.
std::string SavedConfigurationStem(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return std::string("B8600_Config_Saved_") + text;
}

namespace {

// The first free name, opened exclusively; -1 with errno set when none.
int OpenNewFile(const fs::path& folder, const std::string& stem, const std::string& extension, unsigned mode,
                fs::path& target) {
  for (int n = 1; n <= kMostClashes; ++n) {
    target = folder / (stem + (n == 1 ? "" : "_" + std::to_string(n)) + extension);
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    // O_EXCL fails with EEXIST on any existing name, so the next suffix is tried. Any other error
    // ends the search at once with its errno.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  // After 1000 clashes the target is the bare stem, without extension, and serves only in the
  // error text.
  target = folder / stem;
  errno = EEXIST;
  return -1;
}

}  // namespace

fs::path ReserveNewFile(const fs::path& folder, const std::string& stem, const std::string& extension, unsigned mode,
                        std::string& error) {
  fs::path target;
  const int fd = OpenNewFile(folder, stem, extension, mode, target);
  if (fd < 0) {
    error = target.string() + ": " + SystemText(errno);
    return {};
  }
  ::close(fd);
  return target;
}

ConfigurationCopy CopyToNewFile(const fs::path& source, const fs::path& folder, const std::string& stem,
                                const std::string& extension) {
  std::ifstream in(source, std::ios::binary);
  // A source that cannot be opened is reported with ENOENT's text, whatever the cause.
  if (!in) return {{}, source.string() + ": " + SystemText(ENOENT)};
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {{}, source.string() + ": " + SystemText(EIO)};
  fs::path target;
  const int fd = OpenNewFile(folder, stem, extension, 0600, target);
  if (fd < 0) return {{}, target.string() + ": " + SystemText(errno)};
  const bool written = WriteAll(fd, bytes);
  // The write's errno is kept before close can overwrite it.
  const int writeError = errno;
  // A failed close also fails the copy. Only the target this call created is unlinked.
  if (::close(fd) != 0 || !written) {
    ::unlink(target.c_str());
    return {{}, target.string() + ": " + SystemText(written ? EIO : writeError)};
  }
  return {target, ""};
}

// The flash file's folder is "." when the path names none. When no fallback folder exists, the
// first error is returned alone; otherwise errors read "first; second".
ConfigurationCopy KeepConfigurationCopy(const fs::path& source, const fs::path& flashFile, const std::string& stem) {
  const fs::path beside = flashFile.parent_path().empty() ? fs::path(".") : flashFile.parent_path();
  ConfigurationCopy copy = CopyToNewFile(source, beside, stem, ".brf");
  if (copy.ok()) return copy;
  const fs::path fallback = FallbackConfigurationFolder();
  if (fallback.empty()) return copy;
  std::string error;
  if (!MakeOwnerOnlyFolders(fallback, error)) return {{}, copy.error + "; " + error};
  ConfigurationCopy second = CopyToNewFile(source, fallback, stem, ".brf");
  if (!second.ok()) second.error = copy.error + "; " + second.error;
  return second;
}

}  // namespace tq
