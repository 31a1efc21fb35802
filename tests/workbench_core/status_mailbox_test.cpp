// The status mailbox: unsynced writes only when a value changes, and a disk
// that refuses them costs the run nothing but one log line.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "form_fixture.h"
#include "fsync_counter.h"

namespace tq::test {
namespace {

// Files written by this process may grow to `bytes` while it lives.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored, so writing past the limit fails with an error instead of ending the
  // process.
  explicit FileSizeLimit(rlim_t bytes) {
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The old limit is restored before the old handler.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

// Returns 0 when stat fails. A changed inode after a write shows the store replaced the file.
ino_t Inode(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Writing the same value again does not write the file, so the inode stays the same.
TEST_F(FormTest, TheMailboxIsWrittenUnsyncedAndOnlyWhenAValueChanges) {
  auto& f = Form();
  const int before = FsyncCalls();
  f.IniCtrlStatus.WriteInteger("Status", "Complete", kCompleteRunning);
  const ino_t first = Inode(tree.StatusFile());
  for (int block = 0; block < 5; ++block) f.IniCtrlStatus.WriteInteger("Status", "Complete", kCompleteRunning);
  EXPECT_EQ(Inode(tree.StatusFile()), first);
  f.IniCtrlStatus.WriteString("Status", "Text", "Line Error: Parity Error");
  EXPECT_NE(Inode(tree.StatusFile()), first);
  EXPECT_EQ(IniStore(tree.StatusFile()).ReadString("Status", "Text", ""), "Line Error: Parity Error");
  // No mailbox write calls fsync.
  EXPECT_EQ(FsyncCalls() - before, 0);
  // The user's settings keep their synced write.
  f.IniCtrlMain.WriteInteger("Default", "COMPort", 2);
  // One settings write costs exactly one fsync.
  EXPECT_EQ(FsyncCalls() - before, 1);
}

TEST_F(FormTest, AMailboxTheDiskRefusesIsLoggedOnceAndStillReachesTheTimer) {
  auto& f = Form();
  f.IniCtrlStatus.WriteInteger("Status", "Complete", kCompleteRunning);
  f.cbBrenvikType.itemIndex = 2;
  f.TimerEnabled = true;
  {
    // An 8-byte limit makes every mailbox write below fail on disk.
    FileSizeLimit full(8);
    f.IniCtrlStatus.WriteString("Status", "Text", "Line Error: Parity Error");
    f.IniCtrlStatus.WriteInteger("Status", "Complete", kCompleteRunning);
    f.IniCtrlStatus.WriteInteger("Status", "Complete", kCompleteDone);
    // The read returns the held value even though the disk refused it.
    EXPECT_EQ(f.IniCtrlStatus.ReadInteger("Status", "Complete", -1), kCompleteDone);
    f.TimerTimer();
  }
  // The three failed writes give only one warning, followed by the pending text, a blank line and
  // the reboot advice.
  ASSERT_EQ(f.redStatus.lines.size(), 4u);
  EXPECT_EQ(f.redStatus.lines[0].rfind("Warning: cannot write " + tree.StatusFile().string() + ": ", 0),
            0u)
      << f.redStatus.lines[0];
  EXPECT_EQ(f.redStatus.lines[1], "Line Error: Parity Error");
  EXPECT_EQ(f.redStatus.lines[2], "");
  EXPECT_EQ(f.redStatus.lines[3], "Please reboot the Brenvik for changes to take effect.");
  EXPECT_EQ(f.gbxResults.caption, caption::kDone);
  EXPECT_FALSE(f.TimerEnabled);
  // The file was left as it was, and takes the held values at the next write.
  EXPECT_EQ(IniStore(tree.StatusFile()).ReadInteger("Status", "Complete", -1), kCompleteRunning);
  // The next write stores the held values; Text is empty because the timer cleared it.
  f.IniCtrlStatus.WriteInteger("Status", "Complete", kCompleteDone);
  EXPECT_EQ(IniStore(tree.StatusFile()).ReadInteger("Status", "Complete", -1), kCompleteDone);
  EXPECT_EQ(IniStore(tree.StatusFile()).ReadString("Status", "Text", "?"), "");
  const auto& dir = tree.Folder();
  // No file whose name starts with "Status.ini." is left in the folder.
  for (const auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().rfind("Status.ini.", 0), std::string::npos) << e.path();
}

TEST_F(FormTest, AMailboxValueWithALineBreakIsStillRefused) {
  auto& f = Form();
  // A value containing CR or LF throws IniError, so no line of it can add a section or key.
  EXPECT_THROW(f.IniCtrlStatus.WriteString("Status", "Text", "a\r\n[Status]\r\nComplete=1"), IniError);
  EXPECT_EQ(f.IniCtrlStatus.ReadInteger("Status", "Complete", -1), -1);
  EXPECT_TRUE(f.redStatus.lines.empty());
}

}  // namespace
}  // namespace tq::test
