// How a batch run of the real executable ends when the adapter holds a call:
// the output file checked before the run and written at its end, and a
// second stop signal that ends the run at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <thread>

#include "program_runner.h"
#include "usb_fixture.h"

using namespace tq::test;
namespace fs = std::filesystem;

namespace {

constexpr size_t kFlashSize = 64 * 1024;
constexpr size_t kPartSize = 4096;
constexpr auto kStateWait = std::chrono::seconds(20);

const std::string kCancelLines =
    "*** Process Cancelled\n\tFirmware may not be properly loaded and device may not run\n"
    "\tReload firmware again\n";

// Whether the signal still waits to be taken by the process.
bool Pending(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0)
      if ((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1) return true;
  return false;
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class UsbBatchEnd : public ::testing::Test {
 protected:
  UsbBatchEnd() : tree_(std::string("usb-end-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()) {
    tree_.SetInstallation("USB", "AdapterLibrary", TQ_USB_ADAPTER_SIM);
    first_ = WriteHexSet(tree_, "B7200_X", 3, kPartSize);
    options_.timeout = std::chrono::seconds(30);
    options_.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    options_.whileRunning = [this](pid_t pid) { pid_ = pid; };
  }
  // The named call is held until the release file exists.
  void Hold(const std::string& call) {
    options_.env["TQ_USB_ADAPTER_SCENARIO"] =
        WriteScenario(tree_, kFlashSize, "[Holds]\r\n" + call + "=" + Release().string()).string();
  }
  fs::path Release() const { return tree_.Folder() / "release"; }
  bool Held() const { return fs::exists(Release().string() + ".held"); }
  // Runs the flash while `meanwhile` acts on the held call from another
  // thread, once the call is under way.
  ProgramResult Flash(const std::vector<std::string>& extra, const std::function<void(pid_t)>& meanwhile) {
    std::thread actor([&] {
      if (WaitFor([&] { return pid_ != 0 && Held(); }, kStateWait)) meanwhile(pid_);
      else std::ofstream(Release()).put('\n');
    });
    std::vector<std::string> args = {"-m:7200", "-f:" + first_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = RunProgram(tree_.Program(), args, options_);
    actor.join();
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(Held());
    return r;
  }

  InstallTree tree_;
  fs::path first_;
  ProgramOptions options_;
  std::atomic<pid_t> pid_{0};
};

TEST_F(UsbBatchEnd, AnOutputFileThatCannotBeWrittenIsRefusedBeforeTheAdapterIsCalled) {
  options_.env["TQ_USB_ADAPTER_SCENARIO"] = WriteScenario(tree_, kFlashSize).string();
  const std::string out = (tree_.Folder() / "missing" / "log.txt").string();
  const auto r = RunProgram(tree_.Program(), {"-m:7200", "-f:" + first_.string(), "-o:" + out}, options_);
  EXPECT_EQ(r.exitCode, 2) << r.out;
  EXPECT_EQ(r.out, "Error: Invalid value for option o: " + out + "\n\n*** Flash failed. Error: Flashing Error\n");
  EXPECT_FALSE(fs::exists(tree_.Folder() / "adapter_trace.txt"));
}

TEST_F(UsbBatchEnd, TheOutputFileIsReplacedAtTheEndAndALostOneFailsTheRun) {
  struct Case {
    const char* name;
    bool folderRemoved;  // while the run waits for the adapter
    int exitCode;
    const char* summary;
  };
  // A lost file fails the job with its own reason and bit; the flash's own
  // lines stay as they were.
  for (const Case c : {Case{"kept", false, 0, "\n*** Successful flash ***\n"},
                       Case{"lost", true, 32, "\n*** Flash failed. Error: Results File Error\n"}}) {
    SCOPED_TRACE(c.name);
    fs::remove(Release());
    fs::remove(Release().string() + ".held");
    Hold("AdapterEraseFlash");
    const fs::path out = tree_.WriteFile("logs/log.txt", "earlier log\r\n");
    std::string duringRun;
    const auto r = Flash({"-o:" + out.string()}, [&](pid_t) {
      duringRun = ReadFileBytes(out);
      if (c.folderRemoved) fs::remove_all(out.parent_path());
      std::ofstream(Release()).put('\n');
    });
    EXPECT_EQ(duringRun, "earlier log\r\n");
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_NE(r.out.find("\nSuccessfully Flashed Brenvik\n"), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with(c.summary)) << r.out;
    if (c.folderRemoved) {
      EXPECT_NE(r.err.find("Error: Unable to write the output file " + out.string()), std::string::npos) << r.err;
      EXPECT_NE(r.out.find("\nSuccessfully Flashed Brenvik\nError: the results file could not be written: "),
                std::string::npos)
          << r.out;
      EXPECT_FALSE(fs::exists(out.parent_path()));
    } else {
      EXPECT_EQ(r.err, "");
      const std::string saved = ReadFileBytes(out);
      EXPECT_TRUE(saved.starts_with("Erasing Old Firmware...\r\nErased Firmware\r\n")) << saved;
      EXPECT_TRUE(saved.ends_with("\r\nSuccessfully Flashed Brenvik\r\n\r\n*** Successful flash ***\r\n")) << saved;
    }
  }
}

TEST_F(UsbBatchEnd, ASecondStopDuringAHeldCallEndsTheRunAtOnceWithItsSummary) {
  // The release never comes: only the second stop can end the run.
  for (const auto& stops : {std::pair{SIGTERM, SIGTERM}, std::pair{SIGINT, SIGINT}, std::pair{SIGINT, SIGTERM}}) {
    SCOPED_TRACE(stops.first);
    SCOPED_TRACE(stops.second);
    fs::remove(Release().string() + ".held");
    Hold("AdapterGetSerialNumber");
    const fs::path out = tree_.Folder() / "log.txt";
    fs::remove(out);
    bool firstTaken = false;
    const auto r = Flash({"-o:" + out.string()}, [&](pid_t pid) {
      ::kill(pid, stops.first);
      // Two signals of one kind sent together may arrive as one.
      firstTaken = WaitFor([&] { return !Pending(pid, stops.first); }, kStateWait);
      ::kill(pid, stops.second);
    });
    EXPECT_TRUE(firstTaken);
    EXPECT_EQ(r.killedBy, 0);
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    // The console has the progress dots besides; the file has the lines only.
    const std::string log = "Erasing Old Firmware...\nErased Firmware\nConnecting to Brenvik...\n" + kCancelLines +
                            "\n*** Flash failed. Error: Flashing Error\n";
    EXPECT_TRUE(r.out.ends_with("Connecting to Brenvik...\n" + kCancelLines +
                                "\n*** Flash failed. Error: Flashing Error\n"))
        << r.out;
    EXPECT_EQ(ReadFileBytes(out), WithCrLf(log));
  }
}

TEST_F(UsbBatchEnd, AHardStopThatCannotWriteTheOutputFileSaysSoInItsBits) {
  Hold("AdapterGetSerialNumber");
  const fs::path out = tree_.WriteFile("logs/log.txt", "earlier log\r\n");
  const auto r = Flash({"-o:" + out.string()}, [&](pid_t pid) {
    fs::remove_all(out.parent_path());
    ::kill(pid, SIGTERM);
    WaitFor([&] { return !Pending(pid, SIGTERM); }, kStateWait);
    ::kill(pid, SIGINT);
  });
  EXPECT_EQ(r.killedBy, 0);
  EXPECT_EQ(r.exitCode, 2 | 32) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with("\n*** Flash failed. Error: Flashing Error and Results File Error\n")) << r.out;
  EXPECT_NE(r.err.find("Error: Unable to write the output file " + out.string()), std::string::npos) << r.err;
}

}  // namespace
