#pragma once
// Settings of the installation: the values that Windows or the installer
// would supply (encryption key, default password, device paths, fixed
// instrument addresses). They live in Installation.ini beside the program,
// which the program only reads.
#include <filesystem>
#include <string>

#include "tq/ini_store.h"

namespace tq {

struct InstallationError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class InstallationSettings {
 public:
  static constexpr const char* kFileName = "Installation.ini";
  explicit InstallationSettings(const std::filesystem::path& programFolder)
      : store_(programFolder / kFileName, /*readOnly=*/true) {}

  std::string Get(const std::string& section, const std::string& key,
                  const std::string& def) const {
    return store_.ReadString(section, key, def);
  }
  int GetInt(const std::string& section, const std::string& key, int def) const {
    return store_.ReadInteger(section, key, def);
  }
  // A value the caller cannot do without: a clear error naming the file,
  // section and key when it is missing or empty, or the file and why when
  // it cannot be read.
  std::string Require(const std::string& section, const std::string& key) const {
    std::string v = store_.ReadString(section, key, "");
    if (v.empty() && !ReadFailure().empty()) throw InstallationError(ReadFailure());
    if (v.empty())
      throw InstallationError("missing [" + section + "] \"" + key + "\" in " +
                              store_.Path().string());
    return v;
  }
  const std::filesystem::path& Path() const { return store_.Path(); }
  // "cannot read <path>: <reason>" when the file is there but unreadable.
  std::string ReadFailure() const { return store_.ReadFailure(); }

 private:
  IniStore store_;
};

}  // namespace tq
