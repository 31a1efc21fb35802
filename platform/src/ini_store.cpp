#include "tq/ini_store.h"

#include "tq/atomic_file.h"

// 8-bit text as it stands: no UTF conversion.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace tq {
namespace fs = std::filesystem;

namespace {

std::string SystemText(int error) { return std::generic_category().message(error); }

// What tells one state of the file from another without reading it.
struct Identity {
  bool there = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  mode_t mode = 0;
  timespec modified{}, changed{};

  static Identity Of(const struct stat& st) {
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mode, st.st_mtim, st.st_ctim};
  }
  bool operator==(const Identity& o) const {
    auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    if (there != o.there) return false;
    return !there || (device == o.device && inode == o.inode && size == o.size && mode == o.mode &&
                      same(modified, o.modified) && same(changed, o.changed));
  }
};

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

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A value in a pair of single or double quotes reads without them.
std::string Unquoted(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

// CSimpleIniA matches sections and keys without regard to case.
struct IniStore::Parsed {
  Identity identity;
  // Whether identity stands for what was read: a failure to open or to
  // stat is looked at again at the next read.
  bool kept = false;
  std::string failure;  // ReadFailure's text
  std::string refusal;  // why the file must not be written over
  std::string bytes;
  CSimpleIniA ini;

  static std::shared_ptr<Parsed> Read(const fs::path& path, const Identity& seen, int statError);
};

std::shared_ptr<IniStore::Parsed> IniStore::Parsed::Read(const fs::path& path, const Identity& seen,
                                                         int statError) {
  auto p = std::make_shared<Parsed>();
  const std::string cannot = "cannot read " + path.string();
  if (!seen.there) {
    p->kept = statError == ENOENT || statError == ENOTDIR;
    if (!p->kept) p->failure = p->refusal = cannot + ": " + SystemText(statError);
    return p;
  }
  // A folder or a device under the file's name is no settings file: its
  // size is no length of a text, and reading it may never end.
  p->identity = seen;
  p->kept = true;
  if (!S_ISREG(seen.mode)) {
    p->refusal = cannot;
    return p;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    p->kept = false;
    p->failure = p->refusal = cannot + ": " + SystemText(errno);
    return p;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    p->kept = false;
    p->refusal = cannot;
    return p;
  }
  p->identity = Identity::Of(st);
  if (static_cast<std::uintmax_t>(st.st_size) > kLargestFile) {
    ::close(fd);
    p->failure = p->refusal = cannot + ": larger than 1 MiB";
    return p;
  }
  // One byte more than the size tells a file that grew while it was read.
  std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got != static_cast<std::size_t>(st.st_size)) {
    p->kept = false;
    p->refusal = cannot;
    return p;
  }
  bytes.resize(got);
  if (p->ini.LoadData(bytes.data(), bytes.size()) < 0) p->refusal = cannot;
  p->bytes = std::move(bytes);
  return p;
}

bool IniStore::Refused(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

IniStore::IniStore(fs::path path, bool readOnly) : path_(std::move(path)), readOnly_(readOnly) {}

std::shared_ptr<const IniStore::Parsed> IniStore::Current() const {
  struct stat st {};
  Identity seen;
  int statError = 0;
  if (::stat(path_.c_str(), &st) == 0)
    seen = Identity::Of(st);
  else
    statError = errno;
  std::lock_guard lock(parsedLock_.mutex);
  if (!parsed_ || !parsed_->kept || !(parsed_->identity == seen)) parsed_ = Parsed::Read(path_, seen, statError);
  return parsed_;
}

const IniStore::Written* IniStore::Unwritten(const std::string& section, const std::string& key) const {
  for (auto it = unwritten_.rbegin(); it != unwritten_.rend(); ++it)
    if (SameName(it->section, section) && SameName(it->key, key)) return &*it;
  return nullptr;
}

std::optional<std::string> IniStore::ReadRaw(const std::string& section, const std::string& key) const {
  if (const Written* w = Unwritten(section, key)) return w->value;
  const auto now = Current();
  const char* v = now->ini.GetValue(section.c_str(), key.c_str(), nullptr);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> IniStore::Read(const std::string& section, const std::string& key) const {
  auto value = ReadRaw(section, key);
  if (!value) return std::nullopt;
  return Unquoted(std::move(*value));
}

bool IniStore::HasSection(const std::string& section) const {
  for (const Written& w : unwritten_)
    if (SameName(w.section, section)) return true;
  return Current()->ini.GetSection(section.c_str()) != nullptr;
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
  if (inMemory_ || holding_) {
    // A held value that could never reach the file says so now.
    if (const auto now = Current(); !inMemory_ && !now->refusal.empty()) throw IniError(now->refusal);
    std::erase_if(unwritten_, [&](const Written& w) { return SameName(w.section, section) && SameName(w.key, key); });
    unwritten_.push_back({section, key, value});
    return;
  }
  if (!WriteValues({{section, key, value}})) KeepForcedMode();
}

void IniStore::ReleaseWrites() {
  holding_ = false;
  if (inMemory_ || unwritten_.empty()) return;
  const std::vector<Written> values = std::move(unwritten_);
  unwritten_.clear();
  if (!WriteValues(values)) KeepForcedMode();
}

bool IniStore::WriteValues(const std::vector<Written>& values) {
  const auto held = Current();
  const Parsed& now = *held;
  // A file that is there but cannot be read is never written over: the
  // values it holds would be lost.
  if (!now.refusal.empty()) throw IniError(now.refusal);
  // A value the file holds already is not written again: starting and
  // closing the window would otherwise rewrite (and sync) it a dozen times.
  const bool changes = std::any_of(values.begin(), values.end(), [&](const Written& w) {
    const char* current = now.ini.GetValue(w.section.c_str(), w.key.c_str(), nullptr);
    return !current || w.value != current;
  });
  if (!changes) return false;
  CSimpleIniA ini;
  if (!now.bytes.empty() && ini.LoadData(now.bytes.data(), now.bytes.size()) < 0)
    throw IniError("cannot read " + path_.string());
  for (const Written& w : values) ini.SetValue(w.section.c_str(), w.key.c_str(), w.value.c_str());
  std::string text;
  ini.Save(text);
  // Read again at the next read, whoever wrote last.
  {
    std::lock_guard lock(parsedLock_.mutex);
    parsed_.reset();
  }
  std::string error;
  if (!WriteFileAtomically(path_, ToCrLf(text), ModeFor(path_, createMode_, forceMode_), error,
                           transient_ ? Durability::Unsynced : Durability::Synced))
    throw IniError(error);
  return true;
}

void IniStore::KeepForcedMode() const {
  struct stat st {};
  if (!forceMode_ || ::stat(path_.c_str(), &st) != 0) return;
  if (static_cast<fs::perms>(st.st_mode & 07777) == createMode_) return;
  std::error_code ec;
  fs::permissions(path_, createMode_, fs::perm_options::replace, ec);
  if (ec) throw IniError("cannot write " + path_.string() + ": " + ec.message());
}

std::string IniStore::ReadFailure() const { return Current()->failure; }

void IniStore::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void IniStore::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

}  // namespace tq
