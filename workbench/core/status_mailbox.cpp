/*
 * Status values reach the INI store through a map of unwritten entries. Each write is queued
 * there, then every queued entry is flushed, and an entry leaves the map only once the store has
 * taken it. Reads look in the map first, so a refused value still reads back here.
 */
#include "status_mailbox.h"

#include <algorithm>
#include <cctype>

namespace tq {

StatusMailbox::StatusMailbox(std::filesystem::path path) : store_(std::move(path)) {
  store_.MakeTransient();
}

// Section and key are lower-cased, so Run/State and run/state name one entry; the cast through
// unsigned char keeps tolower defined for bytes above 127.
StatusMailbox::Key StatusMailbox::KeyOf(const std::string& section, const std::string& key) {
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
  };
  return {lower(section), lower(key)};
}

std::string StatusMailbox::ReadString(const std::string& section, const std::string& key,
                                      const std::string& def) const {
  const auto it = unwritten_.find(KeyOf(section, key));
  if (it != unwritten_.end()) return it->second.value;
  return store_.ReadString(section, key, def);
}

int StatusMailbox::ReadInteger(const std::string& section, const std::string& key, int def) const {
  const auto it = unwritten_.find(KeyOf(section, key));
  if (it == unwritten_.end()) return store_.ReadInteger(section, key, def);
  try {
    std::size_t used = 0;
    const int n = std::stoi(it->second.value, &used);
    // The whole text must be a number: "12x" stops with used 2 of 3 and gives def; empty or
    // out-of-range text throws inside stoi and also gives def.
    return used == it->second.value.size() ? n : def;
  } catch (const std::exception&) {
    return def;
  }
}

void StatusMailbox::WriteString(const std::string& section, const std::string& key,
                                const std::string& value) {
  if (IniStore::Refused(section) || IniStore::Refused(key) || IniStore::Refused(value)) {
    store_.WriteString(section, key, value);  // throws with the store's own reason
    return;
  }
  unwritten_[KeyOf(section, key)] = {section, key, value};
  try {
    // Entries are flushed in key order; a throw leaves the failed entry and every one after it
    // queued for the next write to try again.
    while (!unwritten_.empty()) {
      const Unwritten& u = unwritten_.begin()->second;
      store_.WriteString(u.section, u.key, u.value);
      unwritten_.erase(unwritten_.begin());
    }
    reported_ = false;
  } catch (const IniError& e) {
    if (reported_) return;
    reported_ = true;
    if (report_) report_(e.what());
  }
}

void StatusMailbox::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

}  // namespace tq
