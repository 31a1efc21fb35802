#include "converter_tables.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "b8x00_registers.h"
#include "build_values.h"

namespace tq::fw {
namespace {

// The tables handed to this library are static data of libraries that are
// never unloaded while it is, so an index stays valid for its table as long
// as this library is loaded. Each library links its own copy of this list.
const RegisterTableIndex* IndexOf(const RegisterRecord* table) {
  if (table == nullptr) return nullptr;
  static std::mutex lock;
  static std::vector<std::pair<const RegisterRecord*, std::unique_ptr<RegisterTableIndex>>> built;
  const std::lock_guard<std::mutex> hold(lock);
  for (const auto& [records, index] : built)
    if (records == table) return index.get();
  built.emplace_back(table, std::make_unique<RegisterTableIndex>(table, tq::regs::TerminatedLength(table)));
  return built.back().second.get();
}

}  // namespace

void FetchSourceTables(ConverterTables& tables, const char* versionText) {
  tables.sourceConfigWalked = GetFirmwareConfigList(versionText);
  tables.sourceConfigSearched = GetFirmwareConfigList(versionText);
  tables.sourceCalibr = GetFirmwareCalibrList(versionText);
  tables.sourceCollection = GetFirmwareCollectionList(versionText);
  tables.sourceRef = GetFirmwareRefList(versionText);
  tables.sourceConfigIndex = IndexOf(tables.sourceConfigSearched);
  tables.sourceRefIndex = IndexOf(tables.sourceRef);
}

void FetchTargetTables(ConverterTables& tables) {
  tables.targetConfigByMatch = TQ_BUILD_TABLE(ConfigList);
  tables.targetCollection = TQ_BUILD_TABLE(CollectionList);
  tables.targetRef = TQ_BUILD_TABLE(RefList);
  tables.targetConfigIndex = IndexOf(tables.targetConfigByMatch);
  tables.targetRefIndex = IndexOf(tables.targetRef);
  tables.targetCollectionIndex = IndexOf(tables.targetCollection);
}

}  // namespace tq::fw
