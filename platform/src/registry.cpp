#include "tq/registry.h"

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "tq/installation.h"

namespace tq {
namespace fs = std::filesystem;

namespace {

std::string SectionOf(const std::string& keyPath) {
  const size_t end = keyPath.find_last_not_of('\\');
  return end == std::string::npos ? std::string() : keyPath.substr(0, end + 1);
}

// A file that is missing or unreadable holds no keys.
bool Load(const fs::path& file, CSimpleIniA& ini) { return ini.LoadFile(file.c_str()) >= 0; }

}  // namespace

ClassesRootRegistry ClassesRootRegistry::ForInstallation(const InstallationSettings& installation,
                                                         const fs::path& programFolder) {
  const fs::path named = installation.Get("Registry", "File", kDefaultFileName);
  return ClassesRootRegistry(named.is_absolute() ? named : programFolder / named);
}

bool ClassesRootRegistry::KeyExists(const std::string& keyPath) const {
  CSimpleIniA ini;
  const std::string section = SectionOf(keyPath);
  return !section.empty() && Load(file_, ini) && ini.SectionExists(section.c_str());
}

std::optional<std::string> ClassesRootRegistry::ReadValue(const std::string& keyPath,
                                                          const std::string& valueName) const {
  CSimpleIniA ini;
  const std::string section = SectionOf(keyPath);
  if (section.empty() || !Load(file_, ini)) return std::nullopt;
  const std::string name = valueName.empty() ? kDefaultValueName : valueName;
  const char* value = ini.GetValue(section.c_str(), name.c_str(), nullptr);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace tq
