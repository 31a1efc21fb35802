// The session operations of the window against the loopback instrument, in
// active and passive mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ftp_form_fixture.h"
#include "transfer_progress.h"
#include "tq/ftp_client.h"

namespace tq::test {
namespace {
namespace fs = std::filesystem;
using sim::FtpInstrumentOptions;

// Fills n bytes with (i*13+1) mod 256. Since 13 is odd, each run of 256 bytes takes every byte
// value once: i=0 gives 1, i=1 gives 14, i=20 gives 261&255 = 5.
std::string Bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 13 + 1) & 0xFF);
  return s;
}

class FtpSession : public ::testing::TestWithParam<bool> {
 protected:
  // Builds a fixture in the mode the test parameter names, true for passive, and checks that the
  // instrument came up.
  std::unique_ptr<FtpFormFixture> Make(FtpInstrumentOptions o = {}) {
    auto f = std::make_unique<FtpFormFixture>(o, GetParam());
    EXPECT_TRUE(f->Instrument().Running());
    return f;
  }
  // Connected and standing in the folder.
  void Enter(FtpFormFixture& f, FtpClient& client, const std::string& folder = "bin") {
    ASSERT_TRUE(f.form->FtpConnect(client)) << client.LastErrorText();
    ASSERT_TRUE(client.ChangeRemoteDir(folder));
  }
};

TEST_P(FtpSession, UploadAndDownloadWithProgressAndRate) {
  auto f = Make();
  TMainForm& form = *f->form;
  std::vector<std::string> seenBytes, seenRates;
  // Sampled on every pump. Byte captions are kept only once they end in " KB", while the rate
  // caption is kept every time.
  f->host.onPump = [&] {
    if (form.edProgress.caption.find(" KB") != std::string::npos) seenBytes.push_back(form.edProgress.caption);
    seenRates.push_back(form.edRetryProgress.caption);
  };
  FtpClient client;
  MyFtpProgress receiver(form);
  Enter(*f, client);
  // Passive mode must send no PORT and active mode no PASV while connecting and changing folder.
  EXPECT_EQ(f->Instrument().Trace().find(GetParam() ? "CMD PORT" : "CMD PASV"), std::string::npos);

  form.ProgressBar.position = 20;
  // 3<<20 is 3145728 bytes, so the last byte caption seen is 3145728/1000 = "3145 KB".
  const std::string image = Bytes(3 << 20);
  const fs::path local = f->Folder().Write("image.bin", image);
  // The step of 15 moves the bar from 20 to 35. The download's 10 then takes it to 45, and the
  // marker's 5 takes it to 50.
  ASSERT_TRUE(form.FtpUploadFile(client, receiver, local.string(), "BootImage.bin", 15, true));
  EXPECT_EQ(ReadAll(f->Instrument().Bin() / "BootImage.bin"), image);
  EXPECT_EQ(form.ProgressBar.position, 35);
  EXPECT_TRUE(receiver.AllDataSent);
  ASSERT_FALSE(seenBytes.empty());
  EXPECT_EQ(seenBytes.back(), std::to_string((3 << 20) / 1000) + " KB");
  EXPECT_EQ(form.edProgress.caption, "Upload");
  EXPECT_EQ(form.edRetryProgress.caption, "Done");
  ASSERT_FALSE(form.redStatus.lines.empty());
  EXPECT_EQ(form.redStatus.lines.back().rfind("Transfer Time: ", 0), 0u);
  EXPECT_NE(form.redStatus.lines.back().find(" seconds"), std::string::npos);

  seenBytes.clear();
  const fs::path copy = f->Folder() / "copy.bin";
  ASSERT_TRUE(form.FtpDownloadFile(client, receiver, copy.string(), "BootImage.bin", 10));
  EXPECT_EQ(ReadAll(copy), image);
  EXPECT_EQ(form.ProgressBar.position, 45);
  EXPECT_EQ(form.edProgress.caption, "Download");
  EXPECT_FALSE(seenBytes.empty());
  EXPECT_EQ(form.FExitBits, 0u);

  // A marker is made from one blank; its answer does not matter.
  ASSERT_TRUE(form.FtpUploadFile(client, receiver, "", "ExecuteBootLoad.M4", 5, false));
  EXPECT_EQ(ReadAll(f->Instrument().Bin() / "ExecuteBootLoad.M4"), " ");
  // The instrument answers the marker by leaving an update-flags file in bin.
  EXPECT_TRUE(fs::exists(f->Instrument().Bin() / "UpdateFlags_00000100"));
  EXPECT_EQ(form.ProgressBar.position, 50);
}

TEST_P(FtpSession, CancelEndsATransferAsFailed) {
  auto f = Make();
  TMainForm& form = *f->form;
  FtpClient client;
  MyFtpProgress receiver(form);
  Enter(*f, client);
  // Cancel is requested from the first pump that sees the bar above zero.
  f->host.onPump = [&] {
    if (form.ProgressBar.position > 0) form.FCancelRequested = true;
  };
  const fs::path local = f->Folder().Write("image.bin", Bytes(32 << 20));
  EXPECT_FALSE(form.FtpUploadFile(client, receiver, local.string(), "BootImage.bin", 15, true));
  EXPECT_TRUE(f->Logged("*** ERROR: Unable to upload BootImage.bin"));
  EXPECT_EQ(form.redStatus.lines.back().rfind("Transfer Time: ", 0), 0u);
  // A cancelled upload sets exactly the communication-error bit and shows the error caption.
  EXPECT_EQ(form.FExitBits, uint32_t{kCommunicationError});
  EXPECT_EQ(form.gbxResults.caption, caption::kError);

  // The second half repeats the cancel on a download. A 32 MiB file is put in bin, the flag and
  // bar are cleared, and the client reconnects if the cancel left it closed.
  std::ofstream(f->Instrument().Bin() / "big.bin", std::ios::binary) << Bytes(32 << 20);
  form.FCancelRequested = false;
  form.ProgressBar.position = 0;
  if (!client.IsConnected()) Enter(*f, client);
  const fs::path copy = f->Folder() / "copy.bin";
  EXPECT_FALSE(form.FtpDownloadFile(client, receiver, copy.string(), "big.bin", 10));
  // A cancelled download leaves no partial local file behind.
  EXPECT_FALSE(fs::exists(copy));
}

TEST_P(FtpSession, OnlyAMissingFinalReplyIsForgiven) {
  // Each fault gets a new instrument and form. Only the two faults where the final reply never
  // arrives pass, and they pass with a warning instead of an error.
  struct Case {
    const char* fault;
    bool result;
  } cases[] = {{"no_final_reply", true}, {"close_after_data", true}, {"negative_final_reply", false},
               {"drop_data", false}};
  for (const auto& k : cases) {
    auto f = Make({.faults = {k.fault}});
    TMainForm& form = *f->form;
    form.FShowExtraDetails = true;
    FtpClient client;
    MyFtpProgress receiver(form);
    // The reconnect goes back to the folder the caller stood in.
    Enter(*f, client, "config");
    const fs::path local = f->Folder().Write("restore.brf", Bytes(1 << 20));
    EXPECT_EQ(form.FtpUploadFile(client, receiver, local.string(), "B8600_Config_Upload.brf", 0, true), k.result)
        << k.fault;
    EXPECT_EQ(f->Logged("     Warning: Didn't get Final Reply"), k.result) << k.fault;
    EXPECT_EQ(f->Logged("*** ERROR: Unable to upload B8600_Config_Upload.brf"), !k.result) << k.fault;
    if (k.result) {
      EXPECT_TRUE(client.IsConnected()) << k.fault;
      EXPECT_EQ(client.CurrentRemoteDir(), "config") << k.fault;
      // A reconnect keeps what the session log held before it.
      EXPECT_NE(client.SessionLog().find("STOR"), std::string::npos) << k.fault;
      EXPECT_EQ(form.FExitBits, 0u) << k.fault;
      auto listing = client.GetTextDirListing();
      ASSERT_TRUE(listing) << k.fault;
      EXPECT_NE(listing->find("B8600_Config_Upload_Valid"), std::string::npos) << k.fault;
    }
  }
}

TEST_P(FtpSession, FailedDownloadReportsTwiceAndLeavesNoFile) {
  auto f = Make();
  TMainForm& form = *f->form;
  FtpClient client;
  MyFtpProgress receiver(form);
  Enter(*f, client);
  const fs::path local = f->Folder() / "current.brf";
  // A missing remote file fails with two error lines, one naming the remote file and one the local
  // path, and a failure sound for each.
  EXPECT_FALSE(form.FtpDownloadFile(client, receiver, local.string(), "missing.brf", 15));
  EXPECT_TRUE(f->Logged("*** ERROR: Unable to download missing.brf"));
  EXPECT_TRUE(f->Logged("*** ERROR: Unable to download " + local.string()));
  EXPECT_EQ(f->sounds.played, (std::vector<ResultSound>{ResultSound::Failure, ResultSound::Failure}));
  EXPECT_FALSE(fs::exists(local));
}

TEST_P(FtpSession, RefusedLoginAndAccessDenied) {
  {
    auto f = Make({.faults = {"refuse_login"}});
    FtpClient client;
    EXPECT_FALSE(f->form->FtpConnect(client));
    EXPECT_TRUE(f->form->redStatus.lines.empty());  // the callers report
  }
  auto f = Make({.faults = {"deny_delete"}});
  TMainForm& form = *f->form;
  FtpClient client;
  Enter(*f, client);
  ASSERT_FALSE(client.DeleteRemoteFile("SysInfo.txt"));
  // The refused delete's reply is handed to ReportFtpError, which turns it into the access-level
  // error and its hint line.
  form.ReportFtpError("Unable to erase Firmware binary", client.LastReply());
  EXPECT_TRUE(f->Logged("*** ERROR: Insufficient Access Level"));
  EXPECT_TRUE(f->Logged("           - Login as a different user or remove configuration lock"));
}

TEST_P(FtpSession, BatchConnectSaysWhereItGoes) {
  auto f = Make();
  TMainForm& form = *f->form;
  // Batch mode with saved output records the connect attempt in FOutputList between two blank
  // entries.
  form.FBatchMode = form.FSaveOutput = true;
  FtpClient client;
  ASSERT_TRUE(form.FtpConnect(client));
  EXPECT_EQ(form.FOutputList, (std::vector<std::string>{"", "Attempting to connect to: 127.0.0.1", ""}));
}

INSTANTIATE_TEST_SUITE_P(Modes, FtpSession, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

// ---- the erase wait ----

size_t Count(const std::string& text, const std::string& what) {
  // Counts occurrences without overlap by stepping past each match: "aaaa" holds "aa" twice.
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

struct EraseCase {
  const char* name;
  std::vector<std::string> faults;
  // Passed as both erase flags of WaitForRemoteErase.
  bool eraseOnlyNoWait;
  int cancelAfterPumps;  // 0: no cancel
  bool done;
  std::vector<int> bar;  // the bar positions seen, in order
};

class EraseWait : public ::testing::TestWithParam<EraseCase> {};

TEST_P(EraseWait, Outcomes) {
  const auto& k = GetParam();
  FtpFormFixture f({.faults = k.faults});
  TMainForm& form = *f.form;
  std::vector<int> bar;
  f.host.onPump = [&] {
    // Only changes of the bar are recorded, so repeated pumps at one position add a single entry.
    if (bar.empty() || bar.back() != form.ProgressBar.position) bar.push_back(form.ProgressBar.position);
    // pumps counts from the fixture's creation, connect included, so StuckUntilCancel cancels at
    // the fifth pump overall.
    if (k.cancelAfterPumps && f.host.pumps >= k.cancelAfterPumps) form.FCancelRequested = true;
  };
  FtpClient client;
  ASSERT_TRUE(form.FtpConnect(client));
  ASSERT_TRUE(client.ChangeRemoteDir("bin"));
  // An old image is placed in bin and deleted before the wait, so the wait watches the
  // instrument's answer to that delete.
  std::ofstream(f.Instrument().Bin() / "BootImage.bin") << "old";
  ASSERT_TRUE(client.DeleteRemoteFile("BootImage.bin"));
  // The bar is reset so that the first recorded position is 0.
  form.ProgressBar.position = 0;
  EXPECT_EQ(form.WaitForRemoteErase(client, false, k.eraseOnlyNoWait, k.eraseOnlyNoWait, "BootImage_Erased",
                                    "BootImage_Erasing_"),
            k.done);
  EXPECT_EQ(form.edProgress.caption, "Erasing");
  // Every outcome leaves "Erasing" as the stage caption, and the result caption is Done or Failed
  // to match the return value.
  EXPECT_EQ(form.edRetryProgress.caption, k.done ? "Done" : "Failed");
  EXPECT_EQ(bar, k.bar);
}

// Each case gives the instrument faults, the erase flag, the cancel pump, the expected result and
// the bar positions the hook should see.
INSTANTIATE_TEST_SUITE_P(
    Instrument, EraseWait,
    ::testing::Values(EraseCase{"Normal", {}, false, 0, true, {0, 50}},
                      EraseCase{"Slow", {"slow_erase"}, false, 0, true, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}},
                      // An unreadable percent keeps the bar and keeps waiting.
                      EraseCase{"UnreadablePercent", {"bad_erase_percent"}, false, 0, true, {0}},
                      EraseCase{"StuckUntilCancel", {"stuck_erase"}, false, 5, false, {0}},
                      // The bar never shows the instrument's percent.
                      EraseCase{"EraseOnlyNoWait", {"stuck_erase"}, true, 0, true, {0}},
                      // A listing that keeps failing is an erase that failed.
                      EraseCase{"ListingFails", {"drop_list"}, false, 0, false, {0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EraseWaitListing, NothingErasingEndsAtOnceAndFailedListingsAreRetried) {
  FtpFormFixture f;
  TMainForm& form = *f.form;
  FtpClient client;
  ASSERT_TRUE(form.FtpConnect(client));
  ASSERT_TRUE(client.ChangeRemoteDir("bin"));
  // With no erase under way, the wait succeeds at once.
  EXPECT_TRUE(form.WaitForRemoteErase(client, false, false, false, "BootImage_Erased", "BootImage_Erasing_"));
  // One listing, no wait step after it.
  EXPECT_EQ(Count(f.Instrument().Trace(), "CMD LIST"), 1u) << f.Instrument().Trace();
  EXPECT_TRUE(form.WaitForRemoteErase(client, true, false, false, "BootImage_Erased", "BootImage_Erasing_"));

  FtpFormFixture failing({.faults = {"drop_list"}});
  FtpClient c2;
  ASSERT_TRUE(failing.form->FtpConnect(c2));
  // With every listing dropped, the wait fails after four LIST commands: the first one and three
  // more.
  EXPECT_FALSE(failing.form->WaitForRemoteErase(c2, false, false, false, "X_Erased", "X_Erasing_"));
  EXPECT_EQ(Count(failing.Instrument().Trace(), "CMD LIST"), 4u);
}

}  // namespace
}  // namespace tq::test
