// Verify from the command line: the real executable against the loopback
// instrument, in active and passive mode.
#include <gtest/gtest.h>

#include "ftp_instrument_launcher.h"
#include "ftp_test_folder.h"
#include "install_tree.h"
#include "program_runner.h"

namespace tq::test {
namespace {
using sim::FtpInstrument;
using sim::FtpInstrumentOptions;

// The rule printed above and below the system information block: 34 equals signs.
const std::string kRule(34, '=');

class VerifyCommandLine : public ::testing::TestWithParam<bool> {
 protected:
  // Sets both idle waits to 2000 ms and the passive setting from the parameter, and writes a
  // 16-byte zero image. It then runs the program with model, address, port, password and verify
  // arguments, plus any extra ones.
  ProgramResult RunVerify(FtpInstrument& inst, InstallTree& tree, const std::vector<std::string>& extra = {}) {
    tree.SetInstallation("FTP", "IdleTimeoutMs", "2000");
    tree.SetInstallation("FTP", "ShortIdleTimeoutMs", "2000");
    tree.SetSetting("FTP", "Passive", GetParam() ? "1" : "0");
    const auto image = tree.WriteFile("B8600_3_005.bin", std::string(16, '\0'));
    std::vector<std::string> args = {"-m:8600", "-i:127.0.0.1", "-s:" + std::to_string(inst.Port()),
                                      "-p:pw", "-v:" + image.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    ProgramOptions opts;
    // No display variables reach the program and the offscreen platform is requested, so it runs
    // without a screen. TMPDIR points at a folder inside the tree, so the run's working folder can
    // be checked afterwards.
    opts.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    std::filesystem::create_directories(tree.Folder() / "tmp");
    opts.env = {{"QT_QPA_PLATFORM", "offscreen"}, {"TMPDIR", (tree.Folder() / "tmp").string()}};
    opts.timeout = std::chrono::seconds(40);
    auto r = RunProgram(tree.Program(), args, opts);
    // A run that hits the 40 s limit fails the test, but its result is still returned to the
    // caller.
    EXPECT_FALSE(r.timedOut);
    return r;
  }
  TestFolder folder_;
};

TEST_P(VerifyCommandLine, ShowsTheSystemInformationBetweenTwoRules) {
  FtpInstrument inst(folder_ / "instrument");
  ASSERT_TRUE(inst.Running());
  InstallTree tree("ftp-verify-ok");
  const auto r = RunVerify(inst, tree);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // The block is a header with the address, a rule and a blank line, then the instrument's system
  // information, then a closing rule.
  const std::string block = "System Information - 127.0.0.1\n" + kRule + "\n\n" +
                            "Brenvik 8600 System Information\nModel CodeID: 8600\nM4 Firmware: 3.005\n"
                            "M0 Firmware: 1.020\nWeb Image: 2.110\n" + kRule + "\n";
  EXPECT_NE(r.out.find(block), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Connected and retrieved SysInfo"), std::string::npos) << r.out;
  // The mode's own data command must appear in the instrument trace.
  EXPECT_NE(inst.Trace().find(GetParam() ? "CMD PASV" : "CMD PORT"), std::string::npos);
  // The password must not show in the instrument's trace as a PASS line.
  EXPECT_EQ(inst.Trace().find("PASS pw"), std::string::npos);
  // The working folder of the run goes with it.
  EXPECT_TRUE(std::filesystem::is_empty(tree.Folder() / "tmp"));
}

TEST_P(VerifyCommandLine, RefusedConnectionGivesTheLinesAndExitBit) {
  FtpInstrument inst(folder_ / "instrument", {.faults = {"refuse_login"}});
  ASSERT_TRUE(inst.Running());
  InstallTree tree("ftp-verify-refused");
  const auto r = RunVerify(inst, tree);
  // A refused login ends with exit code 1, and each of the four lines below must appear as a line
  // of its own.
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  for (const char* line : {"Attempting to connect to: 127.0.0.1",
                           "Error: Unable to connect to device. Please verify connection parameters.",
                           "*** ERROR: Unable to Connect to Brenvik.",
                           "Please check IP Address, User Name/Password, FTP Port and click verify."})
    EXPECT_NE(r.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << r.out;
  // The password text never appears anywhere in the output.
  EXPECT_EQ(r.out.find("pw"), std::string::npos);
}

TEST_P(VerifyCommandLine, MissingSystemInformationIsACommunicationError) {
  FtpInstrument inst(folder_ / "instrument");
  ASSERT_TRUE(inst.Running());
  std::filesystem::remove(inst.Bin() / "SysInfo.txt");
  InstallTree tree("ftp-verify-nosysinfo");
  const auto r = RunVerify(inst, tree);
  // Exit code 17 is bit 1 together with bit 16.
  EXPECT_EQ(r.exitCode, 1 | 16) << r.out << r.err;
  EXPECT_NE(r.out.find("*** ERROR: Firmware version not found\n"), std::string::npos) << r.out;
}

TEST_P(VerifyCommandLine, NoWorkingFolderMeansNoDownloadIntoTheCurrentFolder) {
  FtpInstrument inst(folder_ / "instrument");
  ASSERT_TRUE(inst.Running());
  InstallTree tree("ftp-verify-noworkfolder");
  tree.SetSetting("FTP", "Passive", GetParam() ? "1" : "0");
  const auto image = tree.WriteFile("B8600_3_005.bin", std::string(16, '\0'));
  const auto cwd = folder_ / "cwd";
  std::filesystem::create_directories(cwd);
  ProgramOptions opts;
  // QT_QPA_PLATFORM is removed too, and TMPDIR names a path below /dev/null, which cannot be a
  // folder, so no working folder can be made. The run starts in cwd to show nothing is fetched
  // there instead.
  opts.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  opts.env = {{"TMPDIR", "/dev/null/nowhere"}};
  opts.workingDir = cwd;
  opts.timeout = std::chrono::seconds(40);
  const auto r = RunProgram(tree.Program(),
                            {"-m:8600", "-i:127.0.0.1", "-s:" + std::to_string(inst.Port()), "-p:pw",
                             "-v:" + image.string()},
                            opts);
  EXPECT_NE(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("*** ERROR: Unable to create the working folder"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(cwd / "SysInfo.txt"));
}

// The box a window would show is logged; the run fails under the Verify bit
// alone.
TEST(VerifyCommandLineBoxes, BoxesAreLoggedUnderTheVerificationBit) {
  InstallTree tree("ftp-verify-boxes");
  const auto image = tree.WriteFile("B8600_3_005.bin", std::string(16, '\0'));
  struct Case {
    std::vector<std::string> args;
    const char* line;
  };
  const Case cases[] = {
      {{"-m:8600", "-i:0.0.0.0", "-v:" + image.string()},
       "Invalid IP Address\nPlease enter a valid address.\n"},
      {{"-m:8600", "-i:127.0.0.1", "-v:" + (tree.Folder() / "missing.bin").string()},
       "File Does not exist. Please select\nan existing file and try again.\n"},
  };
  for (const auto& c : cases) {
    ProgramOptions opts;
    opts.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    opts.timeout = std::chrono::seconds(30);
    const auto r = RunProgram(tree.Program(), c.args, opts);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, VerifyCommandLine, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

}  // namespace
}  // namespace tq::test
