// The USB road against the simulated adapter library, bound at run time
// from Installation.ini as the program binds the real one.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <set>

#include "frm_main.h"
#include "intel_hex.h"
#include "usb_fixture.h"

using namespace tq;
using namespace tq::test;

namespace {

// Flash size handed both to the simulator's scenario and to ExpectedFlash, so a read-back of
// target_flash.bin is compared over the same 128 KiB.
constexpr size_t kFlashSize = 128 * 1024;
constexpr size_t kPartSize = 40 * 1024;  // parts 2 and 3 cross a 64 KiB boundary

class UsbSimulator : public ::testing::Test {
 protected:
  // Members are built in declaration order (tree_, host_, form_, sounds_), so the folder and the
  // host exist before the form is given them; the sound player is attached only in the body.
  UsbSimulator() : tree_("usb-sim"), form_(tree_.Folder(), &host_) {
    // Installation.ini names the simulated adapter library, which the form binds at run time as it
    // binds the real one.
    tree_.SetInstallation("USB", "AdapterLibrary", TQ_USB_ADAPTER_SIM);
    form_.SetSoundPlayer(&sounds_);
    // Picks list entry 4 directly, without FormCreate, so each run flashes with that model
    // selected.
    form_.cbBrenvikType.itemIndex = 4;
    // Writes a three-part HEX set of 40 KiB parts under the tree and puts the path it returns into
    // the flash-file box as the user would.
    form_.edFlashFile.caption = WriteHexSet(tree_, "B7200_X", 3, kPartSize).string();
  }
  // An empty scenario gives the simulator's default behaviour; the text is INI-like, e.g.
  // "[Failures]\r\nAdapterDownloadHex.2=-12".
  void Run(const std::string& scenario = "") {
    ::setenv("TQ_USB_ADAPTER_SCENARIO", WriteScenario(tree_, kFlashSize, scenario).c_str(), 1);
    // The Begin click runs the whole flash before it returns, which is why the checks read the
    // results straight after.
    form_.btnBeginClick(Sender::BeginButton);
  }
  std::string Flash() const { return ReadFileBytes(tree_.Folder() / "target_flash.bin"); }
  // Matches a whole status line exactly, so leading tabs in the expected text matter.
  bool Logged(const std::string& line) const {
    const auto& l = form_.redStatus.lines;
    return std::find(l.begin(), l.end(), line) != l.end();
  }

  InstallTree tree_;
  NullFormHost host_;
  TMainForm form_;
  TraceSoundPlayer sounds_;
};

TEST_F(UsbSimulator, ThreePartSetLandsInTheTargetFlash) {
  Run();
  EXPECT_EQ(form_.redStatus.lines.back(), "Successfully Flashed Brenvik");
  EXPECT_TRUE(Flash() == ExpectedFlash(3, kPartSize, kFlashSize));
  // kFullRun is the simulator's call trace for a successful three-part run, in order.
  EXPECT_EQ(TraceCalls(tree_), kFullRun);
  EXPECT_TRUE(Logged("\tUSB Debug Adapter SN = SIM-0001"));
  EXPECT_TRUE(Logged("\tUSB Debug Adapter Firmware Version = 21"));
  EXPECT_TRUE(Logged("\tUSB DLL (USBHID.DLL) Version = 4.00 simulated"));
}

TEST_F(UsbSimulator, AFailedPartStopsTheSetAndReleasesTheAdapter) {
  // Makes the second AdapterDownloadHex call return -12.
  Run("[Failures]\r\nAdapterDownloadHex.2=-12");
  // The first eight calls match a full run up to the failing download; then only the error text is
  // fetched and the adapter released, so part 3 is never sent.
  std::vector<std::string> expected(kFullRun.begin(), kFullRun.begin() + 8);
  expected.push_back("AdapterGetErrorText");
  expected.push_back("AdapterDisconnect");
  EXPECT_EQ(TraceCalls(tree_), expected);
  EXPECT_TRUE(Logged("Scripted failure of AdapterDownloadHex part 2"));
  EXPECT_EQ(form_.redStatus.lines.back(), "*** Unable to Flash Brenvik");
  // Part 1 went in; nothing of parts 2 and 3.
  EXPECT_TRUE(Flash() == ExpectedFlash(1, kPartSize, kFlashSize));
}

TEST_F(UsbSimulator, ABadRecordFailsItsPartWithTheRecordNamed) {
  auto part2 = tree_.Folder() / "images" / "B7200_X_2_3.HEX";
  std::string text = ReadFileBytes(part2);
  // Three nested finds land on the third ':' on the third record. From there, 1 count byte, 2
  // address bytes and 1 type byte take 2+4+2 digits, so offset 9 is the first data digit.
  const auto third = text.find(':', text.find(':', text.find(':') + 1) + 1);
  // Swapping that digit between '0' and '1' changes the data while keeping it hexadecimal, so only
  // the checksum check can catch it.
  text[third + 9] = text[third + 9] == '0' ? '1' : '0';  // first data digit of line 3
  tree_.WriteFile("images/B7200_X_2_3.HEX", text);
  Run();
  EXPECT_TRUE(Logged("Invalid HEX file: HEX record at line 3: checksum mismatch"));
  EXPECT_TRUE(Flash() == ExpectedFlash(1, kPartSize, kFlashSize));
  // Even when a part is refused before download, the adapter is still disconnected last.
  EXPECT_EQ(TraceCalls(tree_).back(), "AdapterDisconnect");
}

TEST_F(UsbSimulator, AConnectionLeftOpenIsClosedBeforeTheErase) {
  // The simulator starts with its connection already open.
  Run("[Adapter]\r\nLeftConnected=1");
  const auto calls = TraceCalls(tree_);
  ASSERT_GE(calls.size(), 3u);
  // calls[0] is whatever opens the session; the stale connection must be dropped before the erase.
  EXPECT_EQ(calls[1], "AdapterDisconnect");
  EXPECT_EQ(calls[2], "AdapterEraseFlash");
  EXPECT_EQ(form_.redStatus.lines.back(), "Successfully Flashed Brenvik");
}

TEST_F(UsbSimulator, EveryCallOfARunIsMadeOnOneThread) {
  const auto threads = tree_.Folder() / "adapter_threads.txt";
  // Run once succeeding and once with the scripted part-2 failure, so the error path is held to
  // one thread as well.
  for (const std::string failure : {"", "[Failures]\r\nAdapterDownloadHex.2=-12"}) {
    SCOPED_TRACE(failure);
    // Both files are removed first so the counts belong to this pass only.
    std::filesystem::remove(threads);
    std::filesystem::remove(tree_.Folder() / "adapter_trace.txt");
    // The Threads line comes before any section header, ahead of the failure text.
    Run("Threads=" + threads.string() + "\r\n" + failure);
    std::ifstream in(threads);
    std::set<std::string> ids;
    size_t calls = 0;
    // Each line is a call name and a thread id; calls counts lines, ids keeps the distinct
    // threads.
    for (std::string name, id; in >> name >> id; ++calls) ids.insert(id);
    // Every traced call must also have logged its thread.
    EXPECT_EQ(calls, TraceCalls(tree_).size());
    EXPECT_EQ(ids.size(), 1u);
  }
}

TEST(IntelHex, ChecksEveryRecord) {
  using tq::sim::ParseIntelHex;
  // The extended linear address record sets the upper 16 bits to 0x0001, so the data record at
  // offset 0x0010 lands at 0x10010.
  const auto good = ParseIntelHex(":020000040001F9\r\n:0400100001020304E2\r\n:00000001FF\r\n");
  ASSERT_EQ(good.error, "");
  ASSERT_EQ(good.chunks.size(), 1u);
  EXPECT_EQ(good.chunks[0].address, 0x10010u);
  EXPECT_EQ(good.chunks[0].bytes, (std::vector<uint8_t>{1, 2, 3, 4}));

  // Each text breaks one rule, and the error must name the line it is on.
  const std::pair<const char*, const char*> bad[] = {
      {"0400100001020304E2\n:00000001FF\n", "HEX record at line 1: does not begin with ':'"},
      {":0400100001020304E3\n:00000001FF\n", "HEX record at line 1: checksum mismatch"},
      {":0500100001020304E2\n:00000001FF\n", "HEX record at line 1: byte count does not match the record"},
      {":04001000010203G4E2\n:00000001FF\n", "HEX record at line 1: not a hexadecimal digit"},
      {":0400100001020304E\n:00000001FF\n", "HEX record at line 1: wrong length"},
      {":0400100601020304DC\n:00000001FF\n", "HEX record at line 1: unknown record type"},
      {":0400100001020304E2\n", "HEX record at line 1: no end-of-file record"},
      {":00000001FF\n:0400100001020304E2\n", "HEX record at line 2: data after the end-of-file record"},
  };
  for (const auto& [text, error] : bad) EXPECT_EQ(ParseIntelHex(text).error, error) << text;
}

}  // namespace
