#pragma once
// Status.ini: how the serial road reports to the window's timer. The file is
// rewritten atomically but not synced (its readers live in this process) and
// only when a value changes. A write the disk refuses costs the run nothing:
// the value is kept here, where this process's readers find it, the failure
// is reported once, and later writes try the file again.
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "tq/ini_store.h"

namespace tq {

class StatusMailbox {
 public:
  explicit StatusMailbox(std::filesystem::path path);

  const std::filesystem::path& Path() const { return store_.Path(); }
  std::string ReadFailure() const { return store_.ReadFailure(); }

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  int ReadInteger(const std::string& section, const std::string& key, int def) const;

  // Never throws for the file's sake; a refused value (a line break) still
  // throws IniError, as it is a fault of the caller.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);

  // For a mailbox with no place on disk: its values live in this process.
  void KeepWritesInMemory() { store_.KeepWritesInMemory(); }

  // Told why, at the first failed write after a good one.
  void OnWriteFailure(std::function<void(const std::string&)> report) { report_ = std::move(report); }

 private:
  using Key = std::pair<std::string, std::string>;
  static Key KeyOf(const std::string& section, const std::string& key);

  IniStore store_;
  // Values the file does not hold yet, with their names as written.
  struct Unwritten {
    std::string section, key, value;
  };
  std::map<Key, Unwritten> unwritten_;
  bool reported_ = false;
  std::function<void(const std::string&)> report_;
};

}  // namespace tq
