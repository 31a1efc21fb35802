// Where the FTP session log goes, and what is said when it cannot go there.
#include <algorithm>
#include <filesystem>
#include <vector>

#include "frm_main.h"
#include "program_folder.h"
#include "tq/atomic_file.h"

namespace tq {
namespace fs = std::filesystem;

void TMainForm::SaveSessionLog(const std::string& text) {
  // Its own place first: the current folder, or the user's state folder
  // when the program's files are kept per user; then the state folders.
  std::vector<fs::path> places;
  // A state folder that could not be made has been said to be so: the log
  // is then not kept, as the status is not.
  for (const fs::path& folder : {folders_.perUser ? folders_.state : CurrentFolder(), folders_.state,
                                 folders_.fallbackState})
    if (!folder.empty() && (folders_.stateKept || folder != folders_.state) &&
        std::find(places.begin(), places.end(), folder) == places.end())
      places.push_back(folder);
  if (places.empty()) return;
  std::string firstError;
  auto reportOnce = [&](const std::string& where) {
    if (!sessionLogMoveReported_) LogLine("Warning: " + firstError + "; the session log " + where);
    sessionLogMoveReported_ = true;
  };
  for (const fs::path& folder : places) {
    std::string error;
    if (folder == folders_.fallbackState) MakeOwnerOnlyFolders(folder, error);
    const fs::path file = folder / "sessionLog.txt";
    // Owner-only: the log holds the whole FTP conversation (the password
    // masked).
    if (!WriteFileAtomically(file, text, fs::perms::owner_read | fs::perms::owner_write, error)) {
      if (firstError.empty()) firstError = error;
      continue;
    }
    if (!firstError.empty()) reportOnce("went to " + file.string());
    return;
  }
  reportOnce("was not saved");
}

}  // namespace tq
