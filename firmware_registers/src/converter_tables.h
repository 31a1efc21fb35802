#pragma once
// The state of one conversion: the register tables of the source and the
// target firmware and both versions. The tables belong to the libraries
// that answered and are never copied or freed.
#include <cstdint>

#include "first_match_index.h"
#include "register_records.h"

namespace tq::fw {

using tq::regs::RegisterRecord;
using tq::regs::RegisterTableIndex;

struct ConverterTables {
  const RegisterRecord* sourceConfigWalked = nullptr;
  const RegisterRecord* sourceConfigSearched = nullptr;
  const RegisterRecord* sourceRef = nullptr;
  const RegisterRecord* sourceCalibr = nullptr;
  const RegisterRecord* sourceCollection = nullptr;
  const RegisterRecord* targetConfigByMatch = nullptr;
  const RegisterRecord* targetRef = nullptr;
  const RegisterRecord* targetCollection = nullptr;
  float sourceVersion = 0.0f;
  float targetVersion = 0.0f;
  // Whose tables the source's version text asks for.
  std::int32_t sourceTableNumber = 0;
  // Indexes of the searched tables, built once per table for as long as
  // this library is loaded. Tables set without them are indexed by the
  // search that needs them.
  const RegisterTableIndex* sourceConfigIndex = nullptr;
  const RegisterTableIndex* sourceRefIndex = nullptr;
  const RegisterTableIndex* targetConfigIndex = nullptr;
  const RegisterTableIndex* targetRefIndex = nullptr;
  const RegisterTableIndex* targetCollectionIndex = nullptr;
};

// The source tables through B8x00Registers, by the source header's version text.
void FetchSourceTables(ConverterTables& tables, const char* versionText);
// The target tables are this build's own.
void FetchTargetTables(ConverterTables& tables);

}  // namespace tq::fw
