#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tq {

// An INI file with the semantics of Windows private-profile files: every read
// answers from the file as it is now, every write rewrites it whole, sections
// and keys are matched without regard to case, booleans are written 1/0 and
// read as any non-zero integer, lines end in CR LF, a value in a pair of
// quotes reads without them. The file is parsed once and kept until it
// changes on disk (its device, inode, size or times), so a read costs a
// stat. A missing file or key yields the default, and so does a file that
// cannot be read or is larger than kLargestFile (ReadFailure says so); such
// a file is never written over. A write that changes no value leaves the
// file as it is. Values holding CR, LF or NUL are refused: they would inject
// keys.
class IniStore {
 public:
  // Far beyond any real settings file.
  static constexpr std::uintmax_t kLargestFile = 1 << 20;

  explicit IniStore(std::filesystem::path path, bool readOnly = false);

  const std::filesystem::path& Path() const { return path_; }

  std::optional<std::string> Read(const std::string& section, const std::string& key) const;
  // The value as the file holds it, quotes and all.
  std::optional<std::string> ReadRaw(const std::string& section, const std::string& key) const;
  bool HasSection(const std::string& section) const;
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

  // Until ReleaseWrites, writes change only what this store answers: a
  // start that sets a value and then sets it back writes nothing.
  void HoldWrites() { holding_ = true; }
  // Writes what the held writes changed, in one rewrite, or nothing when
  // they changed nothing. Throws IniError when the file cannot be written;
  // the held values are dropped either way.
  void ReleaseWrites();
  // For a file that has no place it could be kept in: it is read as it is,
  // and writes change only what this store answers, for its life.
  void KeepWritesInMemory() { inMemory_ = true; }

  // "cannot read <path>: <reason>" when the file is there but cannot be
  // read, or is larger than kLargestFile (its reads then give the
  // defaults); "" otherwise.
  std::string ReadFailure() const;

 private:
  struct Parsed;
  struct Written {
    std::string section, key, value;
  };
  // The file as it is now: parsed again only when it changed. Reads may
  // come from more than one thread.
  std::shared_ptr<const Parsed> Current() const;
  const Written* Unwritten(const std::string& section, const std::string& key) const;
  // Rewrites the file with these values; false when each already holds.
  bool WriteValues(const std::vector<Written>& values);
  void KeepForcedMode() const;
  std::filesystem::path path_;
  bool readOnly_;
  mutable std::shared_ptr<const Parsed> parsed_;
  // A copy of the store gets a lock of its own.
  struct Lock {
    std::mutex mutex;
    Lock() = default;
    Lock(const Lock&) {}
    Lock& operator=(const Lock&) { return *this; }
  };
  mutable Lock parsedLock_;
  // Values written but not (yet) in the file, the latest last.
  std::vector<Written> unwritten_;
  bool holding_ = false;
  bool inMemory_ = false;
  std::filesystem::perms createMode_ = std::filesystem::perms::owner_read |
                                       std::filesystem::perms::owner_write;
  bool forceMode_ = false;
  bool transient_ = false;
};

struct IniError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace tq
