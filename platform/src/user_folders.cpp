/*
 * Decides where the program keeps its settings and its state (status mailbox and logs). When the
 * program folder is writable, both stay there. Otherwise owner-only product folders are made under
 * the XDG config and state bases, and the installed settings file is copied into a new settings
 * folder once. For any folder that cannot be made, the program folder is kept and a warning text
 * is built. XdgBaseFolder, MakeOwnerOnlyFolders and UnreadableFileText are also offered on their
 * own.
 */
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
  // Any existing entry counts as present, even a dangling link, because symlink_status does not
  // follow it; such an entry is never overwritten.
  const fs::path mine = settingsFolder / kSettingsFile;
  std::error_code ec;
  if (fs::symlink_status(mine, ec).type() != fs::file_type::not_found) return;
  // A missing, unreadable or oversized installed file leaves the user without a copy. A failed
  // write is also ignored, and the user then starts from defaults.
  const WholeFile installed = ReadWholeFile(programFolder / kSettingsFile, kMostSettingsBytes);
  if (installed.result != WholeFileResult::Read) return;
  std::string error;
  WriteFileAtomically(mine, installed.bytes, fs::perms::owner_read | fs::perms::owner_write, error);
}

}  // namespace

// The variable counts only when it holds an absolute path; otherwise HOME plus the default is
// used. Example: XDG_CONFIG_HOME="cfg" with HOME=/home/u gives /home/u/.config. The result is
// empty when HOME is unset or relative.
fs::path XdgBaseFolder(const char* variable, const char* homeDefault) {
  if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return {};
  return fs::path(home) / homeDefault;
}

// Walks every prefix of the path from the root and makes each one with mode 0700 (the umask may
// narrow it). Folders that already exist keep their mode. Example: for /home/u/.config/Torquelle,
// "/" fails with EEXIST, is a folder, and the walk goes on.
bool MakeOwnerOnlyFolders(const fs::path& folder, std::string& error) {
  fs::path at;
  for (const auto& part : folder) {
    at /= part;
    if (::mkdir(at.c_str(), 0700) == 0) continue;
    const int why = errno;
    struct stat st {};
    if (why == EEXIST && ::stat(at.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    // EEXIST on a non-folder gets its own text, since errno would only say the entry exists.
    error = at.string() + ": " + (why == EEXIST ? std::string("not a folder") : SystemText(why));
    return false;
  }
  return true;
}

// Returns "" when the file opens or does not exist. Only a file that is there but cannot be opened
// gives a message. O_NONBLOCK keeps a FIFO from blocking the open.
std::string UnreadableFileText(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return "";
  }
  if (errno == ENOENT || errno == ENOTDIR) return "";
  return "cannot read " + path.string() + ": " + SystemText(errno);
}

namespace {

// Makes the product's folder below a base folder; "" or why not.
std::string MakeProductFolder(const fs::path& base) {
  // An empty base means XdgBaseFolder found no usable HOME; the text says which of the two cases
  // it was.
  if (base.empty()) return std::getenv("HOME") ? "HOME is not an absolute path" : "HOME is not set";
  std::string error;
  return MakeOwnerOnlyFolders(base / kProductFolder, error) ? "" : "cannot make " + error;
}

}  // namespace

UserFolders LocateUserFolders(const fs::path& programFolder) {
  const fs::path config = XdgBaseFolder("XDG_CONFIG_HOME", ".config");
  const fs::path state = XdgBaseFolder("XDG_STATE_HOME", ".local/state");
  UserFolders folders;
  folders.settings = folders.state = programFolder;
  // A writable program folder keeps everything there. The per-user state folder is only named as a
  // fallback and is not made here.
  if (::access(programFolder.c_str(), W_OK) == 0) {
    if (!state.empty()) folders.fallbackState = state / kProductFolder;
    return folders;
  }
  folders.perUser = true;
  const std::string configWhy = MakeProductFolder(config);
  const std::string stateWhy = MakeProductFolder(state);
  folders.settingsKept = configWhy.empty();
  folders.stateKept = stateWhy.empty();
  // Without a folder of its own the settings beside the program still
  // count, rather than defaults.
  if (folders.settingsKept) {
    folders.settings = config / kProductFolder;
    TakeOverProgramSettings(programFolder, folders.settings);
  }
  if (folders.stateKept) folders.state = state / kProductFolder;
  if (folders.settingsKept && folders.stateKept) return folders;
  const char* what = !folders.settingsKept && !folders.stateKept ? "the settings, the status mailbox and the logs are"
                     : folders.settingsKept                      ? "the status mailbox and the logs are"
                                                                 : "the settings are";
  // Example: when both folders fail with "HOME is not set", the reason appears once; two different
  // reasons are joined with "; ".
  std::string why = !configWhy.empty() ? configWhy : stateWhy;
  if (!configWhy.empty() && !stateWhy.empty() && configWhy != stateWhy) why += "; " + stateWhy;
  folders.unkept = std::string("Warning: ") + what + " kept only while the program runs (" + programFolder.string() +
                   " is not writable): " + why;
  return folders;
}

}  // namespace tq
