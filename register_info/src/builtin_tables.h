#pragma once
// The tables of firmware 3.005 that B8x00Registers carries itself, and the
// version texts it reports.
#include "register_table_symbols.h"
#include "table_view.h"

TQ_DECLARE_REGISTER_TABLES(3005)

namespace tq::regs {

// The same address on every call; a getter handed exactly this pointer
// answers from the built-in tables without touching any library.
extern const char kCurrentFirmwareVersion[];
extern const char kSupportedFirmwareVersions[];

#define TQ_BUILTIN(list) (TQ_REGS_SYM(3005, list))
#define TQ_BUILTIN_SIZE(list) (TQ_REGS_SYM(3005, list##Size))

inline TableView<CommandRecord> BuiltInCommands() { return {TQ_BUILTIN(CommandList), TQ_BUILTIN_SIZE(CommandList)}; }
inline TableView<SlaveStructureRecord> BuiltInSlaveStructures() {
  return {TQ_BUILTIN(SlaveStructureList), TQ_BUILTIN_SIZE(SlaveStructureList)};
}
inline TableView<RegisterRecord> BuiltInConfig() { return {TQ_BUILTIN(ConfigList), TQ_BUILTIN_SIZE(ConfigList)}; }
inline TableView<RegisterRecord> BuiltInRef() { return {TQ_BUILTIN(RefList), TQ_BUILTIN_SIZE(RefList)}; }
inline TableView<RegisterRecord> BuiltInCollections() {
  return {TQ_BUILTIN(CollectionList), TQ_BUILTIN_SIZE(CollectionList)};
}

}  // namespace tq::regs
