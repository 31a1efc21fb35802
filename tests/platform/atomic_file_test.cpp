/*
 * Tests atomic file replacement. WriteFileAtomically writes the whole content with a given mode,
 * names the path when it fails, follows chains of symbolic links to the file they name while
 * leaving the links in place, and calls fsync only for Durability::Synced. CanWriteFileAtomically
 * predicts whether a write would succeed without changing anything. The fixture gives each test
 * its own empty folder, and EntryCount checks that no temporary file is left beside the target.
 */
#include "tq/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "fsync_counter.h"

namespace fs = std::filesystem;

namespace {

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named by process id and test name so that concurrent runs and separate tests
    // never share it; it is removed first in case an earlier run left it behind.
    dir = fs::path(TQ_TEST_ROOT) /
          ("atomic-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Reads in binary so that CR LF pairs and embedded NUL bytes survive for exact comparison.
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Counts only the folder's direct entries; a leftover temporary file raises the count.
  size_t EntryCount() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }
  fs::path dir;
};

TEST_F(AtomicFileTest, ReplacesTheWholeFileWithTheGivenModeAndLeavesNoTemporary) {
  const fs::path target = dir / "a.ini";
  std::string error;
  ASSERT_TRUE(tq::WriteFileAtomically(target, "first\r\nlonger line\r\n", fs::perms::owner_read |
                                          fs::perms::owner_write | fs::perms::group_read, error))
      << error;
  ASSERT_TRUE(tq::WriteFileAtomically(target, std::string("b\0c", 3), fs::perms::owner_read |
                                          fs::perms::owner_write, error))
      << error;
  EXPECT_EQ(Read(target), std::string("b\0c", 3));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(AtomicFileTest, AFailedWriteSaysWhyAndLeavesTheOldFile) {
  std::string error;
  // Missing parent folders are not created, and the error must name the file.
  EXPECT_FALSE(tq::WriteFileAtomically(dir / "no" / "such" / "x.log", "a", fs::perms::owner_read,
                                       error));
  EXPECT_NE(error.find("x.log"), std::string::npos) << error;

  // A folder in the target's place cannot be renamed over.
  const fs::path taken = dir / "taken";
  fs::create_directories(taken / "inner");
  error.clear();
  // Replacing a non-empty folder must fail and leave the folder and its contents as they were.
  EXPECT_FALSE(tq::WriteFileAtomically(taken, "new", fs::perms::owner_read, error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(fs::is_directory(taken / "inner"));
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(AtomicFileTest, ThroughASymbolicLinkTheFileItNamesIsReplacedAndTheLinkStays) {
  fs::create_directories(dir / "real");
  const fs::path file = dir / "real" / "out.log";
  std::ofstream(file) << "old";
  // A chain: a relative link to an absolute one.
  fs::create_symlink(file, dir / "real" / "inner");
  fs::create_symlink("real/inner", dir / "outer");
  std::string error;
  ASSERT_TRUE(tq::WriteFileAtomically(dir / "outer", "new", fs::perms::owner_read | fs::perms::owner_write,
                                      error))
      << error;
  EXPECT_EQ(Read(file), "new");
  EXPECT_EQ(fs::read_symlink(dir / "outer"), "real/inner");
  EXPECT_EQ(fs::read_symlink(dir / "real" / "inner"), file);
  EXPECT_TRUE(tq::CanWriteFileAtomically(dir / "outer", error)) << error;
  // dir holds real and outer, and real holds out.log and inner: two entries each, so no temporary
  // file is left next to the real file either.
  EXPECT_EQ(EntryCount(), 2u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 2);

  // A link to a folder's entry that does not exist yet makes that file.
  fs::create_symlink("real/made.log", dir / "dangling");
  ASSERT_TRUE(tq::WriteFileAtomically(dir / "dangling", "made", fs::perms::owner_read, error)) << error;
  EXPECT_EQ(Read(dir / "real" / "made.log"), "made");
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));

  // A loop is refused and left as it is.
  fs::create_symlink("loop-b", dir / "loop-a");
  fs::create_symlink("loop-a", dir / "loop-b");
  error.clear();
  EXPECT_FALSE(tq::WriteFileAtomically(dir / "loop-a", "x", fs::perms::owner_read, error));
  EXPECT_NE(error.find("loop-a"), std::string::npos) << error;
  EXPECT_FALSE(tq::CanWriteFileAtomically(dir / "loop-a", error));
  EXPECT_TRUE(fs::is_symlink(dir / "loop-a"));
  EXPECT_EQ(fs::read_symlink(dir / "loop-a"), "loop-b");
  // Five entries: real, outer, dangling, loop-a and loop-b.
  EXPECT_EQ(EntryCount(), 5u);
}

TEST_F(AtomicFileTest, OnlyASyncedWriteWaitsForTheDisk) {
  struct Case {
    tq::Durability durability;
    int fsyncs;
  };
  // Synced must add exactly one counted fsync and Unsynced none, measured as the change in
  // FsyncCalls across one write.
  for (const Case c : {Case{tq::Durability::Synced, 1}, Case{tq::Durability::Unsynced, 0}}) {
    SCOPED_TRACE(c.fsyncs);
    const fs::path target = dir / "s.ini";
    std::string error;
    const int before = tq::test::FsyncCalls();
    // The content differs per round, so the second round replaces an existing file rather than
    // creating one.
    ASSERT_TRUE(tq::WriteFileAtomically(target, "x=" + std::to_string(c.fsyncs),
                                        fs::perms::owner_read | fs::perms::owner_write, error,
                                        c.durability))
        << error;
    EXPECT_EQ(tq::test::FsyncCalls() - before, c.fsyncs);
    EXPECT_EQ(Read(target), "x=" + std::to_string(c.fsyncs));
    EXPECT_EQ(EntryCount(), 1u);
  }
}

}  // namespace

TEST_F(AtomicFileTest, TheWriteIsForeseenWithoutTouchingWhatStandsThere) {
  const fs::path kept = dir / "kept.log";
  std::ofstream(kept) << "old";
  fs::create_directories(dir / "folder");
  struct Case {
    fs::path path;
    bool writable;
  };
  // An existing file and a new name in an existing folder are writable; a folder, a path with a
  // missing parent, and /dev/null are expected to be refused.
  for (const Case& c : {Case{kept, true}, Case{dir / "new.log", true}, Case{dir / "folder", false},
                        Case{dir / "missing" / "x.log", false}, Case{"/dev/null", false}}) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_EQ(tq::CanWriteFileAtomically(c.path, error), c.writable) << error;
    // The error is filled in exactly when the answer is no.
    EXPECT_EQ(error.empty(), c.writable) << error;
  }
  EXPECT_EQ(Read(kept), "old");
  EXPECT_FALSE(fs::exists(dir / "new.log"));
  // Only kept and folder remain, so the checks created nothing.
  EXPECT_EQ(EntryCount(), 2u);
}
