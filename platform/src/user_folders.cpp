#include "tq/user_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "tq/atomic_file.h"

namespace tq {
namespace fs = std::filesystem;

namespace {

constexpr const char* kSettingsFile = "Torquelle.ini";
constexpr const char* kProductFolder = "Torquelle";

std::string SystemText(int error) { return std::generic_category().message(error); }

// Far more than any settings file holds.
constexpr off_t kMostSettingsBytes = 1 << 20;

// The whole of a regular file of settings' size, or nothing when it cannot
// be read to its end.
bool ReadWhole(const fs::path& path, std::string& bytes) {
  // Not blocking: a pipe under the name is no settings file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMostSettingsBytes;
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    ok = bytes.size() <= static_cast<size_t>(kMostSettingsBytes);
  }
  ::close(fd);
  return ok;
}

// A first start per user begins with the settings the installation put
// beside the program, when the user may read them.
void TakeOverProgramSettings(const fs::path& programFolder, const fs::path& settingsFolder) {
  const fs::path mine = settingsFolder / kSettingsFile;
  std::error_code ec;
  if (fs::symlink_status(mine, ec).type() != fs::file_type::not_found) return;
  std::string bytes;
  if (!ReadWhole(programFolder / kSettingsFile, bytes)) return;
  std::string error;
  WriteFileAtomically(mine, bytes, fs::perms::owner_read | fs::perms::owner_write, error);
}

}  // namespace

fs::path XdgBaseFolder(const char* variable, const char* homeDefault) {
  if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return {};
  return fs::path(home) / homeDefault;
}

bool MakeOwnerOnlyFolders(const fs::path& folder, std::string& error) {
  fs::path at;
  for (const auto& part : folder) {
    at /= part;
    if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) {
      error = at.string() + ": " + SystemText(errno);
      return false;
    }
  }
  return true;
}

std::string UnreadableFileText(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return "";
  }
  if (errno == ENOENT || errno == ENOTDIR) return "";
  return "cannot read " + path.string() + ": " + SystemText(errno);
}

UserFolders LocateUserFolders(const fs::path& programFolder) {
  const fs::path config = XdgBaseFolder("XDG_CONFIG_HOME", ".config");
  const fs::path state = XdgBaseFolder("XDG_STATE_HOME", ".local/state");
  UserFolders folders{programFolder, programFolder, false, {}};
  if (::access(programFolder.c_str(), W_OK) == 0) {
    if (!state.empty()) folders.fallbackState = state / kProductFolder;
    return folders;
  }
  // Nowhere of the user's own to go: the files stay where they were, and
  // their writes say why they fail.
  if (config.empty() || state.empty()) return folders;
  folders = {config / kProductFolder, state / kProductFolder, true, {}};
  std::string error;
  if (MakeOwnerOnlyFolders(folders.settings, error)) TakeOverProgramSettings(programFolder, folders.settings);
  MakeOwnerOnlyFolders(folders.state, error);
  return folders;
}

}  // namespace tq
