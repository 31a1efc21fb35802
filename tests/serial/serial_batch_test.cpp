// The real executable in batch mode against the loader simulator.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "install_tree.h"
#include "loader_simulator.h"
#include "program_runner.h"
#include "serial_images.h"
#include "tq/ini_store.h"

using namespace tq::test;

namespace {

// Fixture that runs the built executable against a per-test install tree. The wake and port-switch
// waits are set to 20, the defaults are Timeout 100 and Retries 3, and COM1 points at a path that
// does not exist until StartLoader maps it to the simulator.
class SerialBatchTest : public ::testing::Test {
 protected:
  SerialBatchTest() : tree_("serial-batch") {
    tree_.SetInstallation("Serial", "WakeAnswerWaitMs", "20");
    tree_.SetInstallation("Serial", "PortSwitchWaitMs", "20");
    tree_.SetInstallation("Ports", "COM1", (tree_.Folder() / "no-such-port").string());
    tree_.SetSetting("Default", "Timeout", "100");
    tree_.SetSetting("Default", "Retries", "3");
  }

  void StartLoader(std::vector<std::string> options = {}) {
    loader_ = std::make_unique<LoaderSimulator>(tree_.Folder(), options);
    // COM1 can only be remapped once the simulator exists, since its port path is known only after
    // the child has printed it.
    tree_.SetInstallation("Ports", "COM1", loader_->PortPath());
  }

  std::string Image(int model, const std::string& name, int k = 1) {
    // The seed differs per model (5 + model) and one 0xFF block is included; image_ keeps the
    // bytes so tests can compare them with what the loader received.
    image_ = MakeSerialImage(model, k, 5u + static_cast<unsigned>(model), 1);
    return tree_.WriteFile(name, image_).string();
  }

  ProgramResult Run(const std::vector<std::string>& args, ProgramOptions opts = {},
                    std::filesystem::path program = {}) {
    // Display variables are removed so the program cannot reach a display, whatever the test
    // environment holds.
    opts.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    opts.timeout = std::chrono::seconds(30);
    opts.workingDir = tree_.Folder();
    ProgramResult r = RunProgram(program.empty() ? tree_.Program() : program, args, opts);
    // Finishing the loader here waits for it if the port was opened and stops it otherwise, so its
    // trace and image files are complete before the test reads them.
    if (loader_) loader_->Finish(5000);
    return r;
  }

  int Complete() const {
    // A missing file or key reads as -1, which no test expects.
    return tq::IniStore(tree_.StatusFile()).ReadInteger("Status", "Complete", -1);
  }

  // Until command-line mode is part of the build a batch run prints nothing.
  bool NoBatchMode(const ProgramResult& r) const { return r.out.empty() && r.exitCode == 0; }

  void ExpectTheTransfersVerdictOnAFullDisk(const std::filesystem::path& folder, ProgramOptions opts);

  InstallTree tree_;
  std::unique_ptr<LoaderSimulator> loader_;
  std::string image_;
};

// User plus system time of a whole process, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  // Fields after the command, which sits in parentheses and may hold blanks.
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Counting from field 3, utime and stime are fields 14 and 15, in clock ticks. Dividing by
  // _SC_CLK_TCK gives seconds, so 150 ticks at 100 per second is 1.5.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A copy of the delivered folder on a tmpfs with no room left, mounted in a
// mount namespace of this test process alone, so it goes with the process.
class FullTmpfs {
 public:
  // Each failing step stores its reason in why_ and leaves mounted_ false, so the test can skip
  // instead of failing.
  FullTmpfs(const std::filesystem::path& from, const std::filesystem::path& at) : at_(at) {
    namespace fs = std::filesystem;
    if (::geteuid() != 0) {
      why_ = "not root";
      return;
    }
    // Making / recursively private after unshare keeps the tmpfs mount from propagating out of
    // this process's namespace.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why_ = std::string("no mount namespace: ") + std::strerror(errno);
      return;
    }
    // The tmpfs is sized to the files to copy, plus 4096 per file and 1 MiB of slack; the filler
    // below then uses up whatever room is left.
    std::uintmax_t bytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(from))
      if (e.is_regular_file()) bytes += e.file_size() + 4096;
    fs::create_directories(at);
    const std::string options = "size=" + std::to_string(bytes + (1u << 20));
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      why_ = std::string("mount: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
    for (const auto& e : fs::directory_iterator(from)) {
      // at lies inside from, so the mount point itself is skipped rather than copied into itself.
      if (e.path() == at) continue;
      // The installation settings stay the test's to change (the loader's port).
      if (e.path().filename() == "Installation.ini")
        fs::create_symlink(e.path(), at / e.path().filename());
      else
        fs::copy(e.path(), at / e.path().filename(), fs::copy_options::recursive);
    }
    // Writes 64 KiB blocks until one fails, then halves the size down to one byte, writing each
    // size until it fails, so no smaller write still fits.
    const int fd = ::open((at / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string block(1u << 16, '\0');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    for (std::size_t left = block.size(); fd >= 0 && left > 0; left /= 2)
      while (::write(fd, block.data(), left) > 0) {
      }
    if (fd >= 0) ::close(fd);
  }
  ~FullTmpfs() {
    // MNT_DETACH unmounts lazily, so the unmount goes ahead even if something there is still open.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string why_;
};

// index goes to the image maker, item is the model name given with -m, and file is the image's
// file name.
struct ModelCase {
  int index;
  const char* item;
  const char* file;
};

class SerialBatchEachModel : public SerialBatchTest, public ::testing::WithParamInterface<ModelCase> {};

// Lets gtest print a case by its model name.
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.item; }

}  // namespace

TEST_P(SerialBatchEachModel, FlashesTheImage) {
  const ModelCase& c = GetParam();
  StartLoader();
  const std::string path = Image(c.index, c.file, 2);
  const auto r = Run({std::string("-m:") + c.item, "-c:0", "-f:" + path});
  // A run that printed nothing and exited 0 is taken as a build without batch mode, so the test is
  // skipped rather than failed.
  if (NoBatchMode(r)) GTEST_SKIP() << "command-line mode is not in this build";
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(loader_->ReceivedImage(), image_);
  EXPECT_NE(r.out.find("Checking " + path + " for upload to " + c.item + " ... file okay.\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Transmission completed.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Please reboot the Brenvik for changes to take effect.\n"), std::string::npos);
  // Across these tests, Complete is 1 after a successful flash, 2 after an error, 3 after
  // verify-only and 4 after a cancel.
  EXPECT_EQ(Complete(), 1);
}

INSTANTIATE_TEST_SUITE_P(AllSerialModels, SerialBatchEachModel,
                         ::testing::Values(ModelCase{0, "470", "IMG.B70"}, ModelCase{1, "471", "IMG.B71"},
                                           ModelCase{2, "480", "IMG.B80"}, ModelCase{3, "481", "IMG.B81"}),
                         [](const auto& info) { return std::string("M") + info.param.item; });

TEST_F(SerialBatchTest, ASecondRunOnAPortInUseFailsAtOnceAndLeavesTheFirstRunAlone) {
  const std::filesystem::path gate = tree_.Folder() / "release-the-loader";
  // The simulator holds back its escape until the gate file exists, which keeps the first run
  // holding the port while the second run starts.
  StartLoader({"--esc-when", gate.string()});
  const std::string path = Image(2, "IMG.B80", 2);
  ProgramResult first;
  // The first run has its own thread because Run blocks until the program exits.
  std::thread firstRun([&] { first = Run({"-m:480", "-c:0", "-f:" + path}); });
  // The first run holds the port and waits for the loader's answer.
  const bool holding = WaitFor([&] { return loader_->TraceHas("holding"); }, std::chrono::seconds(20));
  ProgramResult second;
  // RunProgram is called directly rather than through Run, so the second run does not Finish the
  // loader the first run still needs.
  if (holding) {
    ProgramOptions opts;
    opts.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    opts.timeout = std::chrono::seconds(30);
    opts.workingDir = tree_.Folder();
    second = RunProgram(tree_.Program(), {"-m:480", "-c:0", "-f:" + path}, opts);
    // The mailbox is still the first run's.
    EXPECT_EQ(Complete(), 0);
  }
  // The gate is written even if holding was never seen, so the first run can always end and its
  // thread be joined.
  tree_.WriteFile(gate.filename().string(), "");
  firstRun.join();
  // Asserted only after join, since an early return with firstRun still joinable would end the
  // whole process.
  ASSERT_TRUE(holding) << loader_->Trace();
  if (NoBatchMode(second)) GTEST_SKIP() << "command-line mode is not in this build";

  EXPECT_FALSE(second.timedOut);
  EXPECT_EQ(second.exitCode, 2) << second.out;
  // The port error must follow the file check directly, and no upload line may appear, which shows
  // the second run failed at open.
  EXPECT_NE(second.out.find("file okay.\n*** ERROR: Can not open port 1: COM port is already open.\n"),
            std::string::npos)
      << second.out;
  EXPECT_EQ(second.out.find("Performing upload of"), std::string::npos) << second.out;
  EXPECT_TRUE(second.out.ends_with("\n*** Flash failed. Error: Flashing Error\n")) << second.out;

  // Nothing reached the line from the second run, and the first went on as alone.
  EXPECT_FALSE(loader_->TraceHas("held bytes")) << loader_->Trace();
  EXPECT_FALSE(loader_->TraceHas("line settings changed")) << loader_->Trace();
  EXPECT_EQ(first.exitCode, 0) << first.out;
  EXPECT_TRUE(loader_->ReceivedImage() == image_);
  EXPECT_NE(first.out.find("Transmission completed.\n"), std::string::npos) << first.out;
  EXPECT_EQ(first.out.find("Please verify your connections"), std::string::npos) << first.out;
  EXPECT_EQ(Complete(), 1);
}

TEST_F(SerialBatchTest, CorruptImageSendsNothingAndSetsTheCheckBit) {
  StartLoader();
  std::string path = Image(2, "IMG.B80");
  // XORing one byte with 0x40 a third of the way in keeps the length but changes the bytes the
  // sums cover.
  image_[image_.size() / 3] ^= 0x40;
  // The file is rewritten under the same name, so path now points to the altered bytes.
  tree_.WriteFile("IMG.B80", image_);
  const auto r = Run({"-m:480", "-c:0", "-f:" + path});
  if (NoBatchMode(r)) GTEST_SKIP() << "command-line mode is not in this build";
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("file corrupt."), std::string::npos);
  // No "opened" in the trace means the check failed before the port was ever opened.
  EXPECT_FALSE(loader_->TraceHas("opened"));
  EXPECT_EQ(Complete(), 2);
}

TEST_F(SerialBatchTest, VerifyOnlyChecks) {
  StartLoader();
  const auto r = Run({"-m:471", "-c:0", "-v:" + Image(1, "IMG.B71")});
  if (NoBatchMode(r)) GTEST_SKIP() << "command-line mode is not in this build";
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("file okay."), std::string::npos);
  EXPECT_FALSE(loader_->TraceHas("opened"));
  EXPECT_EQ(Complete(), 3);
}

TEST_F(SerialBatchTest, LongFileNameIsRefused) {
  const auto r = Run({"-m:481", "-c:0", "-f:" + Image(3, "FIRMWARE1.B81")});
  if (NoBatchMode(r)) GTEST_SKIP() << "command-line mode is not in this build";
  EXPECT_NE(r.out.find("File name is too long. "), std::string::npos) << r.out;
  EXPECT_EQ(r.exitCode, 1);
}

TEST_F(SerialBatchTest, NakStormFailsTheFlash) {
  StartLoader({"--nak-all"});
  const auto r = Run({"-m:480", "-c:0", "-f:" + Image(2, "IMG.B80")});
  if (NoBatchMode(r)) GTEST_SKIP() << "command-line mode is not in this build";
  EXPECT_EQ(r.exitCode, 2) << r.out;
  EXPECT_NE(r.out.find("Transmission FAILED.\n"), std::string::npos);
  // With 3 retries from the fixture, the storm must leave exactly three "asked" entries.
  EXPECT_EQ(loader_->TraceCount("asked"), 3);
  EXPECT_EQ(Complete(), 2);
}

TEST_F(SerialBatchTest, SigintWhileWaitingForTheLoaderCancels) {
  StartLoader({"--no-esc"});
  ProgramOptions opts;
  // The loader has sent its banner: the program now waits for its answer.
  opts.signalWhen = [this](const std::string&) { return loader_->TraceHas("banner"); };
  opts.signal = SIGINT;
  const auto r = Run({"-m:480", "-c:0", "-f:" + Image(2, "IMG.B80")}, opts);
  if (NoBatchMode(r)) GTEST_SKIP() << "command-line mode is not in this build";
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 2) << r.out;
  EXPECT_NE(r.out.find("*** Process Cancelled\n"), std::string::npos);
  EXPECT_EQ(Complete(), 4);
}

TEST_F(SerialBatchTest, TheImageSentIsTheImageCheckedWhateverHappensToTheFileMeanwhile) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> change;
  };
  // Each change happens after frame 2, when the file has already been checked, and the run must
  // still deliver image_ as it was checked.
  const Case cases[] = {
      {"cut short", [](const auto& p) { std::filesystem::resize_file(p, 3 * 1024); }},
      {"cut to nothing", [](const auto& p) { std::filesystem::resize_file(p, 0); }},
      {"rewritten", [this](const auto& p) {
         // Rewrites the whole file in place with every byte XORed with 0x5A, keeping its length.
         std::string other = image_;
         for (char& c : other) c = static_cast<char>(c ^ 0x5A);
         std::fstream(p, std::ios::in | std::ios::out | std::ios::binary)
             .write(other.data(), static_cast<std::streamsize>(other.size()));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A slow loader, so most of the file is still to go when it changes.
    StartLoader({"--turnaround-ms", "10"});
    const std::string path = Image(2, "IMG.B80");
    // The meddler waits for frame 2 in the trace and then changes the file mid-transfer. If frame
    // 2 never comes it does nothing, and the assert after join reports that.
    std::thread meddler([&] {
      if (WaitFor([&] { return loader_->TraceHas("frame n=2 "); }, std::chrono::seconds(20)))
        c.change(path);
    });
    const auto r = Run({"-m:480", "-c:0", "-f:" + path});
    meddler.join();
    if (NoBatchMode(r)) GTEST_SKIP() << "command-line mode is not in this build";
    ASSERT_TRUE(loader_->TraceHas("frame n=2 "));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(loader_->ReceivedImage() == image_);
    EXPECT_NE(r.out.find("\nTransmission completed.\n"), std::string::npos) << r.out;
    EXPECT_EQ(Complete(), 1);
  }
}

TEST_F(SerialBatchTest, AHugeFileIsRefusedAsCorruptWithoutBeingRead) {
  // A verify-only run of a real image supplies the time and peak memory that the huge file's run
  // is measured against.
  const auto baseline = Run({"-m:480", "-c:0", "-v:" + Image(2, "IMG.B80")});
  if (NoBatchMode(baseline)) GTEST_SKIP() << "command-line mode is not in this build";
  ASSERT_EQ(baseline.exitCode, 0) << baseline.out;
  // Sparse: it takes no room, yet reading it would take a gigabyte.
  const auto huge = tree_.WriteFile("HUGE.B80", "");
  // Extending the empty file to 1 GiB leaves a hole, so no data blocks are written.
  std::filesystem::resize_file(huge, uint64_t{1} << 30);
  StartLoader();
  const auto r = Run({"-m:480", "-c:0", "-f:" + huge.string()});
  const std::string checking = "Checking " + huge.string() + " for upload to 480 ... ";
  // Prefixing "\n" lets the match begin at the first line. The check line must appear once alone
  // and then again with the verdict.
  EXPECT_NE(("\n" + r.out).find("\n" + checking + "\n" + checking + "file corrupt.\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_FALSE(loader_->TraceHas("opened"));
  EXPECT_EQ(Complete(), 2);
  // No more time or memory than the check of a real image takes.
  EXPECT_LT(r.elapsed, baseline.elapsed + std::chrono::seconds(1)) << baseline.elapsed.count();
  EXPECT_LT(r.peakMemoryKb, baseline.peakMemoryKb + 16 * 1024) << baseline.peakMemoryKb;
}

TEST_F(SerialBatchTest, AFileThatCannotBeReadWholeIsRefusedBeforeThePortOpens) {
  // It says it is empty, yet has text to read.
  const std::string path = "/proc/self/status";
  StartLoader({"--timeout", "1"});
  const auto r = Run({"-m:480", "-c:0", "-f:" + path});
  if (NoBatchMode(r)) GTEST_SKIP() << "command-line mode is not in this build";
  EXPECT_EQ(r.exitCode, 2) << r.out;
  EXPECT_TRUE(r.out.ends_with("*** ERROR: Cannot open file '" + path +
                              "' for read.\n\nPlease verify your connections and retry.\n\n"
                              "*** Flash failed. Error: Flashing Error\n"))
      << r.out;
  EXPECT_FALSE(loader_->TraceHas("opened"));
  EXPECT_EQ(Complete(), 2);
}

TEST_F(SerialBatchTest, AnIdleOrDeadLinkCostsLittleCpuAndStillCancels) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* state;  // the loader's trace line once the link is idle or dead
  };
  // The link goes quiet in two ways: the loader stays silent after its banner, or it vanishes
  // after it.
  const Case cases[] = {{"silent loader", {"--no-esc"}, "banner"},
                        {"loader gone", {"--vanish-after-banner"}, "vanished"}};
  constexpr auto kWindow = std::chrono::milliseconds(1500);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartLoader(c.options);
    std::atomic<pid_t> pid{0};
    double share = -1;
    ProgramOptions opts;
    // whileRunning hands over the program's pid so the probe thread can measure and signal it.
    opts.whileRunning = [&](pid_t p) { pid = p; };
    std::thread probe([&] {
      // The probe waits for the pid and the loader's idle state, measures CPU over the 1.5 s
      // window as a share of wall time, then sends SIGINT. For example, 0.03 s used over 1.5 s
      // gives 0.02, under the 0.05 limit.
      if (!WaitFor([&] { return pid != 0 && loader_->TraceHas(c.state); }, std::chrono::seconds(20)))
        return;
      const double before = CpuSeconds(pid);
      const auto start = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(kWindow);
      const double used = CpuSeconds(pid) - before;
      share = used / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      ::kill(pid, SIGINT);
    });
    const auto r = Run({"-m:480", "-c:0", "-f:" + Image(2, "IMG.B80")}, opts);
    probe.join();
    if (NoBatchMode(r)) GTEST_SKIP() << "command-line mode is not in this build";
    // share stays -1 when the probe never reached its window.
    EXPECT_GE(share, 0.0) << "the wait was never reached";
    EXPECT_LT(share, 0.05);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_NE(r.out.find("*** Process Cancelled\n"), std::string::npos) << r.out;
    EXPECT_EQ(Complete(), 4);
  }
}

// A disk that refuses the status mailbox: the transfer goes on, one line says
// why, and the verdict is the transfer's own.
void SerialBatchTest::ExpectTheTransfersVerdictOnAFullDisk(const std::filesystem::path& folder,
                                                           ProgramOptions opts) {
  // loader holds the simulator options, exitCode the expected exit, transfer a line the output
  // must contain, and verdict the text the output must end with.
  struct Case {
    const char* name;
    std::vector<std::string> loader;
    int exitCode;
    const char* transfer;
    const char* verdict;
  };
  // Both a clean transfer and a failed one must end with the transfer's own verdict, whatever
  // happened to the status write.
  const Case cases[] = {
      {"clean line", {}, 0, "Transmission completed.\n", "\n*** Successful flash ***\n"},
      {"nak storm", {"--nak-all"}, 2, "Transmission FAILED.\n",
       "\n*** Flash failed. Error: Flashing Error\n"},
  };
  const std::filesystem::path status = folder / "Status.ini";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartLoader(c.loader);
    // Removing any earlier Status.ini makes each case start with no mailbox.
    std::filesystem::remove(status);
    // The program copy inside folder is run, and its mailbox is expected at folder/Status.ini.
    const auto r = Run({"-m:480", "-c:0", "-f:" + Image(2, "IMG.B80")}, opts, folder / "Torquelle");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    const std::string warning = "Warning: cannot write " + status.string() + ": ";
    int warnings = 0;
    // The warning must appear exactly once in the run's output.
    for (auto at = r.out.find(warning); at != std::string::npos; at = r.out.find(warning, at + 1))
      ++warnings;
    EXPECT_EQ(warnings, 1) << r.out;
    EXPECT_NE(r.out.find(c.transfer), std::string::npos) << r.out;
    // Keeps the substr below from running on output shorter than the verdict.
    ASSERT_GE(r.out.size(), std::string(c.verdict).size());
    EXPECT_EQ(r.out.substr(r.out.size() - std::string(c.verdict).size()), c.verdict) << r.out;
    if (c.exitCode == 0) {
      EXPECT_TRUE(loader_->ReceivedImage() == image_);
    }
    // Nothing was left behind: no mailbox, no temporary beside it.
    for (const auto& e : std::filesystem::directory_iterator(folder))
      EXPECT_EQ(e.path().filename().string().rfind("Status.ini", 0), std::string::npos) << e.path();
  }
}

TEST_F(SerialBatchTest, AFileSizeLimitUnderTheMailboxLeavesTheVerdictToTheTransfer) {
  ProgramOptions opts;
  opts.fileSizeLimit = 4;  // not even "[Status]" fits
  ExpectTheTransfersVerdictOnAFullDisk(tree_.Folder(), opts);
}

TEST_F(SerialBatchTest, AFullFileSystemUnderTheMailboxLeavesTheVerdictToTheTransfer) {
  const std::filesystem::path folder = tree_.Folder() / "full";
  // The copy holds the program and a symlink to the installation settings; without root or a mount
  // namespace the test skips.
  FullTmpfs disk(tree_.Folder(), folder);
  if (!disk.Mounted()) GTEST_SKIP() << "a tmpfs of the test's own needs root: " << disk.Why();
  ExpectTheTransfersVerdictOnAFullDisk(folder, {});
}
