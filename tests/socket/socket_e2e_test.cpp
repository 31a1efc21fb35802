// The real executable uploads a Y7 image to the loopback peer from the
// command line.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "install_tree.h"
#include "program_runner.h"
#include "y7_peer.h"

using namespace tq::test;
using tq::sim::Y7Peer;
using tq::sim::Y7PeerMode;

namespace {

// Every run targets the loopback address with a local prefix that the loopback address matches.
// The 300 ms reply time-out keeps failing cases short.
class Y7Batch : public ::testing::Test {
 protected:
  Y7Batch() : tree_("y7-e2e") {
    tree_.SetInstallation("Y7", "Address", "127.0.0.1");
    tree_.SetInstallation("Y7", "LocalPrefix", "127.0.0");
    tree_.SetInstallation("Y7", "ReplyTimeoutMs", "300");
    image_ = std::string(70000, '\0');
    // A 70000-byte image whose pattern shifts every 251 bytes, so a misplaced chunk in the
    // received stream would not compare equal.
    for (size_t i = 0; i < image_.size(); ++i) image_[i] = static_cast<char>(i * 7 + i / 251);
    file_ = tree_.WriteFile("Y7.RUN", image_);
  }
  ProgramResult Upload(uint16_t port, const std::vector<std::string>& extraArgs = {},
                       ProgramOptions opts = {}) {
    // The port is set on each call because each test starts its own peer.
    tree_.SetInstallation("Y7", "Port", std::to_string(port));
    opts.timeout = std::chrono::seconds(30);
    // The program runs with the display variables removed from its environment.
    opts.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    std::vector<std::string> args = {"-m:Y7", "-f:" + file_.string()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    auto r = RunProgram(tree_.Program(), args, opts);
    // A run that hits the 30 s limit fails the test, but its result is still returned so later
    // checks can print the output.
    EXPECT_FALSE(r.timedOut);
    return r;
  }
  static bool Said(const ProgramResult& r, const std::string& line) {
    // Wrapping both sides in newlines matches whole lines only. The leading newline lets the first
    // line match, while a last line with no line end cannot.
    return ("\n" + r.out).find("\n" + line + "\n") != std::string::npos;
  }
  // The last non-empty lines of a log, without their line ends.
  static std::vector<std::string> LastLines(const std::string& text, size_t count) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      // Strips a CR left by CRLF line ends, so the expected strings carry none.
      if (line.ends_with('\r')) line.pop_back();
      if (!line.empty()) lines.push_back(line);
    }
    // Keeps only the last count lines. With fewer lines, all of them are returned.
    if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<long>(count));
    return lines;
  }

  InstallTree tree_;
  std::string image_;
  std::filesystem::path file_;
};

TEST_F(Y7Batch, ThePeerGetsTheCommandsAndExactlyTheFile) {
  Y7Peer peer(Y7PeerMode::Correct);
  const auto r = Upload(peer.Port());
  ASSERT_TRUE(peer.WaitForSessionEnd(std::chrono::seconds(10)));
  // EXPECT_TRUE on == keeps a failure from printing the whole 70000-byte stream.
  EXPECT_TRUE(peer.Received() == "@remoteConn,1\r@FBI,70000\r" + image_ + "@FBP,\r");
  EXPECT_TRUE(Said(r, "Attempting to connect to: 127.0.0.1")) << r.out;
  EXPECT_TRUE(Said(r, "Firmware successfully uploaded")) << r.out;
  EXPECT_EQ(r.exitCode, 0);
}

// A refused connection must give exit code 16, while a peer that accepts but never answers gives
// 2.
TEST_F(Y7Batch, ExitBitsTellARefusedConnectionFromAFailedUpload) {
  struct Case {
    const char* name;
    bool listening;
    Y7PeerMode mode;
    int exitCode;
  };
  const Case cases[] = {{"refused", false, Y7PeerMode::Correct, 16},
                        {"silent peer", true, Y7PeerMode::Silence, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint16_t port;
    ProgramResult r;
    {
      // For the refused case the peer is destroyed before the upload, so its port has no listener
      // when the program connects.
      Y7Peer peer(c.mode);
      port = peer.Port();
      if (c.listening) r = Upload(port);
    }
    if (!c.listening) r = Upload(port);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
  }
}

TEST_F(Y7Batch, APeerThatStopsReadingEndsTheUploadAsALostConnection) {
  // Far more than the socket buffers of both ends hold, so the send stalls.
  const std::string big(16 << 20, '\x5a');
  file_ = tree_.WriteFile("Y7.RUN", big);
  Y7Peer peer(Y7PeerMode::StopReading);
  const auto output = tree_.Folder() / "out.txt";
  const auto started = std::chrono::steady_clock::now();
  const auto r = Upload(peer.Port(), {"-o:" + output.string()});
  // The run must end well under the 30 s program limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(r.exitCode, 2) << r.out;
  const std::vector<std::string> tail = {
      "Error: Connection lost while uploading", "Error: Uploading firmware",
      "Error: Last Response = #FBI,OK,16777216", "*** Flash failed. Error: Flashing Error"};
  EXPECT_EQ(LastLines(ReadFileBytes(output), tail.size()), tail) << r.out;
}

TEST_F(Y7Batch, ASignalEndsASendThatWaitsOnThePeer) {
  // A 60 s reply time-out means only the signal can end the run inside the 20 s bound.
  tree_.SetInstallation("Y7", "ReplyTimeoutMs", "60000");
  file_ = tree_.WriteFile("Y7.RUN", std::string(16 << 20, '\x5a'));
  Y7Peer peer(Y7PeerMode::StopReading);
  // pid is atomic because whileRunning writes it on this thread while the stopper thread reads it.
  std::atomic<pid_t> pid{0};
  ProgramOptions opts;
  opts.whileRunning = [&](pid_t p) { pid = p; };
  std::thread stopper([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits until the program is running and the peer has taken at least 64 KiB, or until 20 s
    // pass. If no pid ever arrived, no signal is sent.
    while (std::chrono::steady_clock::now() < until && (pid == 0 || peer.Received().size() < (64 << 10)))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (pid != 0) ::kill(pid, SIGINT);
  });
  const auto output = tree_.Folder() / "out.txt";
  const auto started = std::chrono::steady_clock::now();
  const auto r = Upload(peer.Port(), {"-o:" + output.string()}, opts);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(r.exitCode, 2) << r.out;
  const std::vector<std::string> tail = {"Error: Uploading firmware",
                                         "Error: Last Response = Error uploading bytes",
                                         "*** Flash failed. Error: Flashing Error"};
  EXPECT_EQ(LastLines(ReadFileBytes(output), tail.size()), tail) << r.out;
}

TEST_F(Y7Batch, AReplyThatNeverEndsEndsTheRunAtItsDeadlineInBoundedMemory) {
  // The peak memory of a normal upload is the yardstick for the endless-reply runs.
  long baselineKb = 0;
  {
    Y7Peer peer(Y7PeerMode::Correct);
    baselineKb = Upload(peer.Port()).peakMemoryKb;
  }
  constexpr int kReplyTimeoutMs = 1500;
  tree_.SetInstallation("Y7", "ReplyTimeoutMs", std::to_string(kReplyTimeoutMs));
  // Trickle and flood are two peer modes whose reply never ends; each must be cut off at the reply
  // deadline.
  for (const auto mode : {Y7PeerMode::Trickle, Y7PeerMode::Flood}) {
    SCOPED_TRACE(mode == Y7PeerMode::Trickle ? "trickle" : "flood");
    Y7Peer peer(mode);
    const auto output = tree_.Folder() / "out.txt";
    const auto r = Upload(peer.Port(), {"-o:" + output.string()});
    ASSERT_TRUE(peer.WaitForSessionEnd(std::chrono::seconds(10)));
    // The endless reply may last at most the time-out plus one second of slack.
    EXPECT_LT(peer.EndlessReplyLasted(), std::chrono::milliseconds(kReplyTimeoutMs + 1000))
        << peer.EndlessReplyLasted().count();
    // A little more than a plain upload needs, sanitizers or not.
    EXPECT_LT(r.peakMemoryKb, baselineKb + 8 * 1024) << r.peakMemoryKb << " kB against " << baselineKb;
    EXPECT_EQ(r.exitCode, 2) << r.out;
    const auto tail = LastLines(ReadFileBytes(output), 3);
    ASSERT_EQ(tail.size(), 3u);
    EXPECT_EQ(tail[0], "Error: Uploading firmware");
    // Whatever came, the line shows at most 256 characters of it.
    EXPECT_TRUE(tail[1].starts_with("Error: Last Response = x")) << tail[1];
    // Allows the 256 shown characters plus three more.
    EXPECT_LE(tail[1].size(), std::string("Error: Last Response = ").size() + 256 + 3);
    EXPECT_EQ(tail[2], "*** Flash failed. Error: Flashing Error");
  }
}

}  // namespace
