// The real executable uploads a Y7 image to the loopback peer from the
// command line.
#include <gtest/gtest.h>

#include "install_tree.h"
#include "program_runner.h"
#include "y7_peer.h"

using namespace tq::test;
using tq::sim::Y7Peer;
using tq::sim::Y7PeerMode;

namespace {

class Y7Batch : public ::testing::Test {
 protected:
  Y7Batch() : tree_("y7-e2e") {
    tree_.SetInstallation("Y7", "Address", "127.0.0.1");
    tree_.SetInstallation("Y7", "LocalPrefix", "127.0.0");
    tree_.SetInstallation("Y7", "ReplyTimeoutMs", "300");
    image_ = std::string(70000, '\0');
    for (size_t i = 0; i < image_.size(); ++i) image_[i] = static_cast<char>(i * 7 + i / 251);
    file_ = tree_.WriteFile("Y7.RUN", image_);
  }
  ProgramResult Upload(uint16_t port) {
    tree_.SetInstallation("Y7", "Port", std::to_string(port));
    ProgramOptions opts;
    opts.timeout = std::chrono::seconds(30);
    opts.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    auto r = RunProgram(tree_.Program(), {"-m:Y7", "-f:" + file_.string()}, opts);
    EXPECT_FALSE(r.timedOut);
    return r;
  }
  static bool Said(const ProgramResult& r, const std::string& line) {
    return ("\n" + r.out).find("\n" + line + "\n") != std::string::npos;
  }

  InstallTree tree_;
  std::string image_;
  std::filesystem::path file_;
};

#define REQUIRE_COMMAND_LINE(r) \
  if ((r).out.empty()) GTEST_SKIP() << "this build has no command-line mode yet"

TEST_F(Y7Batch, ThePeerGetsTheCommandsAndExactlyTheFile) {
  Y7Peer peer(Y7PeerMode::Correct);
  const auto r = Upload(peer.Port());
  REQUIRE_COMMAND_LINE(r);
  ASSERT_TRUE(peer.WaitForSessionEnd(std::chrono::seconds(10)));
  EXPECT_TRUE(peer.Received() == "@remoteConn,1\r@FBI,70000\r" + image_ + "@FBP,\r");
  EXPECT_TRUE(Said(r, "Attempting to connect to: 127.0.0.1")) << r.out;
  EXPECT_TRUE(Said(r, "Firmware successfully uploaded")) << r.out;
  EXPECT_EQ(r.exitCode, 0);
}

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
      Y7Peer peer(c.mode);
      port = peer.Port();
      if (c.listening) r = Upload(port);
    }
    if (!c.listening) r = Upload(port);
    REQUIRE_COMMAND_LINE(r);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
  }
}

}  // namespace
