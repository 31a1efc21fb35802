#include "tq/ini_store.h"

#include "tq/atomic_file.h"
#include "tq/user_folders.h"

// 8-bit text as it stands: no UTF conversion.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tq {
namespace fs = std::filesystem;

namespace {

// CSimpleIniA matches sections and keys without regard to case.
bool Load(const fs::path& path, CSimpleIniA& ini) {
  // A folder or a device under the file's name is no settings file: the
  // reader would take its size for the length of a text.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  SI_Error rc = ini.LoadFile(path.c_str());
  return rc >= 0;
}

std::string ToCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A file that exists keeps its mode unless the store forces one.
fs::perms ModeFor(const fs::path& path, fs::perms createMode, bool forceMode) {
  struct stat st {};
  if (!forceMode && ::stat(path.c_str(), &st) == 0) return static_cast<fs::perms>(st.st_mode & 07777);
  return createMode;
}

}  // namespace

bool IniStore::Refused(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

IniStore::IniStore(fs::path path, bool readOnly) : path_(std::move(path)), readOnly_(readOnly) {}

std::optional<std::string> IniStore::Read(const std::string& section, const std::string& key) const {
  CSimpleIniA ini;
  if (!Load(path_, ini)) return std::nullopt;
  const char* v = ini.GetValue(section.c_str(), key.c_str(), nullptr);
  if (!v) return std::nullopt;
  std::string value(v);
  // A value in a pair of single or double quotes reads without them.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

std::string IniStore::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  return Read(section, key).value_or(def);
}

namespace {

// Decimal, or hexadecimal after "0x" or "$"; a leading zero is not octal.
// Out of the range of 64 bits it gives the nearer end.
std::optional<long long> ParseInteger(const std::string& text) {
  const char* s = text.c_str();
  int base = 10;
  if (s[0] == '$') {
    base = 16;
    ++s;
  } else if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
  }
  char* end = nullptr;
  const long long n = std::strtoll(s, &end, base);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  if (end == s || *end != '\0') return std::nullopt;
  return n;
}

}  // namespace

int IniStore::ReadInteger(const std::string& section, const std::string& key, int def) const {
  auto v = Read(section, key);
  if (!v) return def;
  const auto n = ParseInteger(*v);
  if (!n || *n < INT32_MIN || *n > INT32_MAX) return def;
  return static_cast<int>(*n);
}

int IniStore::ReadIntegerInRange(const std::string& section, const std::string& key, int def, int lo,
                                 int hi, bool& clamped) const {
  clamped = false;
  auto v = Read(section, key);
  const auto n = v ? ParseInteger(*v) : std::nullopt;
  if (!n) return def;
  clamped = *n < lo || *n > hi;
  return static_cast<int>(*n < lo ? lo : *n > hi ? hi : *n);
}

std::string IniStore::ClampedNote(const std::string& what, const std::string& section, const std::string& key,
                                  int lo, int hi, int used) const {
  return "Warning: stored " + what + " \"" + ReadString(section, key, "") + "\" is outside " + std::to_string(lo) +
         " to " + std::to_string(hi) + "; using " + std::to_string(used);
}

bool IniStore::ReadBool(const std::string& section, const std::string& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void IniStore::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  if (readOnly_) throw IniError(path_.string() + " is read-only");
  if (Refused(section) || Refused(key) || Refused(value))
    throw IniError("refused a value holding a line break or NUL for [" + section + "] " + key);
  CSimpleIniA ini;
  // A file that is there but cannot be read is never written over: the
  // values it holds would be lost.
  std::string unreadable = UnreadableFileText(path_);
  std::error_code ec;
  if (unreadable.empty() && fs::exists(path_, ec) && !Load(path_, ini)) unreadable = "cannot read " + path_.string();
  if (!unreadable.empty()) throw IniError(unreadable);
  // A value the file holds already is not written again: starting and
  // closing the window would otherwise rewrite (and sync) it a dozen times.
  const char* current = ini.GetValue(section.c_str(), key.c_str(), nullptr);
  if (current && value == current) {
    KeepForcedMode();
    return;
  }
  ini.SetValue(section.c_str(), key.c_str(), value.c_str());
  std::string text;
  ini.Save(text);
  std::string error;
  if (!WriteFileAtomically(path_, ToCrLf(text), ModeFor(path_, createMode_, forceMode_), error,
                           transient_ ? Durability::Unsynced : Durability::Synced))
    throw IniError(error);
}

void IniStore::KeepForcedMode() const {
  struct stat st {};
  if (!forceMode_ || ::stat(path_.c_str(), &st) != 0) return;
  if (static_cast<fs::perms>(st.st_mode & 07777) == createMode_) return;
  std::error_code ec;
  fs::permissions(path_, createMode_, fs::perm_options::replace, ec);
  if (ec) throw IniError("cannot write " + path_.string() + ": " + ec.message());
}

std::string IniStore::ReadFailure() const { return UnreadableFileText(path_); }

void IniStore::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void IniStore::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

}  // namespace tq
