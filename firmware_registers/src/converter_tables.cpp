#include "converter_tables.h"

#include "b8x00_registers.h"
#include "build_values.h"

namespace tq::fw {

void FetchSourceTables(ConverterTables& tables, const char* versionText) {
  tables.sourceConfigWalked = GetFirmwareConfigList(versionText);
  tables.sourceConfigSearched = GetFirmwareConfigList(versionText);
  tables.sourceCalibr = GetFirmwareCalibrList(versionText);
  tables.sourceCollection = GetFirmwareCollectionList(versionText);
  tables.sourceRef = GetFirmwareRefList(versionText);
}

void FetchTargetTables(ConverterTables& tables) {
  tables.targetConfigByMatch = TQ_BUILD_TABLE(ConfigList);
  tables.targetCollection = TQ_BUILD_TABLE(CollectionList);
  tables.targetRef = TQ_BUILD_TABLE(RefList);
}

}  // namespace tq::fw
