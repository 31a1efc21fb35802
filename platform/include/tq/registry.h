#pragma once
// A read-only stand-in for the registry's HKEY_CLASSES_ROOT, from which the
// program learns how the desktop opens a file type (the map tool and the
// logic IDE register themselves that way).
//
// The stand-in is an INI file, named by Installation.ini [Registry] "File"
// (a relative name is taken beside the program; default "Registry.ini").
// Each section is a key path below HKEY_CLASSES_ROOT, with backslashes as
// separators and no trailing backslash; each entry is a value of that key,
// and the key's default value (the one with the empty name) is the entry
// "@". Key paths and value names match without regard to case. Example:
//
//   [TVL.File\shell\open\command]
//   @="/opt/trovella/bin/trovella" "%1"
//
// The program never writes the file.
#include <filesystem>
#include <optional>
#include <string>

namespace tq {

class InstallationSettings;

class ClassesRootRegistry {
 public:
  static constexpr const char* kDefaultFileName = "Registry.ini";
  static constexpr const char* kDefaultValueName = "@";

  explicit ClassesRootRegistry(std::filesystem::path file) : file_(std::move(file)) {}
  // The stand-in the installation names.
  static ClassesRootRegistry ForInstallation(const InstallationSettings& installation,
                                             const std::filesystem::path& programFolder);

  const std::filesystem::path& File() const { return file_; }
  // Whether the key exists (trailing backslashes of keyPath are ignored).
  bool KeyExists(const std::string& keyPath) const;
  // A value of an existing key; nullopt when the key or the value is
  // missing. An empty valueName reads the default value.
  std::optional<std::string> ReadValue(const std::string& keyPath,
                                       const std::string& valueName = "") const;

 private:
  std::filesystem::path file_;
};

}  // namespace tq
