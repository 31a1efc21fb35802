// Exported interface of B8x00Registers: version texts, the table getters
// that dispatch by firmware version, conversion and flags forwarding, and
// the message decoder.
#include <string>

#include "b8x00_registers.h"
#include "builtin_tables.h"
#include "command_decoder.h"
#include "table_library.h"
#include "table_number.h"
#include "tq/bounded_text.h"
#include "tq/shared_object_check.h"

using namespace tq::regs;

namespace {

// Answers one pointer or count. The exact built-in version pointer answers at once; any other
// version asks the library of its table number and falls back to the built-in value when that
// lookup yields none.
template <class T>
T TableOrBuiltIn(const char* version, std::string_view listName, T builtIn) {
  // This is a pointer comparison: another buffer that also holds "3.005" goes on to the library
  // lookup with table number 3005.
  if (version == kCurrentFirmwareVersion) return builtIn;
  return AskTableLibrary<T>(FirmwareTableNumber(version), listName).value_or(builtIn);
}

// Same rule for a list fetched together with its count, so the records and the count come from the
// same source.
template <class R>
TableView<R> TablePairOrBuiltIn(const char* version, std::string_view listName, TableView<R> builtIn) {
  if (version == kCurrentFirmwareVersion) return builtIn;
  return AskTableLibraryPair<R>(FirmwareTableNumber(version), listName).value_or(builtIn);
}

}  // namespace

// Each use defines two exports: the list getter asks by the stringized list name and the size
// getter by that name with Size appended, each through its own lookup.
#define TQ_TABLE_GETTERS(Name, Record)                                                         \
  TQ_EXPORT const Record* TQ_CALL GetFirmware##Name(const char* version) {                    \
    return TableOrBuiltIn<const Record*>(version, #Name, TQ_BUILTIN(Name));                   \
  }                                                                                            \
  TQ_EXPORT std::int32_t TQ_CALL GetFirmware##Name##Size(const char* version) {                \
    return TableOrBuiltIn<std::int32_t>(version, #Name "Size", TQ_BUILTIN_SIZE(Name));         \
  }

TQ_TABLE_GETTERS(CommandList, CommandRecord)
TQ_TABLE_GETTERS(SlaveStructureList, SlaveStructureRecord)
TQ_TABLE_GETTERS(OverrideList, OverrideRecord)
TQ_TABLE_GETTERS(ConfigList, RegisterRecord)
TQ_TABLE_GETTERS(CalibrList, RegisterRecord)
TQ_TABLE_GETTERS(CollectionList, RegisterRecord)
TQ_TABLE_GETTERS(RefList, RegisterRecord)
TQ_TABLE_GETTERS(NotLegalRelevantCollection, CollectionId)

TQ_EXPORT const char* TQ_CALL GetCurrentFirmwareVersion() { return kCurrentFirmwareVersion; }

TQ_EXPORT const char* TQ_CALL GetSupportedFirmwareVersions() { return kSupportedFirmwareVersions; }

// Below kFirstFlagsTableNumber no library is loaded; a version such as "2.000" first folds to
// table number 2002.
TQ_EXPORT std::int32_t TQ_CALL GetFirmwareBootLoaderFlagsVersion(const char* version) {
  constexpr std::int32_t kNoCode = -1;
  const std::int32_t n = FirmwareTableNumber(version);
  if (n < kFirstFlagsTableNumber) return kNoCode;
  return AskTableLibrary<std::int32_t>(n, "BootLoaderFlagsVersionCode").value_or(kNoCode);
}

TQ_EXPORT std::int32_t TQ_CALL ConvertToFirmwareVersion(const char* sourcePath, const char* destinationPath,
                                                        const char* targetVersion, char* errorText) {
  const std::int32_t n = FirmwareTableNumber(targetVersion);
  // The library is chosen by the target version's table number, not by the version of the source
  // file.
  tq::platform::ModuleHandle module = LoadFirmwareLibrary(n);
  if (module == nullptr) {
    // Outside Windows, for target "2.000" the text reads "File: B8x00_FR2002.so - Does not exist".
    tq::CopyBoundedText(errorText, kConversionErrorTextSize, MissingLibraryText(n));
    return 0;
  }
  auto convert = reinterpret_cast<ConvertFn>(tq::platform::FindExport(module, ConverterExportName(n).c_str()));
  // A library without the converter export gives 0 and leaves errorText unwritten.
  if (convert == nullptr) {
    tq::platform::ReleaseModule(module);
    return 0;
  }
  return convert(sourcePath, destinationPath, targetVersion, errorText);
}

TQ_EXPORT std::int32_t TQ_CALL GetFirmwareCommandString(const char* version, const void* message, char* output,
                                                        char* slaveTag, std::uint16_t detailLevel) {
  if (message == nullptr) {  // nothing to decode: an empty line, no tag
    tq::CopyBoundedText(slaveTag, kSlaveTagSize, "");
    return static_cast<std::int32_t>(tq::CopyBoundedText(output, kCommandStringSize, ""));
  }
  // The five tables come from one state of the Registers folder.
  const tq::platform::OneLookPerFile oneLook;
  // Each of the five lists falls back to its built-in view on its own.
  DecoderTables tables;
  tables.commands = TablePairOrBuiltIn(version, "CommandList", BuiltInCommands());
  tables.structures = TablePairOrBuiltIn(version, "SlaveStructureList", BuiltInSlaveStructures());
  tables.config = TablePairOrBuiltIn(version, "ConfigList", BuiltInConfig());
  tables.ref = TablePairOrBuiltIn(version, "RefList", BuiltInRef());
  tables.collections = TablePairOrBuiltIn(version, "CollectionList", BuiltInCollections());
  // IndexOfTables reuses an index already built for the same five views, so repeated calls for one
  // version build it only once.
  const DecodedMessage decoded =
      DecodeFirmwareMessage(IndexOfTables(tables), static_cast<const unsigned char*>(message), detailLevel);
  tq::CopyBoundedText(slaveTag, kSlaveTagSize, decoded.slaveTag);
  return static_cast<std::int32_t>(tq::CopyBoundedText(output, kCommandStringSize, decoded.line));
}
