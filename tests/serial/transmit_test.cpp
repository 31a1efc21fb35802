// The engine's frames against a scripted loader: skips and their headers,
// block numbers, the short tail, resends, EOT and the mailbox.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "fake_loader_line.h"
#include "frm_main.h"
#include "roads/serial/serial_session.h"

using namespace tq;
using namespace tq::serial;
using tq::test::FakeLoaderLine;
using tq::test::SentFrame;
namespace fs = std::filesystem;

namespace {

// Byte i is (i * 31 + seed) % 251, so every value lies in 0..250 and none is 0xFF. Filling a range
// with 0xFF is the only way these tests make a blank block. With seed 3, the bytes run 3, 34, 65
// and so on.
std::string Pattern(std::size_t n, unsigned seed = 3) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed) % 251);
  return s;
}

class TransmitTest : public ::testing::Test {
 protected:
  // The process id and a counter shared by all tests give each test its own folder. Parallel test
  // processes and repeated tests then never share image files, and remove_all first clears
  // anything left by an earlier run.
  void SetUp() override {
    static std::atomic<int> counter{0};
    folder_ = fs::path(TQ_TEST_ROOT) /
              ("serial-transmit-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    form_ = std::make_unique<TMainForm>(folder_, &host_);
    // A short reply time-out keeps the unanswered-frame cases quick. The slow-line test raises it
    // for itself.
    form_->FReplyTimeout = 5;
    form_->FRetries = 10;
  }
  void TearDown() override {
    // The form is destroyed before its folder is removed, so the folder goes away only after
    // everything built on it is gone.
    form_.reset();
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // Writes the image to disk and also hands it to the form, then builds a fresh SerialSession on
  // the shared fake line for this one transfer. The fake line keeps its frames across calls, so a
  // test that transmits twice must clear them in between.
  bool Transmit(const std::string& image, int blockSize = 1024, const std::string& name = "IMG.B80") {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << image;
    form_->FImageName = path.string();
    form_->FImageFile = image;
    form_->FBlockSize = blockSize;
    SerialSession session(*form_, line_, EngineWaits{0, 0});
    return session.TransmitImage(static_cast<int64_t>(image.size()));
  }

  // "H<size>" for a header, "<n>" for a long frame, "s<n>" for a short one, "E" for EOT.
  std::vector<std::string> Sent() const {
    // Each recorded frame becomes one short tag, so a test can compare the whole exchange in one
    // line.
    std::vector<std::string> out;
    for (const SentFrame& f : line_.frames) {
      // Frames headed by SOH are the 128-byte ones and get the "s" mark. Any other data head
      // counts as long.
      const std::string kind = f.head == SOH ? "s" : "";
      if (f.head == EOT) {
        out.push_back("E");
      } else if (f.n == 0) {
        // Block number 0 marks a header.
        const std::string text = f.HeaderText();
        // The size field runs from just after the first '|' to the next space. The expectations
        // put it at the bytes still to send divided by 16, rounded down: 3072 bytes gives 192 and
        // 2148 gives 134.
        const auto info = text.find('|') + 1;
        out.push_back(kind + "H" + text.substr(info, text.find(' ', info) - info));
      } else {
        out.push_back(kind + std::to_string(f.n));
      }
    }
    return out;
  }
  // Returns -1 when the Complete entry was never written.
  int Complete() const { return form_->IniCtrlStatus.ReadInteger("Status", "Complete", -1); }

  fs::path folder_;
  NullFormHost host_;
  std::unique_ptr<TMainForm> form_;
  FakeLoaderLine line_;
};

using Frames = std::vector<std::string>;

}  // namespace

// The middle KiB is all 0xFF and is not sent. A new header then announces the 1024 bytes left, and
// the third KiB goes out as block 2, not 3, because skipped blocks take no number.
TEST_F(TransmitTest, BlankBlockIsSkippedAndTheNextOneAnnounced) {
  std::string image = Pattern(3 * 1024);
  std::fill(image.begin() + 1024, image.begin() + 2048, '\xFF');
  ASSERT_TRUE(Transmit(image));
  EXPECT_EQ(Sent(), (Frames{"H192", "1", "H64", "2", "E"}));
  // frames[3] is that block 2, and it must carry image bytes 2048..3071.
  EXPECT_EQ(std::string(line_.frames[3].data.begin(), line_.frames[3].data.end()), image.substr(2048));
  for (const auto& f : line_.frames) EXPECT_TRUE(f.crcOk);
}

// 2148 bytes: two long blocks, then the last 100 bytes in one short frame whose other 28 bytes are
// 0xFF.
TEST_F(TransmitTest, ShortTailIsPaddedWithFF) {
  const std::string image = Pattern(2 * 1024 + 100);
  ASSERT_TRUE(Transmit(image));
  EXPECT_EQ(Sent(), (Frames{"H134", "1", "2", "s3", "E"}));
  const auto& tail = line_.frames[3].data;
  ASSERT_EQ(tail.size(), 128u);
  EXPECT_EQ(std::string(tail.begin(), tail.begin() + 100), image.substr(2048));
  EXPECT_TRUE(std::all_of(tail.begin() + 100, tail.end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(form_->ProgressBar.position, 100);
  EXPECT_EQ(form_->edProgress.caption, "2K");
}

// 1409 bytes: one long block, then 385 bytes in four short frames. Three of them are full and the
// last holds a single data byte. The header reads 1409 / 16 = 88.
TEST_F(TransmitTest, TailOfSeveralShortBlocks) {
  ASSERT_TRUE(Transmit(Pattern(1024 + 3 * 128 + 1)));
  EXPECT_EQ(Sent(), (Frames{"H88", "1", "s2", "s3", "s4", "s5", "E"}));
}

// The skip lands on the 100-byte tail, so the second header announces 100 / 16 = 6.
TEST_F(TransmitTest, HeaderAfterASkipIntoTheTailGoesShortOrLongByItsName) {
  std::string image = Pattern(2 * 1024 + 100);
  std::fill(image.begin() + 1024, image.begin() + 2048, '\xFF');
  ASSERT_TRUE(Transmit(image));
  EXPECT_EQ(Sent(), (Frames{"H134", "1", "sH6", "s2", "E"}));

  // Clears the first run's frames, which the fake line still holds.
  line_.frames.clear();
  ASSERT_TRUE(Transmit(image, 1024, std::string(120, 'N')));
  // The long name does not fit 128 bytes: that header goes as a long frame.
  EXPECT_EQ(Sent(), (Frames{"H134", "1", "H6", "s2", "E"}));
}

// 300 KiB gives 302 frames: the header, 300 blocks and EOT. After 255 the number goes back to 1,
// not 0, so 0 stays with headers. Frame 256 carries n = 1.
TEST_F(TransmitTest, BlockNumbersRunOneTo255ThenOneAgain) {
  ASSERT_TRUE(Transmit(Pattern(300 * 1024)));
  ASSERT_EQ(line_.frames.size(), 302u);
  for (std::size_t i = 1; i <= 300; ++i) {
    const int expected = i <= 255 ? static_cast<int>(i) : static_cast<int>(i - 255);
    ASSERT_EQ(line_.frames[i].n, expected) << i;
  }
}

// With 128-byte blocks there is no header and no skip: the blank second block still goes out as
// s2.
TEST_F(TransmitTest, XmodemSendsEveryBlockShortWithoutHeader) {
  std::string image = Pattern(3 * 128);
  std::fill(image.begin() + 128, image.begin() + 256, '\xFF');
  ASSERT_TRUE(Transmit(image, 128));
  EXPECT_EQ(Sent(), (Frames{"s1", "s2", "s3", "E"}));
}

// The answer callback sees each frame's index. Frames 2 and 3 are block 2 and its first resend, so
// two NAKs send block 2 three times and the retry count shows 2.
TEST_F(TransmitTest, NakCostsOneResendAndIsCounted) {
  line_.answer = [](std::size_t i, const SentFrame&) -> std::optional<uint8_t> {
    return i == 2 || i == 3 ? NAK : ACK;
  };
  ASSERT_TRUE(Transmit(Pattern(2 * 1024)));
  EXPECT_EQ(Sent(), (Frames{"H128", "1", "2", "2", "2", "E"}));
  EXPECT_EQ(form_->edRetryProgress.caption, "2");
}

TEST_F(TransmitTest, AReplyIsAwaitedBlockedOnThePortNotInPolls) {
  // Each answer comes as late as one over a slow line; none is missed.
  form_->FReplyTimeout = 5000;
  line_.answerDelay = std::chrono::milliseconds(120);
  // Five frames are answered: the header, three blocks and EOT.
  ASSERT_TRUE(Transmit(Pattern(3 * 1024)));
  EXPECT_EQ(Sent(), (Frames{"H192", "1", "2", "3", "E"}));
  // A wake-up per pump of the window while the answer is on its way, and
  // the one that takes it: not one per poll of the time-out's count.
  const int answers = 5;
  // Each late answer may cost the wake-ups of its 120 ms delay split into kReplyPumpMs windows,
  // plus two.
  EXPECT_LE(line_.waits, answers * (120 / kReplyPumpMs + 2)) << line_.waits;
}

TEST_F(TransmitTest, UnexpectedBytesAreIgnoredUntilTheTimeOut) {
  // Frame 1 gets 'x', which is neither ACK nor NAK. The engine keeps waiting until the time-out,
  // then resends block 1 once.
  line_.answer = [](std::size_t i, const SentFrame&) -> std::optional<uint8_t> {
    return i == 1 ? 'x' : ACK;
  };
  ASSERT_TRUE(Transmit(Pattern(1024)));
  EXPECT_EQ(Sent(), (Frames{"H64", "1", "1", "E"}));
}

TEST_F(TransmitTest, NakStormFailsAfterTheRetries) {
  // With four tries block 1 goes out four times and no EOT follows. The retry caption counts only
  // the three resends after the first send.
  form_->FRetries = 4;
  line_.answer = [](std::size_t i, const SentFrame&) -> std::optional<uint8_t> {
    return i == 0 ? ACK : NAK;
  };
  EXPECT_FALSE(Transmit(Pattern(2 * 1024)));
  EXPECT_EQ(Sent(), (Frames{"H128", "1", "1", "1", "1"}));
  EXPECT_EQ(form_->edRetryProgress.caption, "3");
}

TEST_F(TransmitTest, UnacknowledgedEotFailsAndDoneIsNeverWritten) {
  form_->FRetries = 3;
  // A null answer means the fake line stays silent.
  line_.answer = [](std::size_t, const SentFrame& f) -> std::optional<uint8_t> {
    if (f.head == EOT) return std::nullopt;
    return ACK;
  };
  // EOT is sent FRetries times and never answered, so Complete keeps the running value.
  EXPECT_FALSE(Transmit(Pattern(1024)));
  EXPECT_EQ(Sent(), (Frames{"H64", "1", "E", "E", "E"}));
  EXPECT_EQ(Complete(), kCompleteRunning);
}

TEST_F(TransmitTest, NoRetriesMeansEveryFrameFails) {
  // Zero retries means not even a first try: nothing reaches the line.
  form_->FRetries = 0;
  EXPECT_FALSE(Transmit(Pattern(1024)));
  EXPECT_TRUE(line_.frames.empty());
}

TEST_F(TransmitTest, FullOutputQueueLosesNoByte) {
  // The fake line reports a full output queue for three polls. The frames must still arrive whole,
  // with valid CRCs.
  line_.noRoomPolls = 3;
  ASSERT_TRUE(Transmit(Pattern(1024)));
  EXPECT_EQ(Sent(), (Frames{"H64", "1", "E"}));
  for (const auto& f : line_.frames) EXPECT_TRUE(f.crcOk);
}

TEST_F(TransmitTest, ReplyWithALineErrorIsDroppedAndTheFrameResent) {
  // The first two replies come with line errors and are dropped, so the header goes out three
  // times. The status text holds only the first error; the second waits, as the next test shows.
  line_.readErrors = {LineErrorClass::Parity, LineErrorClass::Framing};
  ASSERT_TRUE(Transmit(Pattern(1024)));
  EXPECT_EQ(Sent(), (Frames{"H64", "H64", "H64", "1", "E"}));
  EXPECT_EQ(form_->IniCtrlStatus.ReadString("Status", "Text", ""), "Line Error: Parity Error");
}

TEST_F(TransmitTest, ASecondLineErrorWaitsForTheMailboxToEmpty) {
  // Calls ReadPortByte directly with three queued bytes and three error classes. Each read reports
  // LineError with its own status byte.
  SerialSession session(*form_, line_, EngineWaits{0, 0});
  line_.inbox = {'a', 'b', 'c'};
  line_.readErrors = {LineErrorClass::Parity, LineErrorClass::Break, LineErrorClass::Framing};
  uint8_t b, status;
  bool got;
  EXPECT_EQ(session.ReadPortByte(b, got, status), ReadResult::LineError);
  EXPECT_EQ(status, 0x10);
  EXPECT_EQ(session.ReadPortByte(b, got, status), ReadResult::LineError);
  EXPECT_EQ(status, 0x80);
  EXPECT_EQ(session.ReadPortByte(b, got, status), ReadResult::LineError);
  // On the third read no byte is handed out.
  EXPECT_FALSE(got);
  // The first error text stays in the mailbox. Later ones wait until the Text entry is empty
  // again.
  EXPECT_EQ(form_->IniCtrlStatus.ReadString("Status", "Text", ""), "Line Error: Parity Error");
  form_->IniCtrlStatus.WriteString("Status", "Text", "");  // the timer took it
  // Without a final flush, FlushStatusTexts moves only the next waiting text into the emptied
  // mailbox. The final flush then writes both the break and the framing text to the status lines.
  session.FlushStatusTexts(false);
  EXPECT_EQ(form_->IniCtrlStatus.ReadString("Status", "Text", ""), "Line Error: Break Condition");
  session.FlushStatusTexts(true);
  EXPECT_EQ(form_->redStatus.lines,
            (std::vector<std::string>{"Line Error: Break Condition", "Line Error: Framing Error"}));
}
