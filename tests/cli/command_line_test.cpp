// The real executable run as a batch job: console lines, exit codes, the
// output file, option errors, no display, stop signals.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "install_tree.h"
#include "program_runner.h"
#include "serial_images.h"
#include "tq/ini_store.h"

namespace tq::test {
namespace {
namespace fs = std::filesystem;

// The console form, with \n line ends; the output file holds the same text with \r\n.
constexpr const char* kMissingFileBox =
    "File Does not exist. Please select\nan existing file and try again.\n";

class CliTest : public ::testing::Test {
 protected:
  // The tree is named after the running test, so each test gets its own installation folder.
  CliTest() : tree_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {
    // A batch run needs no display at all.
    options_.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    // A run that hangs reports timedOut and does not block the suite.
    options_.timeout = std::chrono::seconds(30);
  }
  ProgramResult Run(const std::vector<std::string>& args) {
    // Every run goes through this check, so no test has to look at timedOut itself.
    auto r = RunProgram(tree_.Program(), args, options_);
    EXPECT_FALSE(r.timedOut);
    return r;
  }
  // Writes a one-byte file under fw/, so the run gets past the check that the file exists.
  std::string Existing(const std::string& name) { return tree_.WriteFile("fw/" + name, "x").string(); }

  InstallTree tree_;
  ProgramOptions options_;
};

// The cases cover both option forms, -x:value and /x=value, as well as repeated -f. Each console
// is compared whole. Exit code 2 goes with "Flashing Error" and 1 with "Verification Error".
TEST_F(CliTest, OptionLinesAndExitCodes) {
  struct Case {
    std::vector<std::string> args;
    std::string console;  // whole standard output
    int exitCode;
  };
  const std::string failed2 = "\n*** Flash failed. Error: Flashing Error\n";
  const Case cases[] = {
      {{"-m:7200", "-f:/nonexistent/B7200_1_1.HEX"}, kMissingFileBox + failed2, 2},
      {{"/m=7200", "/f=/nonexistent/B7200_1_1.HEX"}, kMissingFileBox + failed2, 2},
      {{"-m:7200", "-f:/nonexistent/a.HEX", "-f:/nonexistent/b.HEX", "-u:tech", "-p:pw", "-n"},
       kMissingFileBox + failed2, 2},
      {{"-m:Y7X", "-f:/nonexistent/a.RUN"}, "Error: Invalid value for option m: Y7X\n" + failed2, 2},
      {{"-m:470", "-c:COM2", "-f:/nonexistent/a.B70"},
       "Error: Invalid value for option c: COM2\n" + failed2, 2},
      {{"-m:8600", "-s:21a", "-i:127.0.0.1", "-f:/nonexistent/a.BIN"},
       "Error: Invalid value for option s: 21a\n" + failed2, 2},
      {{"-m:8600", "-i:127.1", "-f:/nonexistent/a.BIN"},
       "Error: Invalid value for option i: 127.1\n" + failed2, 2},
      {{"-m:481", "-e:/nonexistent/a.B81"},
       "Error: Option e erases only the image of an FTP model (8600, Dorvex Display); nothing was "
       "run\n" + failed2,
       2},
      {{"-m:QN100", "-v:/nonexistent/QN100P_1_1.HEX"},
       "Error: The QN 100 has no verification; nothing was flashed\n\n*** Flash failed. Error: "
       "Verification Error\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const auto r = Run(c.args);
    EXPECT_EQ(r.out, c.console);
    // Standard error appears only when the check fails.
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  }
}

TEST_F(CliTest, MapDatabaseFileWithoutItsToolEndsWithTheTrovellaBit) {
  // The file exists, so the run gets past the missing-file message and ends on the other error
  // line with exit code 4.
  const auto r = Run({"-m:8600", "-i:127.0.0.1", "-f:" + Existing("site.TVL")});
  EXPECT_EQ(r.exitCode, 4) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n*** Flash failed. Error: Trovella Error\n")) << r.out;
}

TEST_F(CliTest, OutputFileHoldsTheLogWithCrLf) {
  fs::create_directories(tree_.Folder() / "work");
  // The relative -o name resolves against this folder; the earlier content must be replaced, not
  // appended to.
  options_.workingDir = tree_.Folder() / "work";
  tree_.WriteFile("work/out.txt", "old content that is replaced\r\n");
  const auto r = Run({"-o:out.txt", "-m:7400", "-f:/nonexistent/B7400_1_1.HEX"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(ReadFileBytes(tree_.Folder() / "work" / "out.txt"),
            "File Does not exist. Please select\r\nan existing file and try again.\r\n\r\n"
            "*** Flash failed. Error: Flashing Error\r\n");
}

TEST_F(CliTest, AnOutputFileNamedThroughALinkIsWrittenWhereTheLinkPointsAndTheLinkStays) {
  struct Case {
    const char* name;
    fs::path link;
    fs::path target;  // what the link holds, relative to the link's folder or absolute
    fs::path file;    // the file the link names
  };
  const fs::path base = tree_.Folder();
  fs::create_directories(base / "logs" / "old");
  fs::create_directories(base / "work");
  // The absolute case writes to the link's target. The relative one resolves "../logs/old" from
  // the link's own folder "work", not from the current folder. The dangling one creates the file
  // its link names.
  const Case cases[] = {
      {"absolute", base / "work" / "abs.txt", base / "logs" / "run.txt", base / "logs" / "run.txt"},
      {"relative", base / "work" / "rel.txt", "../logs/old/run.txt", base / "logs" / "old" / "run.txt"},
      {"dangling", base / "work" / "new.txt", "../logs/new.txt", base / "logs" / "new.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the dangling case's file must not exist before the run.
    if (c.file.filename() != "new.txt") tree_.WriteFile(fs::relative(c.file, base).string(), "old content\r\n");
    fs::create_symlink(c.target, c.link);
    const auto r = Run({"-m:7400", "-f:/nonexistent/B7400_1_1.HEX", "-o:" + c.link.string()});
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    ASSERT_TRUE(fs::is_symlink(c.link));
    // The link must still hold the same target, so the program did not replace the link with a
    // regular file.
    EXPECT_EQ(fs::read_symlink(c.link), c.target);
    EXPECT_EQ(ReadFileBytes(c.file),
              "File Does not exist. Please select\r\nan existing file and try again.\r\n\r\n"
              "*** Flash failed. Error: Flashing Error\r\n");
  }
  // Nothing else was left beside the links or the files.
  EXPECT_EQ(std::distance(fs::directory_iterator(base / "work"), fs::directory_iterator()), 3);
  // logs holds run.txt, the old folder and new.txt, so no temporary file was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(base / "logs"), fs::directory_iterator()), 3);
  EXPECT_EQ(std::distance(fs::directory_iterator(base / "logs" / "old"), fs::directory_iterator()), 1);
}

TEST_F(CliTest, AnOutputFileThatCannotBeWrittenIsRefusedLikeABadOption) {
  fs::create_directories(tree_.Folder() / "a folder");
  // A file in a folder that does not exist, an existing folder, and an empty name: each is
  // reported like a bad option value, with nothing on standard error.
  for (const std::string& out : {(tree_.Folder() / "missing" / "out.txt").string(),
                                 (tree_.Folder() / "a folder").string(), std::string()}) {
    SCOPED_TRACE(out);
    const auto r = Run({"-m:7400", "-f:/nonexistent/B7400_1_1.HEX", "-o:" + out});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "Error: Invalid value for option o: " + out +
                         "\n\n*** Flash failed. Error: Flashing Error\n");
    EXPECT_EQ(r.err, "");
  }
  // The refused runs created nothing: the folder stays empty and "missing" is never made.
  EXPECT_TRUE(fs::is_directory(tree_.Folder() / "a folder"));
  EXPECT_TRUE(fs::is_empty(tree_.Folder() / "a folder"));
  EXPECT_FALSE(fs::exists(tree_.Folder() / "missing"));
}

TEST_F(CliTest, OutputFileKeepsItsModeAndANewOneFollowsTheUmask) {
  struct Case {
    int existingMode;  // -1: no file before the run
    mode_t umask;
    unsigned mode;
  };
  // A new file gets 0666 masked by the umask: 0666 & ~027 = 0640 and 0666 & ~077 = 0600. An
  // existing file keeps its mode whatever the umask, e.g. 0664 under 077.
  for (const Case c : {Case{-1, 027, 0640}, Case{-1, 077, 0600}, Case{0600, 022, 0600}, Case{0664, 077, 0664}}) {
    SCOPED_TRACE(c.existingMode);
    SCOPED_TRACE(c.umask);
    const fs::path out = tree_.Folder() / "out.txt";
    fs::remove(out);
    if (c.existingMode >= 0) {
      tree_.WriteFile("out.txt", "earlier");
      ASSERT_EQ(::chmod(out.c_str(), static_cast<mode_t>(c.existingMode)), 0);
    }
    // The umask belongs to the process and its children inherit it, so it is set only around the
    // run and restored at once, before anything fails.
    const mode_t former = ::umask(c.umask);
    const auto r = Run({"-m:7400", "-f:/nonexistent/B7400_1_1.HEX", "-o:" + out.string()});
    ::umask(former);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    // Masking with 07777 keeps the permission and special bits and drops the file type bits of
    // st_mode.
    EXPECT_EQ(st.st_mode & 07777, c.mode);
  }
}

TEST_F(CliTest, BatchRunRecordsTheFileButNotTheWindowsCloseKeys) {
  const std::string file = Existing("B7200_x_1_1.HEX");
  // Only the saved settings are checked, not the result; -c:4 is given to show that the port is
  // not stored.
  Run({"-m:7200", "-f:" + file, "-c:4"});
  IniStore settings(tree_.SettingsFile());
  EXPECT_EQ(settings.ReadString("Default", "FlashFile_7200", ""), file);
  // The folder is stored with a trailing slash.
  EXPECT_EQ(settings.ReadString("Default", "FirmwareDirectory", ""), (tree_.Folder() / "fw").string() + "/");
  EXPECT_FALSE(settings.Read("Default", "BrenvikType").has_value());
  EXPECT_FALSE(settings.Read("Default", "COMPort").has_value());
}

// A peer on the loopback that accepts and never answers, so a network run
// waits until it is stopped.
class SilentPeer {
 public:
  SilentPeer() {
    // Binding port 0 lets the kernel choose a free port, and getsockname reads it back. The listen
    // backlog completes the client's connect with no accept, so the run connects and then gets no
    // reply.
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      ADD_FAILURE() << "cannot listen on the loopback";
    port_ = ntohs(a.sin_port);
  }
  // Each test case makes its own peer, so each one gets a fresh port and a fresh backlog.
  ~SilentPeer() { ::close(fd_); }
  int Port() const { return port_; }
  // A connection waits to be taken: the run is past its start and its checks.
  bool Called() const {
    // A zero timeout makes poll return at once; POLLIN on a listening socket means a connection is
    // waiting in the backlog.
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(CliTest, StopSignalsEndTheRunAsCancelWithItsBits) {
  // The Y7 peer takes the connection and never answers; its reply wait is
  // far longer than the run is given, so only the Cancel can end the run.
  std::string image(70000, '\0');
  // A 70000-byte image that is not one repeated byte.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + i / 251);
  const std::string file = tree_.WriteFile("fw/Y7.RUN", image).string();
  tree_.SetInstallation("Y7", "Address", "127.0.0.1");
  tree_.SetInstallation("Y7", "LocalPrefix", "127.0.0");
  // 120000 ms is 120 s, longer than the 60 s the run is given, so a reply timeout cannot end the
  // run first.
  tree_.SetInstallation("Y7", "ReplyTimeoutMs", "120000");
  options_.timeout = std::chrono::seconds(60);
  // Both stop signals are tried, each against a new peer, with the port stored before the run.
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    SilentPeer peer;
    tree_.SetInstallation("Y7", "Port", std::to_string(peer.Port()));
    // Connected, so the run now waits for the peer's reply.
    options_.signalWhen = [](const std::string& out) {
      return out.find("\nConnection established\n") != std::string::npos;
    };
    options_.signal = sig;
    const auto r = Run({"-m:Y7", "-f:" + file});
    // The program ends itself, not the signal, with the failed run's bit.
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    // Exit code 2 together with the cancel line shows that the program handled the signal and
    // ended on its own.
    EXPECT_NE(r.out.find("*** Process Cancelled\n"), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with("\n*** Flash failed. Error: Flashing Error\n")) << r.out;
  }
}

// Whether the process has its own handler for the signal in place.
bool Catches(pid_t pid, int sig) {
  // SigCgt is a hex mask of the signals with a handler; signal n is bit n - 1. For example, SIGINT
  // (2) is bit 1 (0x2) and SIGTERM (15) is bit 14 (0x4000). An unreadable status gives false.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
  return false;
}

// Whether the process runs the program (its start has begun).
bool Runs(pid_t pid, const fs::path& program) {
  std::error_code ec;
  // The exe link names the image the process runs; the error code turns a vanished process into an
  // empty path, which never matches.
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == program;
}

TEST_F(CliTest, StopSignalAtStartUpCancelsTheRun) {
  const std::string file = tree_.WriteFile("fw/Y7.RUN", std::string(70000, '\x5A')).string();
  tree_.SetInstallation("Y7", "Address", "127.0.0.1");
  tree_.SetInstallation("Y7", "LocalPrefix", "127.0.0");
  tree_.SetInstallation("Y7", "ReplyTimeoutMs", "120000");
  struct Case {
    int sig;
    // Sent once the program runs while the signal is still blocked from
    // its parent (it arrives the instant the program takes it), or the
    // moment its handler is seen in place.
    bool blockedAtStart;
  };
  // The two blocked cases send the signal while it is still held back; the last case waits until
  // the handler is in place.
  for (const Case c : {Case{SIGINT, true}, Case{SIGTERM, true}, Case{SIGINT, false}}) {
    SCOPED_TRACE(c.sig);
    SCOPED_TRACE(c.blockedAtStart);
    SilentPeer peer;
    tree_.SetInstallation("Y7", "Port", std::to_string(peer.Port()));
    // options_ is shared between iterations, so the blocked set is reset each time.
    options_.blockedSignals.clear();
    if (c.blockedAtStart) options_.blockedSignals = {c.sig};
    std::atomic<bool> sent{false};
    std::thread watcher;
    const fs::path program = fs::weakly_canonical(tree_.Program());
    options_.whileRunning = [&](pid_t pid) {
      // whileRunning may be called many times; only the first call starts the watcher.
      if (watcher.joinable()) return;
      watcher = std::thread([&, pid] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto ready = [&] { return c.blockedAtStart ? Runs(pid, program) : Catches(pid, c.sig); };
        // Polls every 100 µs. After 20 s the signal is sent anyway, and the result then shows what
        // happened.
        while (!ready() && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        sent = ::kill(pid, c.sig) == 0;
      });
    };
    const auto r = Run({"-m:Y7", "-f:" + file});
    // The watcher refers to c, sent and program by reference, so it must be joined before they go
    // out of scope.
    watcher.join();
    EXPECT_TRUE(sent);
    // killedBy 0 means the process exited on its own and was not ended by the signal.
    EXPECT_EQ(r.killedBy, 0);
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("*** Process Cancelled\n"), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with("\n*** Flash failed. Error: Flashing Error\n")) << r.out;
  }
}

TEST_F(CliTest, RemovedCurrentFolderSendsARelativeOutputFileToTheProgramsFolder) {
  const std::string file = tree_.WriteFile("fw/Y7.RUN", std::string(70000, '\x5A')).string();
  tree_.SetInstallation("Y7", "Address", "127.0.0.1");
  tree_.SetInstallation("Y7", "LocalPrefix", "127.0.0");
  tree_.SetInstallation("Y7", "ReplyTimeoutMs", "120000");
  SilentPeer peer;
  tree_.SetInstallation("Y7", "Port", std::to_string(peer.Port()));
  const fs::path gone = tree_.Folder() / "gone";
  fs::create_directories(gone);
  options_.workingDir = gone;
  // Once the run has called the peer, past the checks that write beside the
  // output file, the folder goes; the stop then ends the run.
  bool stopped = false;
  options_.whileRunning = [&](pid_t pid) {
    // Waits until the SIGTERM handler is in place and the run's connection is waiting at the peer.
    if (stopped || !Catches(pid, SIGTERM) || !peer.Called()) return;
    fs::remove_all(gone);
    stopped = ::kill(pid, SIGTERM) == 0;
  };
  const auto r = Run({"-m:Y7", "-f:" + file, "-o:out.txt"});
  EXPECT_TRUE(stopped);
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  // With its working folder gone, the relative "out.txt" must land in the installation folder.
  const std::string saved = ReadFileBytes(tree_.Folder() / "out.txt");
  EXPECT_NE(saved.find("*** Process Cancelled\r\n"), std::string::npos) << saved;
}

TEST_F(CliTest, VerifyOfASerialModelOnlyChecksTheImage) {
  struct Case { bool intact; int exitCode; const char* summary; };
  const Case cases[] = {{true, 0, "\n*** Successful flash ***\n"},
                        {false, 1, "\n*** Flash failed. Error: Verification Error\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.intact);
    std::string image = MakeSerialImage(2, 2);
    // Flipping one byte a third of the way in damages the image without changing its length.
    if (!c.intact) image[image.size() / 3] ^= 0x5A;
    const std::string file = tree_.WriteFile("fw/check.B80", image).string();
    // COM position 8 names a port that does not exist here: a check never
    // opens it.
    const auto r = Run({"-m:480", "-c:8", "-v:" + file});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_TRUE(r.out.ends_with(c.summary)) << r.out;
  }
}

}  // namespace
}  // namespace tq::test
