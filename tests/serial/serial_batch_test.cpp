// The real executable in batch mode against the loader simulator.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "install_tree.h"
#include "loader_simulator.h"
#include "program_runner.h"
#include "serial_images.h"
#include "tq/ini_store.h"

using namespace tq::test;

namespace {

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
    tree_.SetInstallation("Ports", "COM1", loader_->PortPath());
  }

  std::string Image(int model, const std::string& name, int k = 1) {
    image_ = MakeSerialImage(model, k, 5u + static_cast<unsigned>(model), 1);
    return tree_.WriteFile(name, image_).string();
  }

  ProgramResult Run(const std::vector<std::string>& args, ProgramOptions opts = {},
                    std::filesystem::path program = {}) {
    opts.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    opts.timeout = std::chrono::seconds(30);
    opts.workingDir = tree_.Folder();
    ProgramResult r = RunProgram(program.empty() ? tree_.Program() : program, args, opts);
    if (loader_) loader_->Finish(5000);
    return r;
  }

  int Complete() const {
    return tq::IniStore(tree_.StatusFile()).ReadInteger("Status", "Complete", -1);
  }

  // Until command-line mode is part of the build a batch run prints nothing.
  bool NoBatchMode(const ProgramResult& r) const { return r.out.empty() && r.exitCode == 0; }

  void ExpectTheTransfersVerdictOnAFullDisk(const std::filesystem::path& folder, ProgramOptions opts);

  InstallTree tree_;
  std::unique_ptr<LoaderSimulator> loader_;
  std::string image_;
};

// A copy of the delivered folder on a tmpfs with no room left, mounted in a
// mount namespace of this test process alone, so it goes with the process.
class FullTmpfs {
 public:
  FullTmpfs(const std::filesystem::path& from, const std::filesystem::path& at) : at_(at) {
    namespace fs = std::filesystem;
    if (::geteuid() != 0) {
      why_ = "not root";
      return;
    }
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why_ = std::string("no mount namespace: ") + std::strerror(errno);
      return;
    }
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
      if (e.path() == at) continue;
      // The installation settings stay the test's to change (the loader's port).
      if (e.path().filename() == "Installation.ini")
        fs::create_symlink(e.path(), at / e.path().filename());
      else
        fs::copy(e.path(), at / e.path().filename(), fs::copy_options::recursive);
    }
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
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string why_;
};

struct ModelCase {
  int index;
  const char* item;
  const char* file;
};

class SerialBatchEachModel : public SerialBatchTest, public ::testing::WithParamInterface<ModelCase> {};

void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.item; }

}  // namespace

TEST_P(SerialBatchEachModel, FlashesTheImage) {
  const ModelCase& c = GetParam();
  StartLoader();
  const std::string path = Image(c.index, c.file, 2);
  const auto r = Run({std::string("-m:") + c.item, "-c:0", "-f:" + path});
  if (NoBatchMode(r)) GTEST_SKIP() << "command-line mode is not in this build";
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(loader_->ReceivedImage(), image_);
  EXPECT_NE(r.out.find("Checking " + path + " for upload to " + c.item + " ... file okay.\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Transmission completed.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Please reboot the Brenvik for changes to take effect.\n"), std::string::npos);
  EXPECT_EQ(Complete(), 1);
}

INSTANTIATE_TEST_SUITE_P(AllSerialModels, SerialBatchEachModel,
                         ::testing::Values(ModelCase{0, "470", "IMG.B70"}, ModelCase{1, "471", "IMG.B71"},
                                           ModelCase{2, "480", "IMG.B80"}, ModelCase{3, "481", "IMG.B81"}),
                         [](const auto& info) { return std::string("M") + info.param.item; });

TEST_F(SerialBatchTest, CorruptImageSendsNothingAndSetsTheCheckBit) {
  StartLoader();
  std::string path = Image(2, "IMG.B80");
  image_[image_.size() / 3] ^= 0x40;
  tree_.WriteFile("IMG.B80", image_);
  const auto r = Run({"-m:480", "-c:0", "-f:" + path});
  if (NoBatchMode(r)) GTEST_SKIP() << "command-line mode is not in this build";
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("file corrupt."), std::string::npos);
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
  EXPECT_EQ(loader_->TraceCount("asked"), 3);
  EXPECT_EQ(Complete(), 2);
}

TEST_F(SerialBatchTest, SigintWhileWaitingForTheLoaderCancels) {
  StartLoader({"--no-esc"});
  ProgramOptions opts;
  opts.signalAfterMs = 1500;
  opts.signal = SIGINT;
  const auto r = Run({"-m:480", "-c:0", "-f:" + Image(2, "IMG.B80")}, opts);
  if (NoBatchMode(r)) GTEST_SKIP() << "command-line mode is not in this build";
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 2) << r.out;
  EXPECT_NE(r.out.find("*** Process Cancelled\n"), std::string::npos);
  EXPECT_EQ(Complete(), 4);
}

// A disk that refuses the status mailbox: the transfer goes on, one line says
// why, and the verdict is the transfer's own.
void SerialBatchTest::ExpectTheTransfersVerdictOnAFullDisk(const std::filesystem::path& folder,
                                                           ProgramOptions opts) {
  struct Case {
    const char* name;
    std::vector<std::string> loader;
    int exitCode;
    const char* transfer;
    const char* verdict;
  };
  const Case cases[] = {
      {"clean line", {}, 0, "Transmission completed.\n", "\n*** Successful flash ***\n"},
      {"nak storm", {"--nak-all"}, 2, "Transmission FAILED.\n",
       "\n*** Flash failed. Error: Flashing Error\n"},
  };
  const std::filesystem::path status = folder / "Status.ini";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartLoader(c.loader);
    std::filesystem::remove(status);
    const auto r = Run({"-m:480", "-c:0", "-f:" + Image(2, "IMG.B80")}, opts, folder / "Torquelle");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    const std::string warning = "Warning: cannot write " + status.string() + ": ";
    int warnings = 0;
    for (auto at = r.out.find(warning); at != std::string::npos; at = r.out.find(warning, at + 1))
      ++warnings;
    EXPECT_EQ(warnings, 1) << r.out;
    EXPECT_NE(r.out.find(c.transfer), std::string::npos) << r.out;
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
  FullTmpfs disk(tree_.Folder(), folder);
  if (!disk.Mounted()) GTEST_SKIP() << "a tmpfs of the test's own needs root: " << disk.Why();
  ExpectTheTransfersVerdictOnAFullDisk(folder, {});
}
