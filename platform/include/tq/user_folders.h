#pragma once
// Where the user's own files live. A program folder the user may write (a
// build folder, a portable copy) holds them itself; an installed one that
// the user cannot write leaves them to the user's own folders: the settings
// under $XDG_CONFIG_HOME/Torquelle (~/.config/Torquelle), the status
// mailbox and the logs under $XDG_STATE_HOME/Torquelle
// (~/.local/state/Torquelle), each made owner-only. Where one of those
// cannot be made either, what would go there is kept in memory only, and
// `unkept` says which folder failed and why.
#include <filesystem>
#include <string>

namespace tq {

struct UserFolders {
  std::filesystem::path settings;  // Torquelle.ini
  std::filesystem::path state;     // Status.ini, Logs/, the FTP session log
  // The program folder is not writable, so the two are the user's own.
  bool perUser = false;
  // Where a log goes when its own place refuses it: the user's state folder
  // while the files stay beside the program; empty when there is no other.
  std::filesystem::path fallbackState;
  // False when the folder could not be made: the settings are then read
  // from beside the program, and writes to either kept in memory only.
  bool settingsKept = true;
  bool stateKept = true;
  // The one line that says what is not kept, which folder and why; "" when
  // everything is kept.
  std::string unkept;
};

// A base folder of the user's: the variable's value (XDG_CONFIG_HOME ...)
// when it is an absolute path, else homeDefault (".config" ...) below $HOME;
// empty without either.
std::filesystem::path XdgBaseFolder(const char* variable, const char* homeDefault);

// Decides where the files of a program in programFolder go. Per user, the
// folders are made (owner-only), and a first start takes over a readable
// Torquelle.ini beside the program as its starting settings.
UserFolders LocateUserFolders(const std::filesystem::path& programFolder);

// Makes each missing folder of the path owner-only; false with error saying
// which one failed and why ("<folder>: not a folder" where a file stands).
bool MakeOwnerOnlyFolders(const std::filesystem::path& folder, std::string& error);

// "cannot read <path>: <reason>" when the file exists but cannot be read; ""
// when it can, or when there is none.
std::string UnreadableFileText(const std::filesystem::path& path);

}  // namespace tq
