/*
 * Answers classes-root registry queries from an INI file, where a key path without its trailing
 * backslashes names a section and a value name names an entry in it. The file comes from the
 * installation's Registry/File setting, taken relative to the program folder unless it is
 * absolute. Each query opens a fresh read-only store, so every answer reflects the file as it
 * stands at that moment.
 */
#include "tq/registry.h"

#include "tq/ini_store.h"
#include "tq/installation.h"

namespace tq {
namespace fs = std::filesystem;

namespace {

// Trims only trailing backslashes, so "A\\B\\\\" becomes "A\\B". An empty or all-backslash path
// gives an empty section, which both callers treat as no key.
std::string SectionOf(const std::string& keyPath) {
  const size_t end = keyPath.find_last_not_of('\\');
  return end == std::string::npos ? std::string() : keyPath.substr(0, end + 1);
}

}  // namespace

ClassesRootRegistry ClassesRootRegistry::ForInstallation(const InstallationSettings& installation,
                                                         const fs::path& programFolder) {
  const fs::path named = installation.Get("Registry", "File", kDefaultFileName);
  return ClassesRootRegistry(named.is_absolute() ? named : programFolder / named);
}

bool ClassesRootRegistry::KeyExists(const std::string& keyPath) const {
  // A file that is missing, unreadable or too large holds no keys.
  const std::string section = SectionOf(keyPath);
  return !section.empty() && IniStore(file_, /*readOnly=*/true).HasSection(section);
}

std::optional<std::string> ClassesRootRegistry::ReadValue(const std::string& keyPath,
                                                          const std::string& valueName) const {
  const std::string section = SectionOf(keyPath);
  if (section.empty()) return std::nullopt;
  // An empty value name reads the key's default value.
  return IniStore(file_, /*readOnly=*/true).ReadRaw(section, valueName.empty() ? kDefaultValueName : valueName);
}

}  // namespace tq
