#pragma once
// Turns one captured device message into a line of text in the words of a
// firmware version's register tables.
#include <array>
#include <cstdint>
#include <string>

#include "first_match_index.h"
#include "register_records.h"
#include "table_view.h"

namespace tq::regs {

struct DecoderTables {
  TableView<CommandRecord> commands;
  TableView<SlaveStructureRecord> structures;
  TableView<RegisterRecord> config;
  TableView<RegisterRecord> ref;
  TableView<RegisterRecord> collections;
};

inline bool operator==(const DecoderTables& a, const DecoderTables& b) {
  auto same = [](const auto& x, const auto& y) { return x.records == y.records && x.count == y.count; };
  return same(a.commands, b.commands) && same(a.structures, b.structures) && same(a.config, b.config) &&
         same(a.ref, b.ref) && same(a.collections, b.collections);
}

// Which unit a register id names, from the most specific: a register, a
// group, an instance, a class, a task.
inline constexpr int kRegisterIdForms = 5;

// The decoder's searches over one set of tables, each giving the record a
// walk from the table's start would find first.
class DecoderIndex {
 public:
  explicit DecoderIndex(const DecoderTables& tables);
  const DecoderTables& Tables() const { return tables_; }
  // The first record of the configuration, then the reference, then the
  // collection table whose id under the form's mask equals `id`.
  const RegisterRecord* FindRegister(std::uint32_t id, int form) const;
  const CommandRecord* FindCommand(std::uint16_t code) const { return commands_.Find(code); }
  const SlaveStructureRecord* FindStructure(std::uint16_t code) const { return structures_.Find(code); }

 private:
  using ByForm = std::array<FirstMatchIndex<RegisterRecord>, kRegisterIdForms>;
  static ByForm IndexByForm(const TableView<RegisterRecord>& table);

  DecoderTables tables_;
  std::array<ByForm, 3> registers_;
  FirstMatchIndex<CommandRecord> commands_;
  FirstMatchIndex<SlaveStructureRecord> structures_;
};

// The index of a set of tables, built on its first use and kept for as long
// as this library is loaded; safe to call from several threads.
const DecoderIndex& IndexOfTables(const DecoderTables& tables);

struct DecodedMessage {
  std::string line;
  std::string slaveTag;
};

// `message` holds at least 284 bytes.
DecodedMessage DecodeFirmwareMessage(const DecoderIndex& index, const unsigned char* message,
                                     std::uint16_t detailLevel);

}  // namespace tq::regs
