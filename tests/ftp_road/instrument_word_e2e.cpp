// A run succeeds, and the copy of the instrument's configuration goes,
// only on the instrument's own word: each marker stored in its own folder
// and accepted, the update flags listing every option asked, the instrument
// back after its reset, the version read back the one flashed and a
// configuration sent for the firmware it runs. A refused step is never
// passed over.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "road_fixture.h"

namespace tq::test {
namespace {
namespace fs = std::filesystem;

const char* const kSuccess = "*** Successful flash ***";
const char* const kNotConfirmed = "*** ERROR: The instrument did not confirm: ";

std::string Refuse(const std::string& command, int nth) {
  return std::string(sim::kRefuseNthPrefix) + command + "@" + std::to_string(nth);
}
// The signal is still waiting for the process to take it.
bool SignalPending(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const unsigned long long bit = 1ull << (signal - 1);
  for (std::string line; std::getline(status, line);)
    if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0)
      if (std::stoull(line.substr(7), nullptr, 16) & bit) return true;
  return false;
}

// The program's main thread sleeps in a timed wait.
bool Sleeping(pid_t pid) {
  std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
  std::string where;
  std::getline(wchan, where);
  return where.find("nanosleep") != std::string::npos;
}

std::string Aimed(const std::string& file) { return std::string(sim::kFaultFilePrefix) + file; }

class InstrumentWord : public FtpRoadTest {
 protected:
  // 2.100 to 2.300: the converted configuration goes up with the image.
  void StartCarryOver(std::vector<std::string> faults) {
    StartInstrument(Runs("2.100", "2.100", std::move(faults)));
    AddRegisterLibrary(2100);
    AddRegisterLibrary(2300);
  }
  fs::path WriteRestoreFile(const std::string& versionText) {
    return Tree().WriteFile("Site.brf", ConfigBytes(versionText));
  }
  // The configuration marker was never stored outside "config".
  void ExpectNoMisplacedMarker() {
    const std::string trace = Trace();
    EXPECT_EQ(trace.find("IGNORED"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("CMD STOR ExecuteBootLoad.CFG"), std::string::npos) << trace;
  }
};

// 1. The folder change before the configuration's marker is refused once:
// the marker goes nowhere, the instrument lacks the option, the copy stays.
TEST_F(InstrumentWord, RefusedFolderBeforeTheCarriedConfigurationsMarker) {
  StartCarryOver({Refuse("CWD config", 3)});
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(2.300f).string()});
  EXPECT_EQ(r.exitCode, kFlashBit | kCommunicationBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Valid Upgraded Configuration File Uploaded", "Configuring Options",
                                "*** ERROR: Directory not found",
                                "*** WARNING: Invalid Firmware Options - May need to reflash", "Brenvik Resetting",
                                "M4 Firmware: 2.300",
                                std::string(kNotConfirmed) +
                                    "marker ExecuteBootLoad.CFG stored in config; options UpdateFlags_09800DA0",
                                kKeptLine, "*** Flash failed. Error: Flashing Error and Communication Error"}))
      << r.log;
  ExpectNoMisplacedMarker();
  ExpectKeptCopy(r, Tree().Folder());
}

// The folder change before the carried configuration itself: it goes
// nowhere else, and the run fails with the copy kept.
TEST_F(InstrumentWord, RefusedFolderBeforeTheCarriedConfiguration) {
  StartCarryOver({Refuse("CWD config", 2)});
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(2.300f).string()});
  EXPECT_EQ(r.exitCode, kFlashBit | kCommunicationBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Valid Firmware File Uploaded", "Uploading Configuration Restore binary",
                                "*** ERROR: Directory not found", "*** ERROR: Invalid Upgraded Configuration File",
                                "***        Old Configuration may be lost", kKeptLine}))
      << r.log;
  const std::string trace = Trace();
  EXPECT_EQ(trace.find("CMD STOR B8600_Config_Upload.brf"), std::string::npos) << trace;
  ExpectNoMisplacedMarker();
  ExpectKeptCopy(r, Tree().Folder());
}

// The way back into "bin" after the configuration's marker is refused: no
// reset request goes anywhere else, and the run fails with the copy kept.
TEST_F(InstrumentWord, RefusedWayBackIntoBinStopsBeforeTheReset) {
  StartCarryOver({Refuse("CWD bin", 3)});
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(2.300f).string()});
  EXPECT_EQ(r.exitCode, kFlashBit | kCommunicationBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Configuring Options", "*** ERROR: Directory not found", "Disconnected", kKeptLine}))
      << r.log;
  EXPECT_FALSE(Logged(r, "Brenvik Resetting")) << r.log;
  EXPECT_EQ(Trace().find("SoftReset.exe"), std::string::npos) << Trace();
  ExpectKeptCopy(r, Tree().Folder());
}

// 2. The same refusal on a restore file's marker.
TEST_F(InstrumentWord, RefusedFolderBeforeTheRestoreFilesMarker) {
  StartInstrument(Runs("3.005", "3.005", {Refuse("CWD config", 3)}));
  const RoadResult r = Run({"-m:8600", "-f:" + WriteRestoreFile("3.005").string()});
  EXPECT_EQ(r.exitCode, kFlashBit | kCommunicationBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Valid Configuration Restore File Uploaded", "*** ERROR: Directory not found",
                                "*** WARNING: Invalid Configuration Restore Options - May need to reflash",
                                std::string(kNotConfirmed) +
                                    "marker ExecuteBootLoad.CFG stored in config; options UpdateFlags_00000020",
                                kKeptLine}))
      << r.log;
  ExpectNoMisplacedMarker();
  ExpectKeptCopy(r, Tree().Folder());
}

// 3. A restore file whose "config" cannot be entered for the download:
// nothing is deleted or stored, and no copy was needed.
TEST_F(InstrumentWord, RestoreFileStopsWhenItsFolderIsRefusedForTheDownload) {
  StartInstrument(Runs("3.005", "3.005", {Refuse("CWD config", 1)}));
  const RoadResult r = Run({"-m:8600", "-f:" + WriteRestoreFile("3.000").string()});
  EXPECT_EQ(r.exitCode, kFlashBit | kCommunicationBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"*** ERROR: Configuration Directory not found",
                                "*** ERROR: Unable to save the instrument's configuration", "Disconnected",
                                "*** Flash failed. Error: Flashing Error and Communication Error"}))
      << r.log;
  const std::string trace = Trace();
  for (const char* change : {"CMD DELE", "CMD STOR"}) EXPECT_EQ(trace.find(change), std::string::npos) << trace;
  EXPECT_EQ(SavedCopies(Tree().Folder()), std::vector<fs::path>{});
  EXPECT_FALSE(Logged(r, kSuccess)) << r.log;
}

// 4. SysInfo.txt refused once: the header's version is said to stand in,
// and the end check finds the configuration not of the firmware running.
TEST_F(InstrumentWord, UnreadFirmwareBeforeARestoreIsSaidAndChecked) {
  StartInstrument(Runs("3.005", "3.000", {Refuse("RETR SysInfo.txt", 1)}));
  const RoadResult r = Run({"-m:8600", "-f:" + WriteRestoreFile("3.000").string()});
  EXPECT_EQ(r.exitCode, kFlashBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(
      r, {"Warning: The instrument's firmware could not be read; its configuration's version 3.000 is taken",
          "Valid Configuration Restore File Uploaded", "Valid Configuration Restore Options Set",
          "M4 Firmware: 3.005",
          std::string(kNotConfirmed) + "a configuration of its firmware 3.005 (3.000 was sent)", kKeptLine}))
      << r.log;
  const std::string trace = Trace();
  EXPECT_NE(trace.find("REFUSED RETR SysInfo.txt (this time)"), std::string::npos) << trace;
  EXPECT_NE(trace.find("RECV config/ExecuteBootLoad.CFG"), std::string::npos) << trace;
  ExpectKeptCopy(r, Tree().Folder());
}

// 5. Back on its old firmware with no readable labels: the version was
// not read, which is a verification error.
TEST_F(InstrumentWord, UnreadableVersionAfterTheResetIsAVerificationError) {
  StartInstrument(Runs("3.000", "3.005", {"keep_firmware", "garbled_sysinfo"}));
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(3.005f).string()});
  EXPECT_EQ(r.exitCode, kVerifyBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Brenvik Resetting", "Firmware flash complete - verify version above",
                                "*** ERROR: Verification Error - the firmware version could not be read, firmware "
                                "3.005 was flashed",
                                kKeptLine, "*** Flash failed. Error: Verification Error"}))
      << r.log;
  EXPECT_NE(Trace().find("RESET 3.000"), std::string::npos) << Trace();
  ExpectKeptCopy(r, Tree().Folder());
}

// 6. A refused option marker other than the configuration's fails the run.
TEST_F(InstrumentWord, RefusedWebMarkerFailsThe8600Run) {
  StartInstrument(Runs("3.000", "3.005", {"deny_store", Aimed("ExecuteBootLoad.WEB")}));
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(3.005f).string()});
  EXPECT_EQ(r.exitCode, kFlashBit | kCommunicationBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Configuring Options", "*** ERROR: Unable to upload ExecuteBootLoad.WEB",
                                "*** WARNING: Invalid Firmware Options - May need to reflash",
                                std::string(kNotConfirmed) +
                                    "marker ExecuteBootLoad.WEB stored in bin; options UpdateFlags_09800D80",
                                kKeptLine}))
      << r.log;
  EXPECT_NE(Trace().find("FLAGS 08800D80"), std::string::npos) << Trace();
  ExpectKeptCopy(r, Tree().Folder());
}

TEST_F(InstrumentWord, RefusedFirmwareMarkerFailsTheDisplayRun) {
  StartInstrument(Runs("1.100", "", {"deny_store", Aimed("ExecuteBootLoad.M4"), "keep_firmware"}));
  const fs::path image = Tree().WriteFile("DorvexMeterWS_2.BIN", BootImageBytes(1.200f));
  const RoadResult r = Run({"-m:Dorvex Display", "-f:" + image.string()});
  EXPECT_EQ(r.exitCode, kFlashBit | kCommunicationBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"*** ERROR: Unable to upload ExecuteBootLoad.M4",
                                "*** WARNING: Invalid Firmware Options - May need to reflash", "M4 Firmware: 1.100",
                                std::string(kNotConfirmed) +
                                    "marker ExecuteBootLoad.M4 stored in bin; options UpdateFlags_09800D00",
                                "*** Flash failed. Error: Flashing Error and Communication Error"}))
      << r.log;
  EXPECT_FALSE(Logged(r, kSuccess)) << r.log;
  EXPECT_NE(Trace().find("FLAGS 09800C00"), std::string::npos) << Trace();
  EXPECT_NE(Trace().find("RESET 1.100"), std::string::npos) << Trace();
  EXPECT_EQ(SavedCopies(Tree().Folder()), std::vector<fs::path>{}) << "no configuration step";
}

// 7. The archive's restore file never replaces a file of the user's.
TEST_F(InstrumentWord, ArchiveConversionTakesAFreeName) {
  StartInstrument(Runs("1.235", "1.235"));
  AddRegisterLibrary(1235);
  const std::string users(179435, 'u');
  const fs::path own = Tree().WriteFile("Arch.brf", users);
  const fs::path archive = Tree().WriteFile("Arch.BDF", ConfigBytes("1.235"));
  const RoadResult r = Run({"-m:8600", "-f:" + archive.string()});
  EXPECT_EQ(r.exitCode, 0) << r.log;
  const fs::path converted = Tree().Folder() / "Arch_2.brf";
  EXPECT_TRUE(LoggedInOrder(r, {"Converting File: Arch.BDF to Configuration (*.BRF) Format",
                                "Successful Conversion to Configuration (*.BRF) Format",
                                "Restore file written at: " + converted.string(),
                                "Valid Configuration Restore File Uploaded", kSuccess}))
      << r.log;
  EXPECT_EQ(ReadFileBytes(own), users);
  EXPECT_EQ(ReadFileBytes(converted).substr(29, 5), "1.235");
  EXPECT_EQ(ReadFileBytes(Instrument().Config() / "B8600_Config_Upload.brf"), ReadFileBytes(converted));
  EXPECT_NE(Trace().find("RECV config/ExecuteBootLoad.CFG"), std::string::npos) << Trace();
  EXPECT_EQ(SavedCopies(Tree().Folder()), std::vector<fs::path>{}) << "restored and confirmed";
}

// 8. "421" to the reset request, or the session gone with it: the
// instrument is restarting; the reset wait and Verify decide.
class RestartingInstrument : public InstrumentWord, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(RestartingInstrument, ResetRequestAnsweredByTheRestart) {
  StartCarryOver(GetParam());
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(2.300f).string()});
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Valid Upgraded Configuration File Uploaded", "Valid Firmware Options Set",
                                "Brenvik Resetting", "Disconnected", "Waiting to verify version.",
                                "M4 Firmware: 2.300", kSuccess}))
      << r.log;
  EXPECT_FALSE(Logged(r, "*** ERROR: Unable to upload SoftReset.exe")) << r.log;
  EXPECT_NE(Trace().find("RESET 2.300"), std::string::npos) << Trace();
  EXPECT_EQ(SavedCopies(Tree().Folder()), std::vector<fs::path>{});
  EXPECT_FALSE(Logged(r, kKeptLine)) << r.log;
}

INSTANTIATE_TEST_SUITE_P(Replies, RestartingInstrument,
                         ::testing::Values(std::vector<std::string>{"reset_421"},
                                           std::vector<std::string>{"close_after_data", Aimed("SoftReset.exe")}),
                         [](const auto& info) { return info.index == 0 ? "Answered421" : "SessionClosed"; });

// 9. Erase only replaces no configuration: it needs no copy and erases
// even when the configuration cannot be had.
TEST_F(InstrumentWord, EraseOnlyErasesWithoutTheConfiguration) {
  StartInstrument(Runs("3.000", "3.000", {"refuse_download", Aimed("B8600_Config_Current.brf")}));
  const RoadResult r = Run({"-m:8600", "-e:" + WriteImage(3.005f).string()});
  EXPECT_EQ(r.exitCode, kCommunicationBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"*** ERROR: Unable to download B8600_Config_Current.brf",
                                "Erasing existing Firmware binary", "Erase Successful", "Disconnected"}))
      << r.log;
  const std::string trace = Trace();
  EXPECT_NE(trace.find("ERASE bin/BootImage"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("CMD STOR"), std::string::npos) << trace;
  EXPECT_FALSE(Logged(r, kKeptLine)) << r.log;
}

TEST_F(InstrumentWord, EraseOnlyOfARestoreFileKeepsNoCopy) {
  StartInstrument(Runs("3.005", "3.005"));
  const RoadResult r = Run({"-m:8600", "-e:" + WriteRestoreFile("3.005").string()});
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Erasing existing Configuration Restore binary", "Erase Successful", "Disconnected"}))
      << r.log;
  const std::string trace = Trace();
  EXPECT_NE(trace.find("ERASE config/B8600_Config_Upload"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("CMD STOR"), std::string::npos) << trace;
  EXPECT_FALSE(Logged(r, kKeptLine)) << r.log;
  EXPECT_FALSE(Logged(r, kSavedPrefix + LoggedAfter(r, kSavedPrefix))) << r.log;
  EXPECT_EQ(SavedCopies(Tree().Folder()), std::vector<fs::path>{});
}

// 10. A second signal while the image is erased ends the run at once, with
// the kept copy named and the working folder gone.
TEST_F(InstrumentWord, HardStopNamesTheCopyAndClearsTheWorkingFolder) {
  StartInstrument(Runs("3.000", "3.005", {"stuck_erase"}));
  // The erase wait sleeps long between listings, so both signals come while
  // the run is inside one call.
  Tree().SetInstallation("FTP", "ErasePollMs", "20000");
  RunExtras extras;
  int sent = 0;
  extras.whileRunning = [this, &sent](pid_t pid) {
    // The first stop goes while the run sleeps between two listings, so it
    // is not taken before the second comes.
    if (sent == 0 && Trace().find("ERASE bin/BootImage") != std::string::npos && Sleeping(pid)) {
      ::kill(pid, SIGTERM);
      sent = 1;
    } else if (sent == 1 && !SignalPending(pid, SIGTERM)) {
      // Two pending stops would be one: the second goes once the first
      // has been taken.
      ::kill(pid, SIGTERM);
      sent = 2;
    }
  };
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(3.005f).string()}, extras);
  EXPECT_EQ(r.exitCode, kFlashBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Erasing existing Firmware binary", "*** Process Cancelled", kKeptLine,
                                "*** Flash failed. Error: Flashing Error"}))
      << r.log;
  ExpectKeptCopy(r, Tree().Folder());
  EXPECT_EQ(WorkFoldersLeft(), std::vector<fs::path>{});
}

}  // namespace
}  // namespace tq::test
