#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace tq {

// An INI file with the semantics of Windows private-profile files: every read
// loads the file afresh, every write rewrites it whole, sections and keys are
// matched without regard to case, booleans are written 1/0 and read as any
// non-zero integer, lines end in CR LF, a value in a pair of quotes reads
// without them. A missing file or key yields the default, and so does a file
// that cannot be read (ReadFailure says so). A write that changes no value
// leaves the file as it is. Values holding CR, LF or NUL are refused: they
// would inject keys.
class IniStore {
 public:
  explicit IniStore(std::filesystem::path path, bool readOnly = false);

  const std::filesystem::path& Path() const { return path_; }

  std::optional<std::string> Read(const std::string& section, const std::string& key) const;
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  // An integer kept to [lo, hi]: one outside, however large, gives the
  // nearer end and sets clamped. A missing or unreadable value gives def.
  int ReadIntegerInRange(const std::string& section, const std::string& key, int def, int lo, int hi,
                         bool& clamped) const;
  // The log's warning for a clamped value: `what` names the setting.
  std::string ClampedNote(const std::string& what, const std::string& section, const std::string& key, int lo,
                          int hi, int used) const;
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;

  // A section, key or value holding CR, LF or NUL is refused.
  static bool Refused(const std::string& text);

  // Throws IniError on a refused value or a file that cannot be written.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  void WriteBool(const std::string& section, const std::string& key, bool value);

  // Mode given to the file when a write creates it (0600 for the settings).
  void SetCreateMode(std::filesystem::perms mode) { createMode_ = mode; }
  // Every write leaves the file with this mode, whatever it had before.
  void ForceMode(std::filesystem::perms mode) {
    createMode_ = mode;
    forceMode_ = true;
  }
  // For a file read back only while the program runs (the status mailbox):
  // writes skip the disk sync.
  void MakeTransient() { transient_ = true; }

  // "cannot read <path>: <reason>" when the file is there but cannot be
  // read (its reads then give the defaults); "" otherwise.
  std::string ReadFailure() const;

 private:
  void KeepForcedMode() const;
  std::filesystem::path path_;
  bool readOnly_;
  std::filesystem::perms createMode_ = std::filesystem::perms::owner_read |
                                       std::filesystem::perms::owner_write;
  bool forceMode_ = false;
  bool transient_ = false;
};

struct IniError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace tq
