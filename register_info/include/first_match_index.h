#pragma once
// Lookups that give the same record as a walk from the start of a table
// that stops at the first match, without the walk. An index holds no state
// of its own beyond its keys: each library that uses one builds and keeps
// it, so two libraries in one process never share one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "register_records.h"

namespace tq::regs {

template <class R>
class FirstMatchIndex {
 public:
  FirstMatchIndex() = default;
  // `keyOf` gives a record's key; among records of equal key the earliest wins.
  template <class KeyOf>
  FirstMatchIndex(const R* records, std::size_t count, KeyOf keyOf) : records_(records) {
    entries_.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
      entries_.push_back(Entry{static_cast<std::uint32_t>(keyOf(records[i])), static_cast<std::uint32_t>(i)});
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    entries_.erase(std::unique(entries_.begin(), entries_.end(),
                               [](const Entry& a, const Entry& b) { return a.key == b.key; }),
                   entries_.end());
    entries_.shrink_to_fit();
  }

  const R* Find(std::uint32_t key) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const Entry& e, std::uint32_t k) { return e.key < k; });
    return it == entries_.end() || it->key != key ? nullptr : records_ + it->at;
  }

 private:
  struct Entry {
    std::uint32_t key;
    std::uint32_t at;
  };
  const R* records_ = nullptr;
  std::vector<Entry> entries_;
};

// Records of a register table before its all-ones terminator.
inline std::size_t TerminatedLength(const RegisterRecord* table) {
  std::size_t n = 0;
  if (table != nullptr)
    while (table[n].RegisterId != RegisterId::kTerminator) ++n;
  return n;
}

// A register table searched by register id and by match id.
struct RegisterTableIndex {
  FirstMatchIndex<RegisterRecord> byId;
  FirstMatchIndex<RegisterRecord> byMatch;

  RegisterTableIndex(const RegisterRecord* table, std::size_t count)
      : byId(table, count, [](const RegisterRecord& r) { return r.RegisterId; }),
        byMatch(table, count, [](const RegisterRecord& r) { return r.MatchId; }) {}
};

}  // namespace tq::regs
