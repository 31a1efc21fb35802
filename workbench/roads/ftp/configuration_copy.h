#pragma once
// Copies of the instrument's configuration kept on the PC. Each is a new
// file: an existing file is never replaced or truncated.
#include <chrono>
#include <filesystem>
#include <string>

namespace tq {

struct ConfigurationCopy {
  std::filesystem::path path;  // empty when no copy was written
  std::string error;           // the system's reason then
  bool ok() const { return !path.empty(); }
};

// $XDG_DATA_HOME/Torquelle/Configurations, by default below
// ~/.local/share; empty when neither variable names a folder.
std::filesystem::path FallbackConfigurationFolder();

// "B8600_Config_Saved_" and the local time as YYYYMMDD-HHMMSS.
std::string SavedConfigurationStem(std::chrono::system_clock::time_point when);

// Creates folder / stem + extension empty, or stem + "_2", "_3" ... at the
// first free name, exclusively with the mode given (less the umask); the
// path, or empty with the system's reason in error.
std::filesystem::path ReserveNewFile(const std::filesystem::path& folder, const std::string& stem,
                                     const std::string& extension, unsigned mode, std::string& error);

// Copies source unchanged to folder / stem + extension, or to stem + "_2",
// "_3" ... at the first free name, created exclusively and owner-only. A
// copy that fails part way removes only the file it created.
ConfigurationCopy CopyToNewFile(const std::filesystem::path& source, const std::filesystem::path& folder,
                                const std::string& stem, const std::string& extension);

// Beside the flash file; in the fallback folder (made owner-only) when the
// flash file's folder takes no new file.
ConfigurationCopy KeepConfigurationCopy(const std::filesystem::path& source,
                                        const std::filesystem::path& flashFile, const std::string& stem);

}  // namespace tq
