#include "tq/user_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "tq/atomic_file.h"
#include "tq/whole_file.h"

namespace tq {
namespace fs = std::filesystem;

namespace {

constexpr const char* kSettingsFile = "Torquelle.ini";
constexpr const char* kProductFolder = "Torquelle";

std::string SystemText(int error) { return std::generic_category().message(error); }

// Far more than any settings file holds.
constexpr uint64_t kMostSettingsBytes = 1 << 20;

// A first start per user begins with the settings the installation put
// beside the program, when the user may read them.
void TakeOverProgramSettings(const fs::path& programFolder, const fs::path& settingsFolder) {
  const fs::path mine = settingsFolder / kSettingsFile;
  std::error_code ec;
  if (fs::symlink_status(mine, ec).type() != fs::file_type::not_found) return;
  const WholeFile installed = ReadWholeFile(programFolder / kSettingsFile, kMostSettingsBytes);
  if (installed.result != WholeFileResult::Read) return;
  std::string error;
  WriteFileAtomically(mine, installed.bytes, fs::perms::owner_read | fs::perms::owner_write, error);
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
  // Only where both can be made: otherwise the settings beside the program
  // still count, rather than defaults that could never be kept.
  const UserFolders mine{config / kProductFolder, state / kProductFolder, true, {}};
  std::string error;
  if (!MakeOwnerOnlyFolders(mine.settings, error) || !MakeOwnerOnlyFolders(mine.state, error)) return folders;
  TakeOverProgramSettings(programFolder, mine.settings);
  return mine;
}

}  // namespace tq
