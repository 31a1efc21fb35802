// Exports of one per-firmware register library: its tables, its boot-loader
// flags code and its configuration converter. One source, built once per
// firmware version with TQ_TABLE_NUMBER set to that version's table number.
#include <cstdint>

#include <new>

#include "b8x00_registers.h"
#include "conversion_pipeline.h"
#include "register_table_symbols.h"
#include "tq/bounded_text.h"
#include "tq/export.h"

#define TQ_CAT2(a, b, c) a##b##c
#define TQ_CAT(a, b, c) TQ_CAT2(a, b, c)
#define TQ_EXPORT_NAME(suffix) TQ_CAT(GetB8600FM, TQ_TABLE_NUMBER, suffix)
#define TQ_OWN_SYM2(n, name) TQ_REGS_SYM(n, name)
#define TQ_OWN(name) TQ_OWN_SYM2(TQ_TABLE_NUMBER, name)
#define TQ_DECLARE_OWN2(n) TQ_DECLARE_REGISTER_TABLES(n)
#define TQ_DECLARE_OWN(n) TQ_DECLARE_OWN2(n)

TQ_DECLARE_OWN(TQ_TABLE_NUMBER)

using namespace tq::regs;

#define TQ_OWN_TABLE(Name, Record)                                                           \
  TQ_EXPORT const Record* TQ_CALL TQ_EXPORT_NAME(Name)() { return TQ_OWN(Name); }           \
  TQ_EXPORT std::int32_t TQ_CALL TQ_EXPORT_NAME(Name##Size)() { return TQ_OWN(Name##Size); }

TQ_OWN_TABLE(CommandList, CommandRecord)
TQ_OWN_TABLE(SlaveStructureList, SlaveStructureRecord)
TQ_OWN_TABLE(OverrideList, OverrideRecord)
TQ_OWN_TABLE(ConfigList, RegisterRecord)
TQ_OWN_TABLE(CalibrList, RegisterRecord)
TQ_OWN_TABLE(CollectionList, RegisterRecord)
TQ_OWN_TABLE(RefList, RegisterRecord)
TQ_OWN_TABLE(NotLegalRelevantCollection, CollectionId)

// Both delivered firmware versions share one boot-loader flags layout.
TQ_EXPORT std::int32_t TQ_CALL TQ_EXPORT_NAME(BootLoaderFlagsVersionCode)() {
  return static_cast<std::int32_t>(0xD6B73BC6u);
}

// The version argument is not read: the target is always this build's firmware.
TQ_EXPORT std::int32_t TQ_CALL TQ_CAT(ConvertToB8600FM, TQ_TABLE_NUMBER, )(const char* sourcePath,
                                                                        const char* destinationPath,
                                                                        const char* /*version*/, char* errorText) {
  tq::fw::ConverterTables tables;
  try {
    const auto error = tq::fw::ConvertConfigurationFile(tables, sourcePath, destinationPath);
    if (!error) return 1;
    tq::CopyBoundedText(errorText, kConversionErrorTextSize,
                        tq::fw::ConversionErrorText(*error, tables.sourceTableNumber));
  } catch (const std::bad_alloc&) {
    tq::CopyBoundedText(errorText, kConversionErrorTextSize, tq::fw::kTargetNotWrittenText);
  }
  return 0;
}
