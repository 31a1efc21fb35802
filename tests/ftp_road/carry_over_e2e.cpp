// The instrument's configuration carried over to new firmware, and the
// second pass that uploads it once the new firmware runs.
#include <algorithm>
#include <filesystem>

#include "road_fixture.h"

namespace tq::test {
namespace {
namespace fs = std::filesystem;

const char* const kUpgradeWarning = "Warning: Unable to upgrade configuration.";

struct NotCarriedCase {
  const char* name;
  const char* configVersion;       // of the instrument's configuration
  std::vector<std::string> lines;  // in this order
  bool downloaded;
  int exitCode;  // a carry-over that was due and did not happen fails the run
};

void PrintTo(const NotCarriedCase& c, std::ostream* os) { *os << c.name; }

class ConfigurationNotCarried : public FtpRoadTest, public ::testing::WithParamInterface<NotCarriedCase> {};

// The configuration stays where it is; the firmware goes up all the same.
TEST_P(ConfigurationNotCarried, FlashGoesOnWithoutIt) {
  const NotCarriedCase& c = GetParam();
  StartInstrument(Runs("3.000", c.configVersion));
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(3.005f).string()});
  EXPECT_EQ(r.exitCode, c.exitCode) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, c.lines)) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Valid Firmware File Uploaded", "Valid Firmware Options Set", "M4 Firmware: 3.005"}))
      << r.log;
  EXPECT_EQ(Logged(r, "Downloading Current Configuration Restore file"), c.downloaded) << r.log;
  // The saved copy stays only when the configuration did not come along.
  EXPECT_EQ(SavedCopies(Tree().Folder()).size(), c.exitCode == 0 ? 0u : 1u) << r.log;
  const std::string trace = Trace();
  EXPECT_EQ(trace.find("ERASE config/B8600_Config_Upload"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("RECV config/"), std::string::npos) << trace;
}

const NotCarriedCase kNotCarried[] = {
    {"SameVersion", "3.005", {"Checking for existing Firmware binary"}, true, 0},
    {"NewerOnTheInstrument", "3.100", {"Checking for existing Firmware binary"}, true, 0},
    {"NoLibraryForTheOldVersion",
     "2.500",
     {"Upgrading Current Configuration Restore to firmware 3.005", kUpgradeWarning,
      "         Firmware version 2.500 is not supported."},
     true,
     kFlashBit},
    {"HeaderWithoutAVersion",
     "",
     {"Warning: Unable to upgrade configuration due to: Firmware version is not a number",
      "         Newer version of Torquelle may be required."},
     true,
     kFlashBit},
};

INSTANTIATE_TEST_SUITE_P(Paths, ConfigurationNotCarried, ::testing::ValuesIn(kNotCarried),
                         [](const auto& info) { return info.param.name; });

// A configuration the instrument does not offer is reported, and the
// firmware still goes up.
// Without a copy of the configuration nothing is erased.
TEST_F(FtpRoadTest, MissingCurrentConfigurationStopsBeforeAnythingIsErased) {
  StartInstrument(Runs("3.000", "3.000"));
  fs::remove(Instrument().Config() / "B8600_Config_Current.brf");
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(3.005f).string()});
  EXPECT_EQ(r.exitCode, kFlashBit | kCommunicationBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Downloading Current Configuration Restore file",
                                "*** ERROR: Unable to download B8600_Config_Current.brf", "Disconnected"}))
      << r.log;
  EXPECT_FALSE(Logged(r, "Upgrading Current Configuration Restore to firmware 3.005")) << r.log;
  for (const char* change : {"CMD DELE", "CMD STOR"}) EXPECT_EQ(Trace().find(change), std::string::npos) << Trace();
}

TEST_F(FtpRoadTest, UpgradeConfigOffDownloadsNothing) {
  StartInstrument(Runs("3.000", "3.000"));
  Tree().SetSetting("Default", "B8x00UpgradeConfig", "0");
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(3.005f).string()});
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_FALSE(Logged(r, "Downloading Current Configuration Restore file")) << r.log;
  EXPECT_EQ(Trace().find("B8600_Config_Current.brf"), std::string::npos) << Trace();
}

// The delivered converter refuses (or cannot convert the instrument's
// file): its text is logged and the configuration stays.
TEST_F(FtpRoadTest, RefusedConversionLeavesTheConfiguration) {
  StartInstrument(Runs("3.000", "3.000"));
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(3.005f).string()});
  EXPECT_EQ(r.exitCode, kFlashBit) << "the configuration did not come along: " << r.log;
  EXPECT_TRUE(Logged(r, "Upgrading Current Configuration Restore to firmware 3.005")) << r.log;
  const std::string prefix = "\nWarning: Unable to upgrade configuration due to: ";
  const size_t at = r.log.find(prefix);
  ASSERT_NE(at, std::string::npos) << r.log;
  EXPECT_NE(r.log.find('\n', at + prefix.size()), at + prefix.size()) << "the library's text follows";
  EXPECT_TRUE(Logged(r, "         Newer version of Torquelle may be required.")) << r.log;
  EXPECT_EQ(Trace().find("RECV config/"), std::string::npos) << Trace();
}

// A conversion that goes with the image: the earlier upload is erased, the
// converted file goes to "config" and the CFG option follows.
TEST_F(FtpRoadTest, ConvertedConfigurationGoesWithTheImage) {
  StartInstrument(Runs("2.100", "2.100"));
  AddRegisterLibrary(2100);
  AddRegisterLibrary(2300);
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(2.300f).string()});
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Upgrading Current Configuration Restore to firmware 2.300",
                                "Erasing existing Uploaded Configuration Restore binary",
                                "Valid Firmware File Uploaded", "Uploading Configuration Restore binary",
                                "Valid Upgraded Configuration File Uploaded", "Configuring Options",
                                "Valid Firmware Options Set", "Brenvik Resetting", "M4 Firmware: 2.300"}))
      << r.log;
  const std::string trace = Trace();
  EXPECT_LT(trace.find("ERASE config/B8600_Config_Upload"), trace.find("RECV bin/BootImage.bin"));
  EXPECT_LT(trace.find("RECV config/B8600_Config_Upload.brf"), trace.find("RECV config/ExecuteBootLoad.CFG"));
  EXPECT_LT(trace.find("RECV config/ExecuteBootLoad.CFG"), trace.find("RECV bin/SoftReset.exe"));
  const std::string uploaded = ReadFileBytes(Instrument().Config() / "B8600_Config_Upload.brf");
  ASSERT_GT(uploaded.size(), 34u);
  EXPECT_EQ(uploaded.substr(29, 5), "2.300");
}

// The end of a run clears the working folder, unless the configuration
// files are to be kept.
TEST_F(FtpRoadTest, EndOfRunKeepsTheConfigurationFilesOnlyWhenAsked) {
  StartInstrument(Runs("2.100", "2.100"));
  AddRegisterLibrary(2100);
  AddRegisterLibrary(2300);
  const auto image = WriteImage(2.300f);
  for (const bool preserve : {false, true}) {
    SCOPED_TRACE(preserve ? "preserved" : "cleared");
    Tree().SetSetting("Debug", "PreserveConfigFiles", preserve ? "1" : "0");
    fs::remove_all(TempFolder());
    const RoadResult r = Run({"-m:8600", "-f:" + image.string()});
    EXPECT_EQ(r.exitCode, 0) << r.log;
    std::vector<std::string> left;
    for (const auto& work : fs::directory_iterator(TempFolder()))
      for (const auto& file : fs::directory_iterator(work.path())) left.push_back(file.path().filename().string());
    std::sort(left.begin(), left.end());
    const std::vector<std::string> expected =
        preserve ? std::vector<std::string>{"B8600_Config_Current.brf", "B8600_Config_Upload.brf"}
                 : std::vector<std::string>{};
    EXPECT_EQ(left, expected);
  }
}

// Firmware below 1236 cannot take its configuration with the image: it goes
// up as a restore file in a second run once the firmware runs.
TEST_F(FtpRoadTest, SecondPassUploadsTheConfigurationAfterTheFirmware) {
  auto options = Runs("1.200", "1.200");
  options.oldCfgBit = true;
  StartInstrument(options);
  AddRegisterLibrary(1200);
  AddRegisterLibrary(1235);
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(1.235f).string()});
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_TRUE(LoggedInOrder(
      r, {"Upgrading Current Configuration Restore to firmware 1.235", "Valid Firmware File Uploaded",
          "*** WARNING: Unable to upload Configuration File with Firmware.",
          "***          Will attempt upload after firmware install.",
          "***          Please manually verify when process is complete.", "Valid Firmware Options Set",
          "M4 Firmware: 1.235", "Upload Old Configuration", "Checking for existing Configuration Restore binary",
          "Valid Configuration Restore File Uploaded", "Valid Configuration Restore Options Set",
          "Brenvik Resetting", "*** Successful flash ***"}))
      << r.log;
  const std::string trace = Trace();
  const size_t firstReset = trace.find("RESET 1.235");
  ASSERT_NE(firstReset, std::string::npos) << trace;
  EXPECT_GT(trace.find("RECV config/B8600_Config_Upload.brf"), firstReset);
  EXPECT_GT(trace.find("RECV config/ExecuteBootLoad.CFG"), firstReset);
  EXPECT_EQ(Count(trace, "RESET "), 2u) << trace;
  EXPECT_FALSE(fs::exists(Tree().Folder() / "B8600_Config_Upload_1235.brf"));
}

// Both verifications fail: the converted configuration is left beside the
// flash file for a manual upload, and no second pass runs.
TEST_F(FtpRoadTest, FailedVerificationsLeaveTheConfigurationBesideTheImage) {
  StartInstrument(Runs("1.200", "1.200", {"no_return"}));
  AddRegisterLibrary(1200);
  AddRegisterLibrary(1235);
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(1.235f).string()});
  EXPECT_EQ(r.exitCode, kVerifyBit | kFlashBit) << "no second pass ran: " << r.log;
  const fs::path copy = Tree().Folder() / "B8600_Config_Upload_1235.brf";
  EXPECT_TRUE(LoggedInOrder(r, {"*** POSSIBLE ERROR: Unable to Connect to Brenvik.", "Verification Failed - Trying Again",
                                "*** POSSIBLE ERROR: Unable to Connect to Brenvik.",
                                "*** VERIFICATION WARNING: Unabled to upload old configuration",
                                "Please check IP Address and then manually attempt to upload configuration file at: ",
                                copy.string()}))
      << r.log;
  EXPECT_FALSE(Logged(r, "Upload Old Configuration")) << r.log;
  const std::string saved = ReadFileBytes(copy);
  ASSERT_GT(saved.size(), 34u);
  EXPECT_EQ(saved.substr(29, 5), "1.235");
}

}  // namespace
}  // namespace tq::test

namespace tq::test {
namespace {

// An archive file is converted into a restore file beside it, which then
// goes up as any restore file.
TEST_F(FtpRoadTest, ArchiveIsConvertedAndGoesUpAsARestoreFile) {
  StartInstrument(Runs("1.235", "1.235"));
  AddRegisterLibrary(1235);
  const auto archive = Tree().WriteFile("Site.BDF", ConfigBytes("1.235"));
  const RoadResult r = Run({"-m:8600", "-f:" + archive.string()});
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Converting File: Site.BDF to Configuration (*.BRF) Format",
                                "Successful Conversion to Configuration (*.BRF) Format", "Connected: 127.0.0.1",
                                "Valid Configuration Restore File Uploaded"}))
      << r.log;
  EXPECT_TRUE(fs::exists(Tree().Folder() / "Site.brf"));
  EXPECT_NE(Trace().find("RECV config/B8600_Config_Upload.brf"), std::string::npos) << Trace();
}

// An archive that cannot be converted ends the run before it connects.
TEST_F(FtpRoadTest, ArchiveThatCannotBeConvertedSendsNothing) {
  StartInstrument(Runs("1.235", "1.235"));
  const auto archive = Tree().WriteFile("Site.BDF", ConfigBytes("1.240"));
  const RoadResult r = Run({"-m:8600", "-f:" + archive.string()});
  EXPECT_EQ(r.exitCode, kFlashBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Converting File: Site.BDF to Configuration (*.BRF) Format",
                                "Error: File: B8x00_FR1240.so - Does not exist"}))
      << r.log;
  EXPECT_EQ(Trace().find("CMD USER"), std::string::npos) << Trace();
}

}  // namespace
}  // namespace tq::test
