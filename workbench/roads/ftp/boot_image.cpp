/*
 * Builds the record that says how a chosen file goes onto the instrument, and derives the
 * update-flags name and the marker files that ask for its boot-loader options. kOptions holds, for
 * each option, its settings key, override default, marker file, local-marker flag and flags-word
 * bit. BuildBootImageRecord fills a record from the file's extension, or wholly from settings when
 * override is on. UpdateFlagsWord and MakeUpdateFlagsName fold the record's options into a word
 * and a name. CreateOptionMarkerFiles writes empty markers into the work folder, and the TMainForm
 * wrappers pass in the form's settings store and its FOldBelow1236 flag.
 */
#include "boot_image.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "frm_main.h"
#include "tq/ini_store.h"

namespace tq {
namespace fs = std::filesystem;

namespace {

// Rows must stay in BootOption order, because OptionInfo indexes this array by the enum's value. A
// moved row would give an option another option's key, marker and bit. A bit of 0 adds nothing to
// the flags word, and CFG's bit comes from CfgBit instead.
constexpr BootOptionInfo kOptions[kBootOptionCount] = {
    {BootOption::M4, "ExecuteBootLoad_M4", true, "ExecuteBootLoad.M4", true, 0x00000100},
    {BootOption::WEB, "ExecuteBootLoad_WEB", true, "ExecuteBootLoad.WEB", true, 0x01000000},
    {BootOption::Full, "ExecuteBootLoad_Full", false, "ExecuteBootLoad.Full", false, 0},
    {BootOption::M0, "ExecuteBootLoad_M0", false, "ExecuteBootLoad.M0", false, 0x00000200},
    {BootOption::RM4, "ExecuteBootLoad_RM4", false, "ExecuteBootLoad.RM4", false, 0x00000001},
    {BootOption::RM0, "ExecuteBootLoad_RM0", false, "ExecuteBootLoad.RM0", false, 0x00000002},
    {BootOption::BLD, "ExecuteBootLoad_BLD", true, "ExecuteBootLoad.BLD", true, 0x08000000},
    {BootOption::RWEB, "ExecuteBootLoad_RWEB", false, "ExecuteBootLoad.RWEB", false, 0x02000000},
    {BootOption::CFG, "ExecuteBootLoad_CFG", false, "ExecuteBootLoad.CFG", true, 0},
    {BootOption::LOG, "ExecuteBootLoad_LOG", false, "ExecuteBootLoad.LOG", true, 0x00008000},
    {BootOption::MAP, "ExecuteBootLoad_MAP", false, "ExecuteBootLoad.MAP", true, 0x00002000},
    {BootOption::TAB, "ExecuteBootLoad_TAB", false, "ExecuteBootLoad.TAB", true, 0x00004000},
    {BootOption::ALE, "ExecuteBootLoad_ALE", false, "ExecuteBootLoad.ALE", true, 0x00000800},
    {BootOption::AIC, "ExecuteBootLoad_AIC", false, "ExecuteBootLoad.AIC", true, 0x00000400},
    {BootOption::ARF, "ExecuteBootLoad_ARF", false, "ExecuteBootLoad.ARF", true, 0x00800000},
    {BootOption::AAC, "ExecuteBootLoad_AAC", false, "ExecuteBootLoad.AAC", true, 0x00000080},
    {BootOption::ALL, "ExecuteBootLoad_ALL", false, "ExecuteBootLoad.ALL", false, 0x80000000},
    {BootOption::FirmwareSaveM4, "ExecuteFirmwareSave_M4", false, "ExecuteFirmwareSave.M4", false, 0},
    {BootOption::FirmwareSaveM0, "ExecuteFirmwareSave_M0", false, "ExecuteFirmwareSave.M0", false, 0},
    {BootOption::FirmwareSaveWEB, "ExecuteFirmwareSave_WEB", false, "ExecuteFirmwareSave.WEB", false, 0},
    {BootOption::RestoreM4, "RestoreFirmware_M4", false, "RestoreFirmware.M4", false, 0},
    {BootOption::RestoreM0, "RestoreFirmware_M0", false, "RestoreFirmware.M0", false, 0},
    {BootOption::RestoreWEB, "RestoreFirmware_WEB", false, "RestoreFirmware.WEB", false, 0},
};

// The options a plain boot image asks for; the other kinds clear them.
constexpr BootOption kBootImageOptions[] = {BootOption::M4,  BootOption::WEB, BootOption::BLD,
                                            BootOption::ALE, BootOption::AIC, BootOption::ARF,
                                            BootOption::AAC};

// The order in which the local marker files are made.
constexpr BootOption kLocalMarkerOrder[] = {
    BootOption::M4,  BootOption::ALE, BootOption::AIC, BootOption::ARF,
    BootOption::AAC, BootOption::WEB, BootOption::BLD, BootOption::LOG,
    BootOption::MAP, BootOption::TAB, BootOption::CFG};

// One row per extension; .BRF and .BDF share the ConfigRestore kind and the same name and text.
struct KindRow {
  const char* extension;
  FileKind kind;
  const char* name;
  const char* typeText;
};
constexpr KindRow kKinds[] = {
    {".BIN", FileKind::BootImage, "BootImage", "Firmware"},
    {".PMAP", FileKind::ProtocolMap, "ProtocolMap", "Protocol Map"},
    {".WEBI", FileKind::WebImage, "WebImage", "Web Image"},
    {".TTAB", FileKind::ThermoTables, "ThermoTables", "Thermo Tables"},
    {".BRF", FileKind::ConfigRestore, "B8600_Config_Upload", "Configuration Restore"},
    {".BDF", FileKind::ConfigRestore, "B8600_Config_Upload", "Configuration Restore"},
    {".BLBIN", FileKind::LogicProgram, "LogicController", "Brenvik Logic"},
};

// Returns the first row of the kind, so the .BRF row stands for ConfigRestore; a kind with no row
// falls back to the .BIN row.
const KindRow& RowOf(FileKind kind) {
  for (const auto& row : kKinds)
    if (row.kind == kind) return row;
  return kKinds[0];
}

}  // namespace

// No range check: the option's enum value is the array index, so it must be one of the 23 listed.
const BootOptionInfo& OptionInfo(BootOption option) { return kOptions[static_cast<size_t>(option)]; }

// The comparison is exact and case-sensitive: ".bin" or ".Bin" matches no row and, like any
// unknown extension, yields BootImage.
FileKind FileKindOf(const std::string& extension) {
  for (const auto& row : kKinds)
    if (extension == row.extension) return row.kind;
  return FileKind::BootImage;
}

// Example: ".BRF" gives ConfigRestore, name "B8600_Config_Upload", the seven boot-image options
// cleared, then CFG alone set, optionCount 1 and SoftReset true. A ".PMAP" file gets no options
// and no soft reset.
B8500_Boot_Image BuildBootImageRecord(const std::string& extension, const IniStore& settings) {
  B8500_Boot_Image r;
  r.kind = FileKindOf(extension);
  // With override on, the kind still follows the extension, but the name, the type text and all 23
  // options come from settings.
  if (settings.ReadBool(kOptionsSection, "override", false)) {
    r.name = settings.ReadString(kOptionsSection, "binaryFile", "BootImage");
    r.typeText = "Custom";
    for (const auto& info : kOptions) {
      r.Set(info.option, settings.ReadBool(kOptionsSection, info.settingsKey, info.overrideDefault));
      // Options start all false and each is set once, so this counts the enabled ones.
      if (r.Has(info.option)) ++r.optionCount;
    }
    r.SoftReset = settings.ReadBool(kOptionsSection, "SoftReset", true);
    return r;
  }
  const KindRow& row = RowOf(r.kind);
  r.name = row.name;
  r.typeText = row.typeText;
  const bool bootImage = r.kind == FileKind::BootImage;
  for (BootOption o : kBootImageOptions) r.Set(o, bootImage);
  // The 7 equals the length of kBootImageOptions and must follow it.
  r.optionCount = bootImage ? 7 : 0;
  r.SoftReset = bootImage;
  if (r.kind == FileKind::ConfigRestore) {
    r.Set(BootOption::CFG, true);
    r.optionCount = 1;
    r.SoftReset = true;
  }
  return r;
}

uint32_t CfgBit(bool oldBelow1236) { return oldBelow1236 ? 0x00001000u : 0x00000020u; }

// Example without override, a boot image: 0x100|0x800|0x400|0x80 and
// 0x01000000|0x08000000|0x00800000 give 0x09800D80. Options whose bit is 0 (Full, the firmware
// saves and the restores) change nothing.
uint32_t UpdateFlagsWord(const B8500_Boot_Image& record, bool oldBelow1236) {
  uint32_t word = 0;
  for (const auto& info : kOptions) {
    if (!record.Has(info.option)) continue;
    word |= info.option == BootOption::CFG ? CfgBit(oldBelow1236) : info.bit;
  }
  return word;
}

std::string MakeUpdateFlagsName(const B8500_Boot_Image& record, bool oldBelow1236) {
  // "UpdateFlags_" is 12 characters, plus 8 digits and the terminator: 21 of the 32 bytes.
  char buf[32];
  // Precision 8 pads with zeros: eight upper-case digits.
  std::snprintf(buf, sizeof buf, "UpdateFlags_%.8X", UpdateFlagsWord(record, oldBelow1236));
  return buf;
}

// ---- the window's operations ----

B8500_Boot_Image TMainForm::BuildBootImageRecord(const std::string& extension) {
  return tq::BuildBootImageRecord(extension, IniCtrlMain);
}

std::string TMainForm::MakeUpdateFlagsName(const B8500_Boot_Image& record) {
  return tq::MakeUpdateFlagsName(record, FOldBelow1236);
}

// Does nothing when the work folder cannot be had. Markers are made empty, in kLocalMarkerOrder,
// only for options the record has. The soft-reset marker is made on every call that gets this far.
void TMainForm::CreateOptionMarkerFiles(const B8500_Boot_Image& record) {
  if (!EnsureWorkFolder()) return;
  const fs::path folder(FWorkFolder);
  std::error_code ec;
  auto touch = [&](const char* name) {
    const fs::path p = folder / name;
    // An existing marker keeps its contents; a failed existence check counts as absent.
    if (!fs::exists(p, ec)) std::ofstream(p, std::ios::binary);
  };
  for (BootOption o : kLocalMarkerOrder)
    if (record.Has(o)) touch(OptionInfo(o).markerFile);
  touch(kSoftResetMarker);
}

}  // namespace tq
