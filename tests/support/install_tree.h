#pragma once
// A private copy of the delivered folder for one test: the program, its
// libraries, Registers/ and Documents/ hard-linked from the build, with a
// fresh Installation.ini and no settings file. Tests that run the real
// executable run it from here, so parallel tests never share a settings
// file or a status mailbox.
#include <filesystem>
#include <map>
#include <string>

namespace tq::test {

// The installation key every test tree uses (not a secret: tests only).
inline constexpr const char* kTestKey =
    "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";

class InstallTree {
 public:
  explicit InstallTree(const std::string& name);
  ~InstallTree();
  InstallTree(const InstallTree&) = delete;
  InstallTree& operator=(const InstallTree&) = delete;

  const std::filesystem::path& Folder() const { return folder_; }
  std::filesystem::path Program() const { return folder_ / "Torquelle"; }
  std::filesystem::path SettingsFile() const { return folder_ / "Torquelle.ini"; }
  std::filesystem::path StatusFile() const { return folder_ / "Status.ini"; }
  std::filesystem::path InstallationFile() const { return folder_ / "Installation.ini"; }

  // Sets one value of Installation.ini or Torquelle.ini.
  void SetInstallation(const std::string& section, const std::string& key, const std::string& value);
  void SetSetting(const std::string& section, const std::string& key, const std::string& value);
  // Writes a file below the tree and returns its path.
  std::filesystem::path WriteFile(const std::string& relative, const std::string& bytes);

  void Keep() { keep_ = true; }

 private:
  std::filesystem::path folder_;
  bool keep_ = false;
};

std::string ReadFileBytes(const std::filesystem::path& path);

}  // namespace tq::test
