// File kinds, the options of each kind and of the override, the
// update-flags word and its marker name, and the local marker files.
#include "roads/ftp/boot_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "frm_main.h"
#include "ftp_test_folder.h"
#include "tq/ini_store.h"

namespace tq::test {
namespace {
namespace fs = std::filesystem;

// One row per file extension: the record BuildBootImageRecord should make from it with default
// settings, and the update-flags names expected for new and for old firmware.
struct KindCase {
  const char* extension;
  FileKind kind;
  const char* name;
  const char* typeText;
  int count;
  bool softReset;
  const char* flags;       // update-flags name, new CFG bit
  const char* flagsOld;    // with the configuration's firmware below 1236
};

class BootImageKinds : public ::testing::TestWithParam<KindCase> {};

// Counting the true entries of options checks them against optionCount, so a record whose count
// and options disagree fails.
TEST_P(BootImageKinds, RecordAndUpdateFlags) {
  TestFolder folder;
  IniStore settings(folder / "Torquelle.ini");
  const auto& k = GetParam();
  const B8500_Boot_Image r = BuildBootImageRecord(k.extension, settings);
  EXPECT_EQ(r.kind, k.kind);
  EXPECT_EQ(r.name, k.name);
  EXPECT_EQ(r.typeText, k.typeText);
  EXPECT_EQ(r.optionCount, k.count);
  EXPECT_EQ(r.SoftReset, k.softReset);
  int set = 0;
  for (bool b : r.options) set += b;
  EXPECT_EQ(set, k.count);
  EXPECT_EQ(MakeUpdateFlagsName(r, false), k.flags);
  EXPECT_EQ(MakeUpdateFlagsName(r, true), k.flagsOld);
}

// The default boot-image name adds seven bits from the table below: BLD 0x08000000, WEB
// 0x01000000, ARF 0x00800000, ALE 0x800, AIC 0x400, M4 0x100 and AAC 0x80 give 09800D80. Only the
// restore kinds differ with old firmware, because CFG is 0x20 in the new word and 0x1000 in the
// old.
INSTANTIATE_TEST_SUITE_P(
    Extensions, BootImageKinds,
    ::testing::Values(
        KindCase{".BIN", FileKind::BootImage, "BootImage", "Firmware", 7, true, "UpdateFlags_09800D80", "UpdateFlags_09800D80"},
        KindCase{".WEBI", FileKind::WebImage, "WebImage", "Web Image", 0, false, "UpdateFlags_00000000", "UpdateFlags_00000000"},
        KindCase{".PMAP", FileKind::ProtocolMap, "ProtocolMap", "Protocol Map", 0, false, "UpdateFlags_00000000", "UpdateFlags_00000000"},
        KindCase{".TTAB", FileKind::ThermoTables, "ThermoTables", "Thermo Tables", 0, false, "UpdateFlags_00000000", "UpdateFlags_00000000"},
        KindCase{".BLBIN", FileKind::LogicProgram, "LogicController", "Brenvik Logic", 0, false, "UpdateFlags_00000000", "UpdateFlags_00000000"},
        KindCase{".BRF", FileKind::ConfigRestore, "B8600_Config_Upload", "Configuration Restore", 1, true, "UpdateFlags_00000020", "UpdateFlags_00001000"},
        KindCase{".BDF", FileKind::ConfigRestore, "B8600_Config_Upload", "Configuration Restore", 1, true, "UpdateFlags_00000020", "UpdateFlags_00001000"},
        // Anything else, lower case included, is a boot image.
        KindCase{".bin", FileKind::BootImage, "BootImage", "Firmware", 7, true, "UpdateFlags_09800D80", "UpdateFlags_09800D80"},
        KindCase{".HEX", FileKind::BootImage, "BootImage", "Firmware", 7, true, "UpdateFlags_09800D80", "UpdateFlags_09800D80"},
        KindCase{"", FileKind::BootImage, "BootImage", "Firmware", 7, true, "UpdateFlags_09800D80", "UpdateFlags_09800D80"}));

// Each option is set alone on a fresh record, and the word must be exactly its bit; the options
// listed with 0 add nothing to the word.
TEST(BootImageFlags, EveryOptionHasItsBit) {
  struct Case {
    BootOption option;
    uint32_t bit;
  } cases[] = {{BootOption::M4, 0x00000100},  {BootOption::WEB, 0x01000000}, {BootOption::Full, 0},
               {BootOption::M0, 0x00000200},  {BootOption::RM4, 0x00000001}, {BootOption::RM0, 0x00000002},
               {BootOption::BLD, 0x08000000}, {BootOption::RWEB, 0x02000000}, {BootOption::CFG, 0x00000020},
               {BootOption::LOG, 0x00008000}, {BootOption::MAP, 0x00002000}, {BootOption::TAB, 0x00004000},
               {BootOption::ALE, 0x00000800}, {BootOption::AIC, 0x00000400}, {BootOption::ARF, 0x00800000},
               {BootOption::AAC, 0x00000080}, {BootOption::ALL, 0x80000000},
               {BootOption::FirmwareSaveM4, 0}, {BootOption::FirmwareSaveM0, 0},
               {BootOption::FirmwareSaveWEB, 0}, {BootOption::RestoreM4, 0},
               {BootOption::RestoreM0, 0}, {BootOption::RestoreWEB, 0}};
  // A new option without a row here stops the test from compiling.
  static_assert(sizeof cases / sizeof cases[0] == kBootOptionCount);
  for (const auto& k : cases) {
    B8500_Boot_Image r;
    r.Set(k.option, true);
    EXPECT_EQ(UpdateFlagsWord(r, false), k.bit) << OptionInfo(k.option).settingsKey;
  }
  // The seven boot-image options plus CFG: 09800D80 + 0x20 gives 09800DA0, and with the old CFG
  // bit 09800D80 + 0x1000 gives 09801D80.
  B8500_Boot_Image boot;
  for (BootOption o : {BootOption::M4, BootOption::WEB, BootOption::BLD, BootOption::ALE, BootOption::AIC,
                       BootOption::ARF, BootOption::AAC, BootOption::CFG})
    boot.Set(o, true);
  EXPECT_EQ(MakeUpdateFlagsName(boot, false), "UpdateFlags_09800DA0");
  EXPECT_EQ(MakeUpdateFlagsName(boot, true), "UpdateFlags_09801D80");
}

// With the override on, the section's keys choose the options and the name, but kind still follows
// the extension.
TEST(BootImageOverride, SectionDecidesWhateverTheKind) {
  TestFolder folder;
  IniStore settings(folder / "Torquelle.ini");
  settings.WriteBool(kOptionsSection, "override", true);
  // Every key at its default: M4, WEB and BLD.
  B8500_Boot_Image r = BuildBootImageRecord(".PMAP", settings);
  EXPECT_EQ(r.kind, FileKind::ProtocolMap);
  EXPECT_EQ(r.name, "BootImage");
  EXPECT_EQ(r.typeText, "Custom");
  EXPECT_EQ(r.optionCount, 3);
  EXPECT_TRUE(r.SoftReset);
  // The default keys give M4 0x100, WEB 0x01000000 and BLD 0x08000000, summing to 09000100.
  EXPECT_EQ(MakeUpdateFlagsName(r, false), "UpdateFlags_09000100");

  settings.WriteString(kOptionsSection, "binaryFile", "Special");
  settings.WriteBool(kOptionsSection, "ExecuteBootLoad_WEB", false);
  settings.WriteBool(kOptionsSection, "ExecuteBootLoad_CFG", true);
  settings.WriteBool(kOptionsSection, "ExecuteBootLoad_ALL", true);
  settings.WriteBool(kOptionsSection, "RestoreFirmware_WEB", true);
  settings.WriteBool(kOptionsSection, "SoftReset", false);
  r = BuildBootImageRecord(".BIN", settings);
  EXPECT_EQ(r.name, "Special");
  EXPECT_EQ(r.optionCount, 5);  // M4, BLD, CFG, ALL, Restore WEB
  EXPECT_FALSE(r.SoftReset);
  // M4 0x100, BLD 0x08000000, CFG 0x20 and ALL 0x80000000 sum to 88000120. Restore WEB has no bit,
  // so it counts as an option but adds nothing. With the old CFG bit the word is 88001100.
  EXPECT_EQ(MakeUpdateFlagsName(r, false), "UpdateFlags_88000120");
  EXPECT_EQ(MakeUpdateFlagsName(r, true), "UpdateFlags_88001100");

  // Without the override the rest of the section is not read.
  settings.WriteBool(kOptionsSection, "override", false);
  // The section still holds the edited keys, yet the .BIN record is back to its per-kind word
  // 09800D80.
  EXPECT_EQ(MakeUpdateFlagsName(BuildBootImageRecord(".BIN", settings), false), "UpdateFlags_09800D80");
}

TEST(BootImageMarkers, LocalFilesOnlyForTheirOptions) {
  TestFolder folder;
  NullFormHost host;
  TMainForm form(folder / "program", &host);
  // Each call gets its own subfolder, so the names it returns are only the markers written for
  // that record.
  auto markers = [&](const B8500_Boot_Image& r, const std::string& sub) {
    fs::create_directories(folder / sub);
    form.FWorkFolder = (folder / sub).string() + "/";
    form.CreateOptionMarkerFiles(r);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder / sub)) names.insert(e.path().filename().string());
    return names;
  };
  // A web image sets no options but asks for a soft reset, so SoftReset.exe is the only file.
  EXPECT_EQ(markers(form.BuildBootImageRecord(".WEBI"), "web"), std::set<std::string>{"SoftReset.exe"});
  EXPECT_EQ(markers(form.BuildBootImageRecord(".BIN"), "boot"),
            (std::set<std::string>{"ExecuteBootLoad.M4", "ExecuteBootLoad.WEB", "ExecuteBootLoad.BLD",
                                   "ExecuteBootLoad.ALE", "ExecuteBootLoad.AIC", "ExecuteBootLoad.ARF",
                                   "ExecuteBootLoad.AAC", "SoftReset.exe"}));
  // None of these options has a marker file; only SoftReset.exe appears for this record.
  B8500_Boot_Image none;
  for (BootOption o : {BootOption::Full, BootOption::M0, BootOption::RM4, BootOption::RM0, BootOption::RWEB,
                       BootOption::ALL, BootOption::FirmwareSaveM4, BootOption::FirmwareSaveM0,
                       BootOption::FirmwareSaveWEB, BootOption::RestoreM4, BootOption::RestoreM0,
                       BootOption::RestoreWEB})
    none.Set(o, true);
  EXPECT_EQ(markers(none, "none"), std::set<std::string>{"SoftReset.exe"});
  // With FOldBelow1236 set, the form's own MakeUpdateFlagsName gives the old CFG bit for a restore
  // file, as the free function does when passed true.
  form.FOldBelow1236 = true;
  EXPECT_EQ(form.MakeUpdateFlagsName(form.BuildBootImageRecord(".BRF")), "UpdateFlags_00001000");
}

}  // namespace
}  // namespace tq::test
