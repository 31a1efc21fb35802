// Every path that touches the instrument's configuration: a copy is made
// before anything is replaced, nothing is erased without it, it stays after
// every run that did not succeed, and the run's verdict tells what happened.
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "road_fixture.h"

namespace tq::test {
namespace {
namespace fs = std::filesystem;

const char* const kSuccess = "*** Successful flash ***";

class ConfigurationPaths : public FtpRoadTest {
 protected:
  fs::path WriteRestoreFile(const std::string& versionText) {
    return Tree().WriteFile("Site.brf", ConfigBytes(versionText));
  }
  void ExpectNothingErased() {
    const std::string trace = Trace();
    for (const char* change : {"CMD DELE", "CMD STOR", "ERASE "})
      EXPECT_EQ(trace.find(change), std::string::npos) << change << "\n" << trace;
  }
};

// A restore file of a version without a register library still replaces
// the instrument's configuration: its copy is made first and stays.
TEST_F(ConfigurationPaths, RestoreFileWithoutRegisterLibraryKeepsTheCopy) {
  StartInstrument(Runs("3.005", "3.005"));
  const RoadResult r = Run({"-m:8600", "-f:" + WriteRestoreFile("2.500").string()});
  EXPECT_EQ(r.exitCode, kFlashBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Downloading Current Configuration Restore file",
                                kSavedPrefix + LoggedAfter(r, kSavedPrefix),
                                "Upgrading Current Configuration Restore to firmware 3.005",
                                "Warning: Unable to upgrade configuration.",
                                "         Firmware version 2.500 is not supported.",
                                "Valid Configuration Restore File Uploaded", "Disconnected", kKeptLine,
                                "*** Flash failed. Error: Flashing Error"}))
      << r.log;
  const std::string trace = Trace();
  EXPECT_LT(trace.find("CMD RETR B8600_Config_Current.brf"), trace.find("CMD DELE")) << trace;
  ExpectKeptCopy(r, Tree().Folder());
}

// A restore file whose version cannot be read is refused before anything
// is sent.
TEST_F(ConfigurationPaths, RestoreFileOfUnreadableVersionIsRefused) {
  StartInstrument(Runs("3.005", "3.005"));
  const RoadResult r = Run({"-m:8600", "-f:" + WriteRestoreFile("abc").string()});
  EXPECT_EQ(r.exitCode, kFlashBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"*** ERROR: Invalid Configuration Restore File: Firmware version is not a number",
                                "*** Flash failed. Error: Flashing Error"}))
      << r.log;
  EXPECT_FALSE(Logged(r, "Connected: 127.0.0.1")) << r.log;
  ExpectNothingErased();
}

// The current configuration cannot be had: nothing on the instrument is
// erased or replaced, for a carry-over and for a restore file alike.
struct DownloadFault {
  const char* name;
  std::vector<std::string> faults;
  std::uintmax_t servedBytes;  // 0: the instrument's own small file
  bool restore;                // a restore file instead of a boot image
  std::vector<std::string> lines;
  const char* shortIdleMs = nullptr;  // the download's wait, when shorter than the instrument's pause
};

void PrintTo(const DownloadFault& c, std::ostream* os) { *os << c.name; }

class ConfigurationNotDownloaded : public ConfigurationPaths, public ::testing::WithParamInterface<DownloadFault> {};

TEST_P(ConfigurationNotDownloaded, NothingIsErased) {
  const DownloadFault& c = GetParam();
  StartInstrument(Runs("3.000", "3.000", c.faults));
  if (c.servedBytes != 0) fs::resize_file(Instrument().Config() / "B8600_Config_Current.brf", c.servedBytes);
  if (c.shortIdleMs) Tree().SetInstallation("FTP", "ShortIdleTimeoutMs", c.shortIdleMs);
  const fs::path flash = c.restore ? WriteRestoreFile("3.000") : WriteImage(3.005f);
  const RoadResult r = Run({"-m:8600", "-f:" + flash.string()});
  EXPECT_EQ(r.exitCode, kFlashBit | kCommunicationBit) << r.log;
  std::vector<std::string> lines = {"Downloading Current Configuration Restore file",
                                    "*** ERROR: Unable to download B8600_Config_Current.brf"};
  lines.insert(lines.end(), c.lines.begin(), c.lines.end());
  lines.insert(lines.end(), {"Disconnected", "*** Flash failed. Error: Flashing Error and Communication Error"});
  EXPECT_TRUE(LoggedInOrder(r, lines)) << r.log;
  EXPECT_TRUE(LoggedAfter(r, "*** ERROR: Unable to download /").find("B8600_Config_Current.brf") !=
              std::string::npos)
      << r.log;
  EXPECT_FALSE(Logged(r, "Checking for existing Firmware binary")) << r.log;
  ExpectNothingErased();
  EXPECT_EQ(SavedCopies(Tree().Folder()), std::vector<fs::path>{});
}

const std::string kAimed = std::string(sim::kFaultFilePrefix) + "B8600_Config_Current.brf";
const char* const kTooLarge = "*** ERROR: The instrument's configuration is larger than 16 MiB";

const DownloadFault kDownloadFaults[] = {
    {"Refused", {"refuse_download", kAimed}, 0, false, {}},
    {"Cut", {"cut_download", kAimed}, 0, false, {}},
    {"TooLarge", {}, 17u * 1024u * 1024u, false, {kTooLarge}},
    {"RefusedForARestoreFile", {"refuse_download", kAimed}, 0, true, {}},
    {"CutForARestoreFile", {"cut_download", kAimed}, 0, true, {}},
    {"TooLargeForARestoreFile", {}, 17u * 1024u * 1024u, true, {kTooLarge}},
    // The instrument pauses a second before each block.
    {"Stalled", {"slow_download"}, 0, false, {}, "300"},
};

INSTANTIATE_TEST_SUITE_P(Instrument, ConfigurationNotDownloaded, ::testing::ValuesIn(kDownloadFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// No carry-over was due, but Verify never reached the instrument again:
// the run failed, so the copy stays.
TEST_F(ConfigurationPaths, FailedVerifyKeepsTheCopy) {
  StartInstrument(Runs("3.005", "3.005", {"no_return"}));
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(3.005f).string()});
  EXPECT_EQ(r.exitCode, kVerifyBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Brenvik Resetting", "*** POSSIBLE ERROR: Unable to Connect to Brenvik.", kKeptLine,
                                "*** Flash failed. Error: Verification Error"}))
      << r.log;
  ExpectKeptCopy(r, Tree().Folder());
}

// An instrument without a "config" folder has no configuration to lose:
// the refused folder change is reported and the firmware still goes up on
// the same session.
TEST_F(ConfigurationPaths, MissingConfigurationFolderStillFlashes) {
  StartInstrument(Runs("3.000", "3.000"));
  fs::remove_all(Instrument().Config());
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(3.005f).string()});
  EXPECT_EQ(r.exitCode, kCommunicationBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"*** ERROR: Configuration Directory not found", "Checking for existing Firmware binary",
                                "Valid Firmware File Uploaded", "Valid Firmware Options Set", "Brenvik Resetting",
                                "M4 Firmware: 3.005"}))
      << r.log;
  EXPECT_FALSE(Logged(r, "*** ERROR: Directory not found")) << r.log;
  const std::string trace = Trace();
  EXPECT_EQ(Count(trace, "CMD USER"), 2u) << "the road's session and Verify's: " << trace;
  EXPECT_NE(trace.find("RECV bin/BootImage.bin"), std::string::npos) << trace;
}

// The instrument refuses the reset request, or comes back on the firmware
// it ran: the flash did not take.
TEST_F(ConfigurationPaths, RefusedResetIsAFailure) {
  StartInstrument(Runs("3.000", "3.005", {"deny_store", std::string(sim::kFaultFilePrefix) + "SoftReset.exe"}));
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(3.005f).string()});
  EXPECT_EQ(r.exitCode, kFlashBit | kCommunicationBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Valid Firmware Options Set", "*** ERROR: Unable to upload SoftReset.exe",
                                "Disconnected", kKeptLine}))
      << r.log;
  EXPECT_FALSE(Logged(r, "Brenvik Resetting")) << r.log;
  EXPECT_FALSE(Logged(r, "Waiting to verify version.")) << r.log;
  ExpectKeptCopy(r, Tree().Folder());
}

// The instrument refuses the marker that makes it take the restore file:
// the configuration never went in.
TEST_F(ConfigurationPaths, RefusedConfigurationMarkerKeepsTheCopy) {
  StartInstrument(Runs("3.005", "3.005", {"deny_store", std::string(sim::kFaultFilePrefix) + "ExecuteBootLoad.CFG"}));
  const RoadResult r = Run({"-m:8600", "-f:" + WriteRestoreFile("3.005").string()});
  EXPECT_EQ(r.exitCode, kFlashBit | kCommunicationBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Valid Configuration Restore File Uploaded",
                                "*** ERROR: Unable to upload ExecuteBootLoad.CFG", kKeptLine}))
      << r.log;
  EXPECT_FALSE(Logged(r, "*** Successful flash ***")) << r.log;
  ExpectKeptCopy(r, Tree().Folder());
}

TEST_F(ConfigurationPaths, OldFirmwareAfterTheResetIsAVerificationError) {
  StartInstrument(Runs("3.000", "3.005", {"keep_firmware"}));
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(3.005f).string()});
  EXPECT_EQ(r.exitCode, kVerifyBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Brenvik Resetting", "M4 Firmware: 3.000",
                                "*** ERROR: Verification Error - the instrument runs firmware 3.000, firmware 3.005 "
                                "was flashed",
                                kKeptLine, "*** Flash failed. Error: Verification Error"}))
      << r.log;
  ExpectKeptCopy(r, Tree().Folder());
}

// The data connection of the upload drops: the instrument's final reply is
// the one reported.
TEST_F(ConfigurationPaths, DroppedUploadIsToldByTheFinalReply) {
  StartInstrument(Runs("3.005", "3.005", {"drop_data"}));
  Tree().SetSetting("Debug", "ShowExtraDetails", "1");
  const fs::path image = Tree().WriteFile("B8600_flash.bin", BootImageBytes(3.005f) + std::string(256 * 1024, 'x'));
  const RoadResult r = Run({"-m:8600", "-f:" + image.string()});
  EXPECT_EQ(r.exitCode, kFlashBit | kCommunicationBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"*** ERROR: Unable to upload BootImage.bin",
                                "*** ERROR: 426 Connection closed; transfer aborted.",
                                "*** ERROR: Invalid Firmware File"}))
      << r.log;
}

}  // namespace
}  // namespace tq::test
