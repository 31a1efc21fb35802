// Whole flashes of the 8600 and the Dorvex Display from the command line.
#include <filesystem>
#include <fstream>

#include "road_fixture.h"

namespace tq::test {
namespace {

// The bool parameter picks the FTP mode: true writes Passive=1 to the settings and expects a PASV
// command in the trace, false writes 0 and expects PORT.
class FullFlash : public FtpRoadTest, public ::testing::WithParamInterface<bool> {};

// The instrument's configuration already has the image's version: nothing
// is carried over, the image and its options go up, in active and in
// passive mode.
TEST_P(FullFlash, ResetsAndVerifiesTheNewVersion) {
  Tree().SetSetting("FTP", "Passive", GetParam() ? "1" : "0");
  StartInstrument(Runs("3.000", "3.005"));
  const auto image = WriteImage(3.005f);
  const RoadResult r = Run({"-m:8600", "-f:" + image.string()});
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Connected: 127.0.0.1", "Downloading Current Configuration Restore file",
                                "Checking for existing Firmware binary", "Erasing existing Firmware binary",
                                "Uploading Firmware binary", "Valid Firmware File Uploaded", "Configuring Options",
                                "Valid Firmware Options Set", "Brenvik Resetting", "Disconnected",
                                "Waiting to verify version.", "Connected and retrieved SysInfo",
                                "M4 Firmware: 3.005", "Firmware flash complete - verify version above",
                                "*** Successful flash ***"}))
      << r.log;
  EXPECT_FALSE(Logged(r, "Upgrading Current Configuration Restore to firmware 3.005")) << r.log;
  const std::string trace = Trace();
  // Firmware 3.005 keeps the AAC option: seven markers, then the reset.
  for (const char* marker : {"ExecuteBootLoad.M4", "ExecuteBootLoad.WEB", "ExecuteBootLoad.BLD",
                             "ExecuteBootLoad.ALE", "ExecuteBootLoad.AIC", "ExecuteBootLoad.ARF",
                             "ExecuteBootLoad.AAC"})
    EXPECT_NE(trace.find(std::string("RECV bin/") + marker + " 1\n"), std::string::npos) << marker;
  // The trace records the stored path and a size; the image WriteImage writes here must arrive
  // whole at bin/BootImage.bin as 64.
  EXPECT_NE(trace.find("RECV bin/BootImage.bin 64\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("RESET 3.005"), std::string::npos) << trace;
  // With nothing carried over, the upload path for the configuration never appears in the trace,
  // neither as a store nor as any other command.
  EXPECT_EQ(trace.find("config/B8600_Config_Upload.brf"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("ExecuteBootLoad.CFG"), std::string::npos) << trace;
  // Only the first occurrences are compared: the last option marker, AAC, must be received before
  // SoftReset.exe.
  EXPECT_LT(trace.find("RECV bin/ExecuteBootLoad.AAC"), trace.find("RECV bin/SoftReset.exe"));
  EXPECT_EQ(trace.find("UpdateFlags_"), std::string::npos) << "never uploaded";
  EXPECT_NE(trace.find(GetParam() ? "CMD PASV" : "CMD PORT"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modes, FullFlash, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

// A whole flash whose results file cannot be written at its end: the
// flash's own lines stay as they were, the reason is added, and the job
// fails with the results file's bit alone.
struct LostResultsFile {
  // Printed by PrintTo and used as the instance's test name.
  const char* name;
  bool folderRemoved;  // else made read-only
};

void PrintTo(const LostResultsFile& c, std::ostream* os) { *os << c.name; }

class ResultsFileLost : public FtpRoadTest, public ::testing::WithParamInterface<LostResultsFile> {};

TEST_P(ResultsFileLost, TheFlashsLinesStayAndOnlyItsBitIsAdded) {
  namespace fs = std::filesystem;
  const LostResultsFile& c = GetParam();
  // Verify's reading is held until the test has acted: the flash is done,
  // its end not yet written.
  StartInstrument(Runs("3.000", "3.005", {"hold_download", std::string(sim::kFaultFilePrefix) + "SysInfo.txt"}));
  // The output file starts with a known line, so the read-only case can check that the file is
  // left byte for byte as it was.
  const fs::path out = Tree().WriteFile("logs/log.txt", "earlier log\r\n");
  RunExtras extras;
  extras.outputFile = out;
  // Set only for the read-only case, as in the other tests here that take write permission away
  // from a folder.
  extras.withoutDacOverride = !c.folderRemoved;
  bool acted = false;
  // Called repeatedly while the run goes on; acted makes it do its work only once, on the first
  // call after the trace shows Verify's SysInfo request.
  extras.whileRunning = [&](pid_t) {
    if (acted || Trace().find("CMD RETR SysInfo.txt") == std::string::npos) return;
    if (c.folderRemoved)
      fs::remove_all(out.parent_path());
    else
      fs::permissions(out.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    // Writing the release file lets the held SysInfo download go on, so the run reaches its end
    // only after the folder is gone or locked.
    std::ofstream(Instrument().Root() / "release").put('\n');
    acted = true;
  };
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(3.005f).string()}, extras);
  // The folder gets its write permission back before any check, so it can be removed afterwards
  // even if an expectation fails.
  if (!c.folderRemoved) fs::permissions(out.parent_path(), fs::perms::owner_all);
  EXPECT_TRUE(acted) << r.console;
  // 32 is the whole exit code: neither the flash bit nor the communication bit joins the results
  // file's bit.
  EXPECT_EQ(r.exitCode, 32) << r.console;
  EXPECT_NE(r.console.find("\nM4 Firmware: 3.005\n"), std::string::npos) << r.console;
  EXPECT_NE(r.console.find("\nFirmware flash complete - verify version above\n\n"
                           "Error: the results file could not be written: "),
            std::string::npos)
      << r.console;
  EXPECT_NE(r.console.find("\n*** Flash failed. Error: Results File Error\n"), std::string::npos) << r.console;
  // The results file failure is reported with a plain "Error:" line; no starred error line may
  // appear anywhere in the console.
  EXPECT_EQ(r.console.find("*** ERROR"), std::string::npos) << r.console;
  if (c.folderRemoved)
    EXPECT_FALSE(fs::exists(out.parent_path()));
  else
    EXPECT_EQ(ReadFileBytes(out), "earlier log\r\n");
  // The verify confirmed the new version, so no copy of the configuration is kept beside the flash
  // file.
  EXPECT_EQ(SavedCopies(Tree().Folder()), std::vector<fs::path>{}) << "the flash was confirmed";
  EXPECT_EQ(WorkFoldersLeft(), std::vector<fs::path>{});
}

// Two ways to lose the output file's folder: deleted outright, or left in place without write
// permission.
const LostResultsFile kLostResultsFiles[] = {{"FolderRemoved", true}, {"FolderReadOnly", false}};

INSTANTIATE_TEST_SUITE_P(AtTheEnd, ResultsFileLost, ::testing::ValuesIn(kLostResultsFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// Firmware below 2.000 drops the AAC option, so the flags the instrument
// confirms are those of six options.
TEST_F(FtpRoadTest, FirmwareBelowTwoDropsTheAacOption) {
  StartInstrument(Runs("1.900", "1.950"));
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(1.950f).string()});
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_TRUE(Logged(r, "Valid Firmware Options Set")) << r.log;
  // Below 2.000 the AAC marker is never sent, while the reset to 1.950 still happens.
  EXPECT_EQ(Trace().find("ExecuteBootLoad.AAC"), std::string::npos);
  EXPECT_NE(Trace().find("RESET 1.950"), std::string::npos);
}

TEST_F(FtpRoadTest, ResetWaitOutOfRangeIsKeptToItsRangeWithALogLine) {
  // A negative reset wait is out of range; the run must clamp it to 0 and log the warning between
  // the wait line and the verify connection.
  Tree().SetSetting("Default", "B8x00ResetTimeout", "-5");
  auto options = Runs("3.005", "3.005");
  // The simulated reset is kept to 0.02 seconds, so a clamped wait of 0 still finds the instrument
  // back when it reads SysInfo.
  options.resetSeconds = 0.02;
  StartInstrument(options);
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(3.005f).string()});
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Waiting to verify version.",
                                "Warning: stored setting B8x00ResetTimeout \"-5\" is outside 0 to 86400; using 0",
                                "Connected and retrieved SysInfo"}))
      << r.log;
}

TEST_F(FtpRoadTest, AnImageTheInstrumentAlreadyErasedIsNotDeleted) {
  // The instrument starts with a BootImage_Erased file, so the check finds the image already
  // erased and neither logs an erase nor sends DELE.
  StartInstrument(Runs("3.005", "3.005"), {"BootImage_Erased"});
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(3.005f).string()});
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_FALSE(Logged(r, "Erasing existing Firmware binary")) << r.log;
  EXPECT_EQ(Trace().find("CMD DELE"), std::string::npos) << Trace();
}

TEST_F(FtpRoadTest, NoWaitEndsAfterTheResetWithoutVerifying) {
  StartInstrument(Runs("3.005", "3.005"));
  // -n ends the run once the reset is requested: SysInfo.txt is never asked for.
  const RoadResult r = Run({"-m:8600", "-n", "-f:" + WriteImage(3.005f).string()});
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Brenvik Resetting", "Disconnected", "*** Successful flash ***"})) << r.log;
  EXPECT_FALSE(Logged(r, "Waiting to verify version.")) << r.log;
  EXPECT_EQ(Trace().find("SysInfo.txt"), std::string::npos);
}

struct EraseOnlyCase {
  const char* name;
  // true adds -n to the arguments; line is the result line the run must log after the erase.
  bool noWait;
  const char* line;
};

void PrintTo(const EraseOnlyCase& c, std::ostream* os) { *os << c.name; }

class EraseOnly : public FtpRoadTest, public ::testing::WithParamInterface<EraseOnlyCase> {};

// An erase-only run waits for the erase (or with -n only starts it) and
// stores nothing.
TEST_P(EraseOnly, ErasesAndStoresNothing) {
  // slow_erase keeps the erase going for several listings, so the waiting case can count its LIST
  // commands.
  StartInstrument(Runs("3.005", "3.005", {"slow_erase"}));
  std::vector<std::string> args = {"-m:8600", "-e:" + WriteImage(3.005f).string()};
  if (GetParam().noWait) args.push_back("-n");
  const RoadResult r = Run(args);
  EXPECT_EQ(r.exitCode, 0) << r.log;
  // The empty string matches the blank line logged between the erase line and its result.
  EXPECT_TRUE(LoggedInOrder(r, {"Erasing existing Firmware binary", "", GetParam().line, "Disconnected"})) << r.log;
  const std::string trace = Trace();
  EXPECT_NE(trace.find("ERASE bin/BootImage"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("CMD STOR"), std::string::npos) << trace;
  // Waiting means listing until the erase is done: ten steps of a slow erase.
  if (GetParam().noWait)
    EXPECT_EQ(trace.find("bin/BootImage_Erased"), std::string::npos);
  else
    EXPECT_GE(Count(trace, "CMD LIST"), 10u) << trace;
}

// Waits expects "Erase Successful" after the erase completes; NoWait with -n expects "Erase
// Started" and no BootImage_Erased in the trace.
INSTANTIATE_TEST_SUITE_P(Runs, EraseOnly,
                         ::testing::Values(EraseOnlyCase{"Waits", false, "Erase Successful"},
                                           EraseOnlyCase{"NoWait", true, "Erase Started"}),
                         [](const auto& info) { return info.param.name; });

// The display takes its image without any configuration step.
TEST_F(FtpRoadTest, DorvexDisplayFlashHasNoConfigurationStep) {
  auto display = Runs("1.100", "");
  // D100 is the model code the simulated display reports; the run selects the display by the -m
  // name "Dorvex Display".
  display.modelCode = "D100";
  StartInstrument(display);
  // The image is written under the display's own file name, DorvexMeterWS_1.BIN, at version 1.200,
  // which the verify must then read back.
  const RoadResult r = Run({"-m:Dorvex Display", "-f:" + WriteImage(1.200f, "DorvexMeterWS_1.BIN").string()});
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_FALSE(Logged(r, "Downloading Current Configuration Restore file")) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Valid Firmware File Uploaded", "Valid Firmware Options Set", "Brenvik Resetting",
                                "M4 Firmware: 1.200"}))
      << r.log;
  // No configuration file is fetched and no AAC marker is sent for the display.
  EXPECT_EQ(Trace().find("B8600_Config_Current.brf"), std::string::npos);
  EXPECT_EQ(Trace().find("ExecuteBootLoad.AAC"), std::string::npos);
}

// A web image goes up alone: no options, no reset, no verification.
TEST_F(FtpRoadTest, WebImageGoesUpWithoutOptionsOrReset) {
  // The instrument holds only WebImage.bin, so the run logs the web image check instead of the
  // firmware one.
  StartInstrument({}, {"WebImage.bin"});
  const RoadResult r = Run({"-m:8600", "-f:" + Tree().WriteFile("webimage.bin", "web pages").string()});
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Checking for existing Web Image binary", "Valid Web Image File Uploaded",
                                "Disconnected", "*** Successful flash ***"}))
      << r.log;
  EXPECT_FALSE(Logged(r, "Configuring Options")) << r.log;
  // The file's content "web pages" is 9 bytes, hence the size 9 in the trace line.
  EXPECT_NE(Trace().find("RECV bin/WebImage.bin 9"), std::string::npos) << Trace();
  EXPECT_EQ(Trace().find("SoftReset.exe"), std::string::npos);
}

// A restore file goes to "config" with the CFG marker as its only option.
TEST_F(FtpRoadTest, RestoreFileGoesToConfigWithItsMarker) {
  StartInstrument(Runs("3.005", "3.005"));
  // The restore file's version matches the instrument's 3.005, so it goes up as given, without an
  // upgrade step.
  const auto restore = Tree().WriteFile("Site.brf", ConfigBytes("3.005"));
  const RoadResult r = Run({"-m:8600", "-f:" + restore.string()});
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Checking for existing Configuration Restore binary",
                                "Valid Configuration Restore File Uploaded",
                                "Valid Configuration Restore Options Set", "Brenvik Resetting"}))
      << r.log;
  EXPECT_FALSE(Logged(r, "Configuring Options")) << r.log;
  const std::string trace = Trace();
  EXPECT_NE(trace.find("RECV config/B8600_Config_Upload.brf"), std::string::npos) << trace;
  // The CFG marker is received with the value 1, like the option markers of a firmware flash.
  EXPECT_NE(trace.find("RECV config/ExecuteBootLoad.CFG 1"), std::string::npos) << trace;
}

}  // namespace
}  // namespace tq::test
