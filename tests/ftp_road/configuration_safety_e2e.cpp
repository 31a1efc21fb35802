// The instrument's configuration is never lost: a copy is saved before
// anything on the instrument is erased and stays until the configuration
// is back, a run that did not put it back fails, and a Cancel stops every
// change of the instrument.
#include <csignal>
#include <filesystem>

#include "road_fixture.h"

namespace tq::test {
namespace {
namespace fs = std::filesystem;


class ConfigurationSafety : public FtpRoadTest {
 protected:
  // 2.100 to 2.300: the converted configuration goes up with the image.
  void StartCarryOverWithTheImage(std::vector<std::string> faults = {}) {
    StartInstrument(Runs("2.100", "2.100", std::move(faults)));
    AddRegisterLibrary(2100);
    AddRegisterLibrary(2300);
  }
  // 1.200 to 1.235: the configuration goes up in a second pass.
  void StartCarryOverInASecondPass(std::vector<std::string> faults = {}) {
    auto options = Runs("1.200", "1.200", std::move(faults));
    options.oldCfgBit = true;
    StartInstrument(options);
    AddRegisterLibrary(1200);
    AddRegisterLibrary(1235);
  }
  void ExpectNothingChangedAfterTheCancel(const std::string& trace) {
    EXPECT_EQ(trace.find("ERASE bin/BootImage"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("CMD STOR"), std::string::npos) << trace;
  }
};

struct UploadFault {
  const char* name;
  const char* fault;
  int exitCode;
};

void PrintTo(const UploadFault& c, std::ostream* os) { *os << c.name; }

class ConfigurationUploadFails : public ConfigurationSafety, public ::testing::WithParamInterface<UploadFault> {};

// The firmware goes up, its configuration does not: the run fails and the
// copy of the configuration stays beside the flash file.
TEST_P(ConfigurationUploadFails, RunFailsAndTheCopyStays) {
  const UploadFault& c = GetParam();
  StartCarryOverWithTheImage({c.fault, std::string(sim::kFaultFilePrefix) + "B8600_Config_Upload.brf"});
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(2.300f).string()});
  EXPECT_EQ(r.exitCode, c.exitCode) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {kSavedPrefix + LoggedAfter(r, kSavedPrefix),
                                "Erasing existing Uploaded Configuration Restore binary",
                                "Valid Firmware File Uploaded", "Uploading Configuration Restore binary",
                                "*** ERROR: Invalid Upgraded Configuration File", "***        Old Configuration may be lost",
                                "Disconnected", kKeptLine}))
      << r.log;
  EXPECT_EQ(Trace().find("RECV config/ExecuteBootLoad.CFG"), std::string::npos) << Trace();
  ExpectKeptCopy(r, Tree().Folder());
}

const UploadFault kUploadFaults[] = {
    {"Cut", "drop_data", kFlashBit | kCommunicationBit},
    {"AnsweredWith451", "negative_final_reply", kFlashBit | kCommunicationBit},
    {"Denied", "deny_store", kFlashBit | kCommunicationBit},
    {"NotValidated", "no_valid", kFlashBit},
};

INSTANTIATE_TEST_SUITE_P(Instrument, ConfigurationUploadFails, ::testing::ValuesIn(kUploadFaults),
                         [](const auto& info) { return info.param.name; });

// A carry-over that succeeds, validated and verified, leaves no copy and
// no working folder behind.
TEST_F(ConfigurationSafety, RestoredConfigurationLeavesNoCopy) {
  StartCarryOverWithTheImage();
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(2.300f).string()});
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {kSavedPrefix + LoggedAfter(r, kSavedPrefix), "Valid Upgraded Configuration File Uploaded",
                                "M4 Firmware: 2.300", "*** Successful flash ***"}))
      << r.log;
  EXPECT_EQ(SavedCopies(Tree().Folder()), std::vector<fs::path>{});
  EXPECT_FALSE(Logged(r, kKeptLine)) << r.log;
  EXPECT_EQ(WorkFoldersLeft(), std::vector<fs::path>{});
}

// An earlier saved copy of the same second is never overwritten.
TEST_F(ConfigurationSafety, ASavedCopyNeverReplacesAFile) {
  StartCarryOverWithTheImage({"deny_store", std::string(sim::kFaultFilePrefix) + "B8600_Config_Upload.brf"});
  const auto image = WriteImage(2.300f);
  const RoadResult first = Run({"-m:8600", "-f:" + image.string()});
  const RoadResult second = Run({"-m:8600", "-f:" + image.string()});
  const fs::path a = LoggedAfter(first, kSavedPrefix);
  const fs::path b = LoggedAfter(second, kSavedPrefix);
  ASSERT_FALSE(a.empty()) << first.log;
  ASSERT_FALSE(b.empty()) << second.log;
  EXPECT_NE(a, b);
  EXPECT_EQ(ReadFileBytes(a), Served());
  EXPECT_EQ(ReadFileBytes(b), Served());
}

// The second pass is refused: the firmware runs, the configuration is not
// back, so the run fails and the copy stays.
TEST_F(ConfigurationSafety, DeniedSecondPassFailsTheRun) {
  StartCarryOverInASecondPass({"deny_store", std::string(sim::kFaultFilePrefix) + "B8600_Config_Upload.brf"});
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(1.235f).string()});
  EXPECT_EQ(r.exitCode, kFlashBit | kCommunicationBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"M4 Firmware: 1.235", "Upload Old Configuration",
                                "*** ERROR: Unable to upload B8600_Config_Upload.brf", kKeptLine}))
      << r.log;
  ExpectKeptCopy(r, Tree().Folder());
}

// The second pass cannot enter "config": it says so, sends nothing, and
// the copy the first pass saved stays and is named.
TEST_F(ConfigurationSafety, SecondPassRefusedItsFolderNamesTheSavedCopy) {
  StartCarryOverInASecondPass({std::string(sim::kRefuseNthPrefix) + "CWD config@2"});
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(1.235f).string()});
  EXPECT_EQ(r.exitCode, kFlashBit | kCommunicationBit) << r.log;
  const std::string saved = LoggedAfter(r, kSavedPrefix);
  EXPECT_TRUE(LoggedInOrder(r, {"Upload Old Configuration", "*** ERROR: Configuration Directory not found",
                                "*** ERROR: Unable to upload the configuration: the configuration folder could not be "
                                "entered",
                                "***        The instrument's configuration stays saved at: " + saved, "Disconnected",
                                kKeptLine, "*** Flash failed. Error: Flashing Error and Communication Error"}))
      << r.log;
  EXPECT_FALSE(Logged(r, "*** ERROR: Unable to save the instrument's configuration")) << r.log;
  const std::string trace = Trace();
  const size_t verify = trace.find("CMD RETR SysInfo.txt", trace.find("CMD STOR SoftReset.exe"));
  ASSERT_NE(verify, std::string::npos) << trace;
  for (const char* change : {"CMD DELE", "CMD STOR"})
    EXPECT_EQ(trace.find(change, verify), std::string::npos) << change << "\n" << trace;
  ExpectKeptCopy(r, Tree().Folder());
}

// -n ends after the uploads: the second pass that was due never runs.
TEST_F(ConfigurationSafety, NoWaitWithASecondPassPendingFailsTheRun) {
  StartCarryOverInASecondPass();
  const RoadResult r = Run({"-m:8600", "-n", "-f:" + WriteImage(1.235f).string()});
  EXPECT_EQ(r.exitCode, kFlashBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"*** WARNING: Unable to upload Configuration File with Firmware.", "Brenvik Resetting",
                                "Disconnected", kKeptLine, "*** Flash failed. Error: Flashing Error"}))
      << r.log;
  EXPECT_EQ(Trace().find("RECV config/B8600_Config_Upload.brf"), std::string::npos) << Trace();
  ExpectKeptCopy(r, Tree().Folder());
}

// A carry-over that is due but cannot be converted fails the run.
TEST_F(ConfigurationSafety, MissingLibraryForTheOldVersionFailsTheRun) {
  StartInstrument(Runs("2.100", "2.100"));
  AddRegisterLibrary(2300);
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(2.300f).string()});
  EXPECT_EQ(r.exitCode, kFlashBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Warning: Unable to upgrade configuration.",
                                "         Firmware version 2.100 is not supported.", "M4 Firmware: 2.300", kKeptLine}))
      << r.log;
  ExpectKeptCopy(r, Tree().Folder());
}

// The flash file's folder takes no file: the copy goes to the user's data
// folder, and so does the converted configuration left for a manual upload.
TEST_F(ConfigurationSafety, ReadOnlyFlashFolderKeepsTheCopiesInTheDataFolder) {
  StartCarryOverInASecondPass({"no_return"});
  const fs::path image = Tree().WriteFile("readonly/B8600_flash.bin", BootImageBytes(1.235f));
  fs::permissions(image.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  RunExtras extras;
  extras.withoutDacOverride = true;
  const RoadResult r = Run({"-m:8600", "-f:" + image.string()}, extras);
  fs::permissions(image.parent_path(), fs::perms::owner_all);
  EXPECT_EQ(r.exitCode, kVerifyBit | kFlashBit) << r.log;
  const fs::path upload = LoggedAfter(r, "Please check IP Address and then manually attempt to upload configuration file at: \n");
  EXPECT_EQ(upload, FallbackFolder() / "B8600_Config_Upload_1235.brf") << r.log;
  EXPECT_TRUE(fs::exists(upload));
  ExpectKeptCopy(r, FallbackFolder());
  EXPECT_EQ(fs::status(FallbackFolder()).permissions(), fs::perms::owner_all);
  EXPECT_EQ(SavedCopies(image.parent_path()), std::vector<fs::path>{}) << "nothing beside the image";
  EXPECT_FALSE(fs::exists(image.parent_path() / "B8600_Config_Upload_1235.brf"));
}

// The converted configuration left for a manual upload goes into a new
// file; an earlier one of that name stays as it was.
TEST_F(ConfigurationSafety, LeftConfigurationNeverReplacesAnEarlierOne) {
  StartCarryOverInASecondPass({"no_return"});
  const fs::path earlier = Tree().WriteFile("B8600_Config_Upload_1235.brf", "an earlier site's configuration");
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(1.235f).string()});
  EXPECT_EQ(r.exitCode, kVerifyBit | kFlashBit) << r.log;
  const fs::path upload = LoggedAfter(r, "Please check IP Address and then manually attempt to upload configuration file at: \n");
  EXPECT_EQ(upload, Tree().Folder() / "B8600_Config_Upload_1235_2.brf") << r.log;
  EXPECT_EQ(ReadFileBytes(earlier), "an earlier site's configuration");
  const std::string left = ReadFileBytes(upload);
  ASSERT_GT(left.size(), 34u);
  EXPECT_EQ(left.substr(29, 5), "1.235");
}

// A stop while a download is under way, at each place the road downloads:
// one stop ends the run as cancelled, a second one before the first is
// acted on ends it at once. Either way the working folder goes with the
// partly downloaded file in it, and a copy already saved stays and is named.
struct DownloadStop {
  const char* name;
  enum { TheConfiguration, VerifysReading, TheSecondPass } download;
  bool hard;
};

void PrintTo(const DownloadStop& c, std::ostream* os) { *os << c.name; }

class StoppedDownload : public ConfigurationSafety, public ::testing::WithParamInterface<DownloadStop> {
 protected:
  // The download of this file into a working folder is under way, the
  // nth of that file the instrument was asked for.
  bool DownloadUnderWay(const std::string& file, size_t nth) const {
    if (Count(Trace(), "CMD RETR " + file) != nth) return false;
    std::error_code ec;
    for (const fs::path& folder : WorkFoldersLeft())
      if (fs::exists(folder / (file + ".part"), ec)) return true;
    return false;
  }
};

TEST_P(StoppedDownload, WorkingFolderGoesAndTheCopyStays) {
  const DownloadStop& c = GetParam();
  const std::string configuration = "B8600_Config_Current.brf";
  const std::string aimedAtConfiguration = std::string(sim::kFaultFilePrefix) + configuration;
  float image = 2.300f;
  std::string file = configuration;
  size_t nth = 1;
  switch (c.download) {
    case DownloadStop::TheConfiguration:
      StartCarryOverWithTheImage({"stall_download", aimedAtConfiguration});
      break;
    case DownloadStop::VerifysReading:
      file = "SysInfo.txt";
      StartCarryOverWithTheImage({"stall_download_after_reset", std::string(sim::kFaultFilePrefix) + file});
      break;
    case DownloadStop::TheSecondPass:
      StartCarryOverInASecondPass({"stall_download_after_reset", aimedAtConfiguration});
      image = 1.235f;
      nth = 2;
      break;
  }
  Tree().SetInstallation("FTP", "IdleTimeoutMs", "5000");
  Tree().SetInstallation("FTP", "ShortIdleTimeoutMs", "5000");
  RunExtras extras;
  bool stopped = false;
  extras.whileRunning = [&](pid_t pid) {
    if (stopped || !DownloadUnderWay(file, nth)) return;
    // Two different signals are never merged into one, and both are taken
    // before the run looks at its cancel state again.
    ::kill(pid, SIGTERM);
    if (c.hard) ::kill(pid, SIGINT);
    stopped = true;
  };
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(image).string()}, extras);
  EXPECT_TRUE(stopped) << r.log;
  // A cut download may add its own failure to the cancel's.
  EXPECT_TRUE(r.exitCode & kFlashBit) << r.log;
  const bool saved = c.download != DownloadStop::TheConfiguration;
  EXPECT_TRUE(LoggedInOrder(r, saved ? std::vector<std::string>{"*** Process Cancelled", kKeptLine}
                                     : std::vector<std::string>{"*** Process Cancelled"}))
      << r.log;
  EXPECT_NE(LoggedAfter(r, "*** Flash failed. Error: "), "") << r.log;
  if (saved) {
    ExpectKeptCopy(r, Tree().Folder());
  } else {
    EXPECT_EQ(SavedCopies(Tree().Folder()), std::vector<fs::path>{});
    EXPECT_FALSE(Logged(r, kKeptLine)) << r.log;
  }
  EXPECT_EQ(WorkFoldersLeft(), std::vector<fs::path>{});
}

const DownloadStop kDownloadStops[] = {
    {"ConfigurationCancelled", DownloadStop::TheConfiguration, false},
    {"ConfigurationHardStop", DownloadStop::TheConfiguration, true},
    {"VerifysReadingCancelled", DownloadStop::VerifysReading, false},
    {"VerifysReadingHardStop", DownloadStop::VerifysReading, true},
    {"SecondPassCancelled", DownloadStop::TheSecondPass, false},
    {"SecondPassHardStop", DownloadStop::TheSecondPass, true},
};

INSTANTIATE_TEST_SUITE_P(Stops, StoppedDownload, ::testing::ValuesIn(kDownloadStops),
                         [](const auto& info) { return std::string(info.param.name); });

// No copy can be written anywhere: nothing on the instrument is touched.
TEST_F(ConfigurationSafety, UnsavableConfigurationStopsBeforeAnythingIsErased) {
  StartCarryOverWithTheImage();
  const fs::path image = Tree().WriteFile("readonly/B8600_flash.bin", BootImageBytes(2.300f));
  fs::permissions(image.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  RunExtras extras;
  extras.withoutDacOverride = true;
  extras.dataHome = Tree().WriteFile("not-a-folder", "x") / "data";
  const RoadResult r = Run({"-m:8600", "-f:" + image.string()}, extras);
  fs::permissions(image.parent_path(), fs::perms::owner_all);
  EXPECT_EQ(r.exitCode, kFlashBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Downloading Current Configuration Restore file",
                                "*** ERROR: Unable to save the instrument's configuration", "Disconnected"}))
      << r.log;
  const std::string trace = Trace();
  EXPECT_EQ(trace.find("CMD DELE"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("CMD STOR"), std::string::npos) << trace;
}

// A Cancel stops the road where it is: the cancel lines, bit 2, and
// nothing more that changes the instrument.
TEST_F(ConfigurationSafety, CancelDuringTheConfigurationEraseChangesNothingMore) {
  StartCarryOverWithTheImage({"stuck_erase"});
  RunExtras extras;
  extras.signalOnTrace = "ERASE config/B8600_Config_Upload";
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(2.300f).string()}, extras);
  EXPECT_TRUE(r.exitCode & kFlashBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Erasing existing Uploaded Configuration Restore binary", "*** Process Cancelled",
                                "\tFirmware may not be properly loaded and device may not run", "\tReload firmware again",
                                "Disconnected", kKeptLine}))
      << r.log;
  ExpectNothingChangedAfterTheCancel(Trace());
  ExpectKeptCopy(r, Tree().Folder());
}

TEST_F(ConfigurationSafety, CancelDuringTheConfigurationDownloadChangesNothing) {
  StartCarryOverWithTheImage({"slow_download"});
  RunExtras extras;
  extras.signal = SIGINT;
  extras.signalOnTrace = "CMD RETR B8600_Config_Current.brf";
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(2.300f).string()}, extras);
  EXPECT_TRUE(r.exitCode & kFlashBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Downloading Current Configuration Restore file", "*** Process Cancelled", "Disconnected"}))
      << r.log;
  EXPECT_LT(r.afterSignal, std::chrono::seconds(2)) << r.log;
  const std::string trace = Trace();
  EXPECT_EQ(trace.find("CMD DELE"), std::string::npos) << trace;
  ExpectNothingChangedAfterTheCancel(trace);
  EXPECT_EQ(SavedCopies(Tree().Folder()), std::vector<fs::path>{}) << "nothing was erased";
}

// A Cancel after the automatic Verify, or inside the second pass, stops the
// second pass before it sends anything: the configuration stays off the
// instrument and its copy stays.
struct SecondPassCancel {
  const char* name;
  const char* after;  // the signal goes once the console shows this line
  int signal;
};

void PrintTo(const SecondPassCancel& c, std::ostream* os) { *os << c.name; }

class SecondPassCancelled : public ConfigurationSafety, public ::testing::WithParamInterface<SecondPassCancel> {};

TEST_P(SecondPassCancelled, NothingMoreIsSent) {
  const SecondPassCancel& c = GetParam();
  // The second pass's download is still going whenever the signal comes,
  // so the cancel is seen before any change, however late it is sent.
  StartCarryOverInASecondPass(
      {"stall_download_after_reset", std::string(sim::kFaultFilePrefix) + "B8600_Config_Current.brf"});
  Tree().SetInstallation("FTP", "IdleTimeoutMs", "5000");
  Tree().SetInstallation("FTP", "ShortIdleTimeoutMs", "5000");
  RunExtras extras;
  extras.signal = c.signal;
  extras.signalWhen = [&c](const std::string& out) { return out.find(c.after) != std::string::npos; };
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(1.235f).string()}, extras);
  EXPECT_EQ(r.exitCode, kFlashBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"M4 Firmware: 1.235", c.after, "*** Process Cancelled", kKeptLine,
                                "*** Flash failed. Error: Flashing Error"}))
      << r.log;
  const std::string trace = Trace();
  // The Verify's reading, the first after the reset request.
  const size_t verify = trace.find("CMD RETR SysInfo.txt", trace.find("CMD STOR SoftReset.exe"));
  ASSERT_NE(verify, std::string::npos) << trace;
  for (const char* change : {"CMD DELE", "CMD STOR"})
    EXPECT_EQ(trace.find(change, verify), std::string::npos) << change << "\n" << trace;
  EXPECT_EQ(trace.find("RECV config/B8600_Config_Upload.brf"), std::string::npos) << trace;
  ExpectKeptCopy(r, Tree().Folder());
}

const SecondPassCancel kSecondPassCancels[] = {
    {"AfterTheVerify", "Firmware flash complete - verify version above", SIGTERM},
    {"InsideTheSecondPass", "Upload Old Configuration", SIGINT},
};

INSTANTIATE_TEST_SUITE_P(Signals, SecondPassCancelled, ::testing::ValuesIn(kSecondPassCancels),
                         [](const auto& info) { return std::string(info.param.name); });

// A server that never greets: SIGINT ends the run at once.
TEST_F(ConfigurationSafety, SignalDuringTheConnectEndsTheRunAtOnce) {
  StartInstrument(Runs("2.100", "2.100", {"no_greeting"}));
  Tree().SetInstallation("FTP", "IdleTimeoutMs", "60000");
  RunExtras extras;
  extras.signal = SIGINT;
  extras.signalOnTrace = "SILENT accepted a connection";
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(2.300f).string()}, extras);
  EXPECT_EQ(r.exitCode, kFlashBit) << r.log;
  EXPECT_LT(r.afterSignal, std::chrono::seconds(2)) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Attempting to connect to: 127.0.0.1", "*** Process Cancelled",
                                "\tFirmware may not be properly loaded and device may not run", "\tReload firmware again",
                                "*** Flash failed. Error: Flashing Error"}))
      << r.log;
  EXPECT_FALSE(Logged(r, "*** ERROR: Unable to Connect. Please verify proper IP Address and security.")) << r.log;
}

// The instrument's reply, not a text the FTP layer kept from an earlier
// step, decides the access-level hint.
TEST_F(ConfigurationSafety, DeniedUploadShowsTheInstrumentsReply) {
  StartInstrument(Runs("3.005", "3.005", {"deny_store"}));
  Tree().SetSetting("Debug", "ShowExtraDetails", "1");
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(3.005f).string()});
  EXPECT_TRUE(LoggedInOrder(r, {"*** ERROR: Unable to upload BootImage.bin", "*** ERROR: Insufficient Access Level",
                                "           - Login as a different user or remove configuration lock",
                                "*** ERROR: 550 Access is denied"}))
      << r.log;
}

}  // namespace
}  // namespace tq::test
