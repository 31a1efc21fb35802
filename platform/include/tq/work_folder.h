#pragma once
// The per-process working folder: a fresh folder below the temporary
// directory, named by a GUID in registry form, made exclusively for this
// process (mode 0700), so no other user can plant or read files in it.
#include <filesystem>
#include <optional>
#include <string>

namespace tq {

enum class WorkFolderError {
  None,
  NoTempFolder,  // the temporary directory does not exist
  NoGuid,        // no random bytes for a GUID
  CreateFailed,  // mkdir refused (detail holds the system's reason)
};

const char* WorkFolderErrorText(WorkFolderError error);

// The temporary directory ($TMPDIR when it names an absolute folder, else
// /tmp), with a trailing separator.
std::string TempFolderPath();

// A new random GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::optional<std::string> NewGuidText();

struct WorkFolderResult {
  std::string folder;  // ends with a separator; empty on failure
  WorkFolderError error = WorkFolderError::None;
  std::string detail;  // the system's reason on failure
};

// Creates the working folder below `tempFolder` (TempFolderPath() when
// empty). Never answers the temporary directory itself.
WorkFolderResult CreateWorkFolder(const std::string& tempFolder = "");

}  // namespace tq
