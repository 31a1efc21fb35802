// Verify and the system-information readers against the loopback
// instrument, at the level of the window's core.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "ftp_form_fixture.h"
#include "roads/ftp/sys_info.h"
#include "tq/ftp_client.h"

namespace tq::test {
namespace {
namespace fs = std::filesystem;
using sim::FtpInstrumentOptions;

// The separator line expected above and below the system information in the status panel: 34
// equals signs.
const std::string kRule(34, '=');

// Every test runs twice, once for each boolean parameter; the instantiation at the end names false
// "Active" and true "Passive", and Make hands the value to the fixture.
class VerifyTest : public ::testing::TestWithParam<bool> {
 protected:
  // Builds a fixture on the loopback instrument with the given options and checks the instrument
  // is running. It then picks list entry 8 and points the flash file at a 16-byte all-zero
  // B8600.bin in the fixture folder. Standalone verify is on by default, so a test that wants the
  // road's path must clear FStandaloneVerify itself.
  std::unique_ptr<FtpFormFixture> Make(FtpInstrumentOptions o = {}) {
    auto f = std::make_unique<FtpFormFixture>(o, GetParam());
    EXPECT_TRUE(f->Instrument().Running());
    f->form->cbBrenvikType.itemIndex = 8;
    f->form->edFlashFile.caption = f->Folder().Write("B8600.bin", std::string(16, '\0')).string();
    f->form->FStandaloneVerify = true;
    return f;
  }
};

TEST_P(VerifyTest, StandaloneShowsTheSystemInformation) {
  auto f = Make();
  TMainForm& form = *f->form;
  // A leftover line from an earlier run; the expected panel below has no trace of it, so a
  // standalone verify starts the log afresh.
  form.redStatus.lines = {"earlier run"};
  form.btnVerifyClick(Sender::VerifyButton);
  EXPECT_TRUE(form.FVerifyPassed);
  EXPECT_TRUE(form.btnBegin.enabled);
  EXPECT_EQ(form.gbxResults.caption, caption::kResultsLog);
  const std::string info =
      "Brenvik 8600 System Information\nModel CodeID: 8600\nM4 Firmware: 3.005\nM0 Firmware: 1.020\nWeb Image: 2.110";
  EXPECT_EQ(form.redStatus.lines,
            (std::vector<std::string>{"", "System Information - 127.0.0.1", kRule, "", info, kRule}));
  EXPECT_EQ(f->sounds.played, std::vector<ResultSound>{ResultSound::Success});
  EXPECT_EQ(form.FExitBits, 0u);
  EXPECT_TRUE(fs::is_empty(form.FWorkFolder));  // the local copy is gone
}

TEST_P(VerifyTest, CalledByTheRoadKeepsTheLog) {
  auto f = Make();
  TMainForm& form = *f->form;
  // Reached from the road through the Begin button with standalone off, verify appends to the
  // road's log instead of replacing it and ends with the reminder line.
  form.FStandaloneVerify = false;
  form.redStatus.lines = {"Upload complete"};
  form.btnVerifyClick(Sender::BeginButton);
  ASSERT_TRUE(form.FVerifyPassed);
  EXPECT_EQ(form.redStatus.lines.front(), "Upload complete");
  EXPECT_EQ(form.redStatus.lines.back(), "Firmware flash complete - verify version above");
}

// The instrument refuses the login in three cases: standalone, called by the road, and standalone
// with extra details. The road's wording is softer and adds a line. Only the extra-details case
// logs the connection error text and adds the communication bit to the exit bits.
TEST_P(VerifyTest, RefusedConnection) {
  struct Case {
    bool standalone, extraDetails;
    const char* caption;
    std::vector<std::string> tail;
    uint32_t bits;
  } cases[] = {
      {true, false, caption::kVerifyFailed,
       {"", "*** ERROR: Unable to Connect to Brenvik.", "",
        "Please check IP Address, User Name/Password, FTP Port and click verify."},
       kVerificationError},
      {false, false, caption::kDoneVerifyFailed,
       {"", "*** POSSIBLE ERROR: Unable to Connect to Brenvik.", "",
        "Upload appeared to succeed but verification failed.", "Please check IP Address and click verify."},
       kVerificationError},
      {true, true, caption::kVerifyFailed,
       {"", "*** ERROR: Unable to Connect to Brenvik.", "",
        "Please check IP Address, User Name/Password, FTP Port and click verify."},
       kVerificationError | kCommunicationError},
  };
  for (const auto& k : cases) {
    auto f = Make({.faults = {"refuse_login"}});
    TMainForm& form = *f->form;
    form.FStandaloneVerify = k.standalone;
    form.FShowExtraDetails = k.extraDetails;
    // Begin starts enabled so the test shows that a failed verify turns it off.
    form.btnBegin.enabled = true;
    form.btnVerifyClick(Sender::VerifyButton);
    EXPECT_FALSE(form.FVerifyPassed);
    EXPECT_FALSE(form.btnBegin.enabled);
    EXPECT_EQ(form.gbxResults.caption, k.caption);
    // The log must hold at least as many lines as the expected tail, or the iterator arithmetic on
    // the next line would run before begin().
    ASSERT_GE(form.redStatus.lines.size(), k.tail.size());
    EXPECT_EQ(std::vector<std::string>(form.redStatus.lines.end() - k.tail.size(), form.redStatus.lines.end()),
              k.tail);
    EXPECT_EQ(f->Logged("*** ERROR: *** Connection Error: "), k.extraDetails);
    EXPECT_EQ(form.FExitBits, k.bits);
    EXPECT_EQ(f->sounds.played.back(), ResultSound::Failure);
    // The password never reaches the log.
    EXPECT_EQ(f->Log().find("pw"), std::string::npos);
  }
}

TEST_P(VerifyTest, ShowsTheHourglassWhileItAsksTheInstrument) {
  auto f = Make({.faults = {"refuse_login"}});
  TMainForm& form = *f->form;
  form.FShowExtraDetails = true;
  std::vector<ScreenCursor> seen;
  // The host calls onPump whenever the form pumps messages during the connection attempt. Each
  // sample must show the hourglass, and the default cursor must be back once verify returns.
  f->host.onPump = [&] { seen.push_back(form.Cursor); };
  form.btnVerifyClick(Sender::VerifyButton);
  ASSERT_FALSE(seen.empty());
  for (const auto c : seen) EXPECT_EQ(c, ScreenCursor::Hourglass);
  EXPECT_EQ(form.Cursor, ScreenCursor::Default);
}

TEST_P(VerifyTest, BatchModeSaysWhyItFailed) {
  auto f = Make({.faults = {"refuse_login"}});
  TMainForm& form = *f->form;
  // In batch mode with saved output, the attempt and the reason for failure go to FOutputList.
  form.FBatchMode = form.FSaveOutput = true;
  form.btnVerifyClick(Sender::CommandLine);
  const auto& out = form.FOutputList;
  EXPECT_NE(std::find(out.begin(), out.end(), "Attempting to connect to: 127.0.0.1"), out.end());
  EXPECT_NE(std::find(out.begin(), out.end(),
                      "Error: Unable to connect to device. Please verify connection parameters."),
            out.end());
  EXPECT_EQ(form.FExitBits, uint32_t{kVerificationError});
}

TEST_P(VerifyTest, ChecksBeforeConnecting) {
  auto f = Make();
  TMainForm& form = *f->form;
  form.edtIPAddress.caption = "0.0.0.0";
  form.btnVerifyClick(Sender::VerifyButton);
  EXPECT_EQ(f->host.boxes, std::vector<std::string>{"Invalid IP Address\nPlease enter a valid address."});
  EXPECT_EQ(form.FExitBits, uint32_t{kVerificationError});

  // Cleared so the bit set by the second check is seen on its own.
  form.FExitBits = 0;
  form.edFlashFile.caption = (f->Folder() / "none.bin").string();
  form.btnVerifyClick(Sender::VerifyButton);
  EXPECT_EQ(f->host.boxes.back(), "File Does not exist. Please select\nan existing file and try again.");
  EXPECT_EQ(form.edFlashFile.caption, "");
  EXPECT_EQ(form.FExitBits, uint32_t{kVerificationError});
  EXPECT_EQ(f->Instrument().Trace().find("CMD USER"), std::string::npos);
  // Neither early refusal plays a result sound.
  EXPECT_TRUE(f->sounds.played.empty());
}

TEST_P(VerifyTest, GarbledSystemInformationIsShownCleanButGivesNoTarget) {
  // With garbled system information verify still passes. Every character shown is code 32 or
  // above, a newline or a tab, and ReadTarget reports no target.
  auto f = Make({.faults = {"garbled_sysinfo"}});
  TMainForm& form = *f->form;
  form.btnVerifyClick(Sender::VerifyButton);
  ASSERT_TRUE(form.FVerifyPassed);
  for (const auto& line : form.redStatus.lines)
    for (char c : line) EXPECT_TRUE(static_cast<unsigned char>(c) >= 32 || c == '\n' || c == '\t') << int(c);
  Target target;
  EXPECT_FALSE(form.ReadTarget(target));
}

TEST_P(VerifyTest, TargetAfterAResetShowsTheNewFirmware) {
  // The instrument resets half a second after the reset request, so the sleep of 700 ms below
  // outlasts it.
  auto f = Make({.resetSeconds = 0.5, .oldCfgBit = false, .faults = {}});
  TMainForm& form = *f->form;
  Target target;
  ASSERT_TRUE(form.ReadTarget(target));
  EXPECT_EQ(target.ModelCode, "8600");
  EXPECT_EQ(target.M4Firmware, "3.005");

  FtpClient client;
  ASSERT_TRUE(form.FtpConnect(client));
  ASSERT_TRUE(client.ChangeRemoteDir("bin"));
  std::string image(64, '\0');
  const float v = 3.010f;
  // The image's version is the float 3.010 stored in bytes 4 to 7 of a 64-byte block;
  // BootImage.bin and then SoftReset.exe go up, which starts the reset.
  std::memcpy(image.data() + 4, &v, 4);
  ASSERT_TRUE(client.PutFileFromTextData("BootImage.bin", image, "ansi"));
  ASSERT_TRUE(client.PutFileFromTextData("SoftReset.exe", " ", "ansi"));
  client.Disconnect();
  // Away for the reset, then back on the new firmware.
  FtpClient probe;
  // Right after the upload the instrument is away resetting, so a connection fails.
  EXPECT_FALSE(form.FtpConnect(probe));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  Target after;
  ASSERT_TRUE(form.ReadTarget(after));
  EXPECT_EQ(after.M4Firmware, "3.010");
}

INSTANTIATE_TEST_SUITE_P(Modes, VerifyTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

TEST(SysInfoText, LinesLabelsAndControlCharacters) {
  // Lines split at CRLF, LF or a lone CR; "a\r\n\r\nb\r\n" keeps the empty line between but yields
  // nothing after the final break.
  EXPECT_EQ(InstrumentTextLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(InstrumentTextLines("a\r\n\r\nb\r\n"), (std::vector<std::string>{"a", "", "b"}));
  // The ten bytes include ESC and NUL: both are dropped, while the tab stays, leaving "x[2Jyz\tw".
  EXPECT_EQ(InstrumentTextLines(std::string("x\x1b[2Jy\0z\tw", 10)), std::vector<std::string>{"x[2Jyz\tw"});
  // ParseTarget matches labels only with exact case at the start of a line, and trims spaces from
  // the value ("   3.005  " gives "3.005"). A later duplicate wins (2.000 over 1.000), and a
  // leading space stops the match.
  struct Case {
    std::vector<std::string> lines;
    std::string model, m4;
  } cases[] = {
      {{"M4 Firmware:   3.005  ", "Model CodeID: 86A0"}, "86A0", "3.005"},
      {{"m4 firmware: 3.005", "model codeid: 1"}, "", ""},
      {{"M4 Firmware: 1.000", "M4 Firmware: 2.000"}, "", "2.000"},
      {{" M4 Firmware: 3.005"}, "", ""},
  };
  for (const auto& k : cases) {
    Target t;
    ParseTarget(k.lines, t);
    EXPECT_EQ(t.ModelCode, k.model);
    EXPECT_EQ(t.M4Firmware, k.m4);
  }
}

}  // namespace
}  // namespace tq::test
