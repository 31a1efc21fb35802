// The Y7 road against the loopback peer: what the peer receives, the log
// lines of each peer mode, the exit bits and the busy state.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "frm_main.h"
#include "install_tree.h"
#include "roads/roads.h"
#include "scripted_context.h"
#include "roads/socket/y7_image_file.h"
#include "roads/socket/y7_upload_protocol.h"
#include "y7_peer.h"

using namespace tq;
using namespace tq::test;
using tq::sim::Y7Peer;
using tq::sim::Y7PeerMode;

namespace {

std::string RandomBytes(size_t size) {
  // Seeding with the size makes the same size give the same bytes on every run.
  std::mt19937 gen(static_cast<unsigned>(size));
  std::string s(size, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// Tests set onPump to act from inside each ProcessMessages call a run makes, for example to watch
// the busy state, cancel or press Begin again.
class PumpHost : public NullFormHost {
 public:
  std::function<void()> onPump;
  void ProcessMessages() override {
    if (onPump) onPump();
  }
};

// A port on loopback that nobody listens on.
uint16_t ClosedPort() {
  // The probe is destroyed on return, so the returned port no longer has a listener.
  Y7Peer probe(Y7PeerMode::Correct);
  return probe.Port();
}

class SocketRoad : public ::testing::Test {
 protected:
  // Members are built in declaration order: tree_ and host_ exist before form_ takes the folder
  // and the host's address.
  SocketRoad() : tree_("y7-road"), form_(tree_.Folder(), &host_) {
    tree_.SetInstallation("Y7", "Address", "127.0.0.1");
    tree_.SetInstallation("Y7", "LocalPrefix", "127.0.0");
    tree_.SetInstallation("Y7", "ReplyTimeoutMs", "300");
    form_.SetSoundPlayer(&sounds_);
    form_.cbBrenvikType.itemIndex = 13;
  }
  std::string WriteImage(size_t size) {
    // Keeps the bytes in image_ so Commands can rebuild the exact stream the peer should get.
    image_ = RandomBytes(size);
    return tree_.WriteFile("Y7.RUN", image_).string();
  }
  void Run(uint16_t port, const std::string& file) {
    tree_.SetInstallation("Y7", "Port", std::to_string(port));
    form_.edFlashFile.caption = file;
    // Starts the run through the Begin button's handler, as a user click would.
    form_.btnBeginClick(Sender::BeginButton);
  }
  std::string Commands(size_t steps) const {
    // The four parts of one exchange in order: open the session, announce the size, send the raw
    // image, finish. Commands(2) gives only the first two.
    const std::string parts[] = {"@remoteConn,1\r", "@FBI," + std::to_string(image_.size()) + "\r",
                                 image_, "@FBP,\r"};
    std::string out;
    for (size_t i = 0; i < steps; ++i) out += parts[i];
    return out;
  }
  const std::vector<std::string>& Log() const { return form_.redStatus.lines; }

  InstallTree tree_;
  PumpHost host_;
  TMainForm form_;
  TraceSoundPlayer sounds_;
  std::string image_;
};

TEST_F(SocketRoad, UploadsTheFileAsTheProtocolSays) {
  Y7Peer peer(Y7PeerMode::Correct);
  bool busyDuringRun = false;
  // Records whether the form reported a run in progress during any pump of the run.
  host_.onPump = [&] { busyDuringRun = busyDuringRun || form_.RunInProgress(); };
  Run(peer.Port(), WriteImage(123456));
  ASSERT_TRUE(peer.WaitForSessionEnd(std::chrono::seconds(10)));
  // EXPECT_TRUE on == avoids printing 123456 bytes; only the first 40 received bytes are shown on
  // failure.
  EXPECT_TRUE(peer.Received() == Commands(4)) << peer.Received().substr(0, 40);
  EXPECT_EQ(Log(), (std::vector<std::string>{"Connection established", "Firmware successfully uploaded"}));
  EXPECT_EQ(form_.gbxResults.caption, caption::kDone);
  EXPECT_EQ(form_.FExitBits, 0u);
  // A successful run plays no sound.
  EXPECT_TRUE(sounds_.played.empty());
  EXPECT_EQ(form_.ProgressBar.position, 100);
  EXPECT_TRUE(busyDuringRun);
  EXPECT_FALSE(form_.RunInProgress());
}

TEST_F(SocketRoad, EachPeerModeEndsAsTheInstrumentWould) {
  struct Case {
    const char* name;
    Y7PeerMode mode;
    int wrongStep;
    size_t fileSize;
    // wrongStep is the reply, counted from 1, that the WrongPrefix peer spoils. stepsReceived is
    // how many of the four parts from Commands reached the peer before the run stopped.
    size_t stepsReceived;  // how much of the exchange reached the peer
    std::vector<std::string> lines;
  };
  // 16u << 20 is 16777216, the size announced for the dropped file.
  const std::string lost = "Error: Last Response = #FBI,OK," + std::to_string(16u << 20);
  const std::vector<Case> cases = {
      {"wrong session reply", Y7PeerMode::WrongPrefix, 1, 1000, 1,
       {"Error: Uploading firmware", "Error: Last Response = #remoteConn,ZIZA"}},
      {"wrong announcement reply", Y7PeerMode::WrongPrefix, 2, 1000, 2,
       {"Error: Uploading firmware", "Error: Last Response = #FBI,NO,1000"}},
      {"wrong file reply", Y7PeerMode::WrongPrefix, 3, 1000, 3,
       {"Error: Uploading firmware", "Error: Last Response = #FBPBUSY"}},
      {"wrong final reply", Y7PeerMode::WrongPrefix, 4, 1000, 4,
       {"Error: Bootloader may not be called", "Error: Last Response = #FBP,ERR"}},
      {"split replies", Y7PeerMode::SplitReply, 1, 1000, 4, {"Firmware successfully uploaded"}},
      {"silence", Y7PeerMode::Silence, 1, 1000, 1,
       {"Error: Uploading firmware", "Error: Last Response = "}},
      {"dropped mid-file", Y7PeerMode::DropMidFile, 1, 16u << 20, 0,
       {"Error: Connection lost while uploading", "Error: Uploading firmware", lost}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // form_ is shared by all cases, so the exit bits are cleared before each one.
    form_.FExitBits = 0;
    Y7Peer peer(c.mode, c.wrongStep);
    Run(peer.Port(), WriteImage(c.fileSize));
    ASSERT_TRUE(peer.WaitForSessionEnd(std::chrono::seconds(10)));
    std::vector<std::string> expected = {"Connection established"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(Log(), expected);
    // A peer dropped mid-file holds only part of the image, so its stream is not compared.
    if (c.stepsReceived > 0) {
      EXPECT_TRUE(peer.Received() == Commands(c.stepsReceived));
    }
    // Only split replies succeed. A reply arriving in pieces must still be put together and
    // accepted.
    const bool success = c.mode == Y7PeerMode::SplitReply;
    EXPECT_EQ(form_.FExitBits, success ? 0u : static_cast<uint32_t>(kFlashingError));
    EXPECT_EQ(form_.gbxResults.caption, success ? caption::kDone : caption::kError);
    // No case here plays a sound, not even the failures; only the refused connection below does.
    EXPECT_TRUE(sounds_.played.empty());
    EXPECT_FALSE(form_.RunInProgress());
  }
}

TEST_F(SocketRoad, ARefusedConnectionIsACommunicationError) {
  // A refused connection logs a single line, sets the communication-error bit and plays the
  // failure sound.
  Run(ClosedPort(), WriteImage(10));
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0],
            "*** ERROR: Unable to Connect. Please that the proper connection steps have been followed.");
  EXPECT_EQ(form_.FExitBits, static_cast<uint32_t>(kCommunicationError));
  EXPECT_EQ(sounds_.played, std::vector<ResultSound>{ResultSound::Failure});
  EXPECT_EQ(form_.gbxResults.caption, caption::kError);
}

TEST_F(SocketRoad, OutsideTheSubnetAndWithoutAFileNothingIsSent) {
  Y7Peer peer(Y7PeerMode::Correct);
  // A prefix the loopback address does not match fails the subnet check.
  tree_.SetInstallation("Y7", "LocalPrefix", "203.0.113");
  tree_.SetInstallation("Y7", "Port", std::to_string(peer.Port()));
  // Begin refuses a missing file itself; the road checks it again.
  form_.edFlashFile.caption = (tree_.Folder() / "missing.RUN").string();
  // Calls the road directly, past Begin, so both the subnet check and the file check report. Each
  // adds two log lines.
  RunSocketFlash(form_);
  ASSERT_EQ(Log().size(), 4u);
  EXPECT_EQ(Log()[0].rfind("Error: LocalIP = ", 0), 0u);
  EXPECT_EQ(Log()[1], "Error: Please change PC to domain of 203.0.113.*");
  EXPECT_EQ(Log()[2], "Error: File is not valid");
  EXPECT_EQ(Log()[3], "Error: Please check file path to ensure file exists");
  // The peer must see no session at all within 100 ms.
  EXPECT_FALSE(peer.WaitForSessionEnd(std::chrono::milliseconds(100)));
  EXPECT_EQ(form_.FExitBits, static_cast<uint32_t>(kFlashingError));
}

TEST_F(SocketRoad, ACommandLineRunSaysWhereItConnects) {
  Y7Peer peer(Y7PeerMode::Correct);
  // In batch mode with output saved, the connect line goes to FOutputList between blank lines,
  // ahead of the usual log lines.
  form_.FBatchMode = true;
  form_.FSaveOutput = true;
  Run(peer.Port(), WriteImage(100));
  EXPECT_EQ(form_.FOutputList,
            (std::vector<std::string>{"", "Attempting to connect to: 127.0.0.1", "",
                                      "Connection established", "Firmware successfully uploaded"}));
}

TEST_F(SocketRoad, ACancelEndsTheWaitForAReply) {
  // A ten-minute reply time-out leaves the cancel as the only way to end the silent wait.
  tree_.SetInstallation("Y7", "ReplyTimeoutMs", "600000");
  Y7Peer peer(Y7PeerMode::Silence);
  host_.onPump = [&] {
    // Cancels once, as soon as the peer has received anything.
    if (!form_.FCancelRequested && peer.Received().size() > 0) form_.btnCancelClick();
  };
  Run(peer.Port(), WriteImage(100));
  EXPECT_TRUE(form_.FCancelRequested);
  // The last response is empty because the peer never answered.
  EXPECT_EQ(Log().back(), "Error: Last Response = ");
  EXPECT_EQ(form_.FExitBits, static_cast<uint32_t>(kFlashingError));
}

TEST_F(SocketRoad, BeginIsRefusedWhileTheUploadRuns) {
  Y7Peer peer(Y7PeerMode::Correct);
  bool tried = false;
  // Presses Begin once, from the first pump after a log line appears, while the upload is still
  // running.
  host_.onPump = [&] {
    if (tried || Log().empty()) return;
    tried = true;
    form_.UserBegin();
  };
  Run(peer.Port(), WriteImage(2000));
  ASSERT_TRUE(peer.WaitForSessionEnd(std::chrono::seconds(10)));
  EXPECT_TRUE(tried);
  // The peer still sees exactly one exchange and the log gains nothing, so the second Begin
  // started nothing.
  EXPECT_TRUE(peer.Received() == Commands(4));
  EXPECT_EQ(Log(), (std::vector<std::string>{"Connection established", "Firmware successfully uploaded"}));
}

TEST_F(SocketRoad, AnEmptyFileIsAnnouncedAndAccepted) {
  Y7Peer peer(Y7PeerMode::Correct);
  Run(peer.Port(), WriteImage(0));
  ASSERT_TRUE(peer.WaitForSessionEnd(std::chrono::seconds(10)));
  // An empty file is announced with size 0, and nothing comes between the announcement and the
  // final command.
  EXPECT_EQ(peer.Received(), "@remoteConn,1\r@FBI,0\r@FBP,\r");
  EXPECT_EQ(Log().back(), "Firmware successfully uploaded");
}

TEST_F(SocketRoad, StartsAfreshAfterACancelledRun) {
  Y7Peer peer(Y7PeerMode::Correct);
  // A cancel request left over from an earlier run must not stop a new one.
  form_.FCancelRequested = true;
  Run(peer.Port(), WriteImage(5000));
  EXPECT_EQ(Log().back(), "Firmware successfully uploaded");
}

}  // namespace

namespace {

TEST(Y7Replies, AreAcceptedByTheirPrefix) {
  struct Case {
    const char* reply;
    const char* expected;
    size_t length;
    bool accepted;
  };
  const Case cases[] = {
      {"#remoteConn,ZIZA Connected", "#remoteConn,ZIZA Connected ", 26, true},
      {"#remoteConn,ZIZA Connected and more", "#remoteConn,ZIZA Connected ", 26, true},
      {"#remoteConn,ZIZA", "#remoteConn,ZIZA Connected ", 26, false},
      {"#FBI,OK", "#FBI,OK,", 7, true},
      {"#FBI,OK,123456", "#FBI,OK,", 7, true},
      {"#FBI,NO,123456", "#FBI,OK,", 7, false},
      {"#FBPREADY", "#FBPREADY", 9, true},
      {"", "#FBPREADY", 9, false},
  };
  // The expectations show only the first length characters of expected are compared. With
  // "#FBI,OK," and 7, a bare "#FBI,OK" passes. "#remoteConn,ZIZA" has 16 characters, fewer than
  // 26, and is refused, as is an empty reply.
  for (const auto& c : cases)
    EXPECT_EQ(Y7UploadProtocol::Accepted(c.reply, c.expected, c.length), c.accepted) << c.reply;
}

}  // namespace

namespace {

TEST(Y7ImageFile, IsLoadedWholeAndMustFitThirtyTwoBits) {
  InstallTree tree("y7-image");
  const auto small = tree.WriteFile("small.RUN", std::string("\0\1\2", 3));
  const auto empty = tree.WriteFile("empty.RUN", "");
  const auto huge = tree.WriteFile("huge.RUN", "");
  // 2^32 bytes, one more than a 32-bit size can hold. Resizing makes the file without writing any
  // data.
  std::filesystem::resize_file(huge, uint64_t{1} << 32);  // sparse: takes no room
  struct Case {
    std::filesystem::path path;
    Y7ImageError error;
    size_t size;
  };
  const Case cases[] = {{small, Y7ImageError::None, 3},
                        {empty, Y7ImageError::None, 0},
                        {huge, Y7ImageError::TooLarge, 0},
                        {tree.Folder() / "none.RUN", Y7ImageError::Missing, 0},
                        {tree.Folder(), Y7ImageError::Missing, 0}};
  for (const auto& c : cases) {
    const auto image = LoadY7Image(c.path.string());
    EXPECT_EQ(image.error, c.error) << c.path;
    EXPECT_EQ(image.bytes.size(), c.size) << c.path;
  }
  EXPECT_EQ(LoadY7Image(small.string()).bytes, std::string("\0\1\2", 3));
  EXPECT_EQ(Y7ImageErrorLines(Y7ImageError::TooLarge),
            std::vector<std::string>{"Error: File is too large: the Y7 takes files below 4 GiB"});
}

}  // namespace

namespace {

// Runs the socket road on a scripted context with no form. A spoiled final reply must end in exit
// bits 2.
TEST(SocketRoadContext, RunsWithoutAWindowAndEndsInItsVerdict) {
  InstallTree tree("y7-context");
  tree.SetInstallation("Y7", "Address", "127.0.0.1");
  tree.SetInstallation("Y7", "LocalPrefix", "127.0.0");
  tree.SetInstallation("Y7", "ReplyTimeoutMs", "300");
  const std::string file = tree.WriteFile("Y7.RUN", RandomBytes(5000)).string();
  struct Case {
    Y7PeerMode mode;
    bool succeeds;
    uint32_t bits;
  };
  for (const Case c : {Case{Y7PeerMode::Correct, true, 0}, Case{Y7PeerMode::WrongPrefix, false, 2}}) {
    Y7Peer peer(c.mode, 4);
    tree.SetInstallation("Y7", "Port", std::to_string(peer.Port()));
    ScriptedContext context(tree.Folder(), file);
    RunVerdict verdict(RunEnding::Socket);
    FlashOverSocket(context, verdict);
    EXPECT_EQ(verdict.Succeeded(), c.succeeds);
    EXPECT_EQ(verdict.Bits(), c.bits);
    // The busy state must turn on once and off once per run.
    EXPECT_EQ(context.busyChanges, (std::vector<bool>{true, false}));
    ASSERT_FALSE(context.lines.empty());
    EXPECT_EQ(context.lines.front(), "Connection established");
    if (c.succeeds) {
      // Progress is checked only on success.
      EXPECT_EQ(context.progress, 100);
    }
  }
}

}  // namespace
