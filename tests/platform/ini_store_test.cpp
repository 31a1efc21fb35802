#include "tq/ini_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "file_write_counter.h"
#include "fsync_counter.h"
#include "install_tree.h"

namespace fs = std::filesystem;
using tq::IniStore;

namespace {

class IniStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(TQ_TEST_ROOT) / ("ini-" + std::to_string(::getpid()) + "-" +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = dir / "Torquelle.ini";
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir, path;
};

TEST_F(IniStoreTest, MissingFileAndKeysGiveDefaults) {
  IniStore ini(path);
  EXPECT_EQ(ini.ReadString("Default", "User", "admin"), "admin");
  EXPECT_EQ(ini.ReadInteger("Default", "BrenvikType", 8), 8);
  EXPECT_TRUE(ini.ReadBool("Default", "B8x00UpgradeConfig", true));
  EXPECT_FALSE(fs::exists(path));
}

struct ReadCase {
  const char* fileText;
  const char* section;
  const char* key;
  int expectedInt;
  bool expectedBool;
};

TEST_F(IniStoreTest, ReadsLikePrivateProfileFiles) {
  const ReadCase cases[] = {
      {"[Default]\r\nBrenvikType=3\r\n", "default", "BRENVIKTYPE", 3, true},
      {"[Debug]\nSupport490=2\n", "Debug", "Support490", 2, true},
      {"[Debug]\r\nSupport490=0\r\n", "DEBUG", "support490", 0, false},
      {"[Debug]\r\nSupport490=yes\r\n", "Debug", "Support490", -7, false},  // not a number
      {"[Other]\r\nSupport490=1\r\n", "Debug", "Support490", -7, false},    // other section
      {"[Default]\r\nCOMPort=010\r\n", "Default", "COMPort", 10, true},      // decimal, not octal
      {"[Default]\r\nCOMPort=0x1F\r\n", "Default", "COMPort", 31, true},
      {"[Default]\r\nCOMPort=$10\r\n", "Default", "COMPort", 16, true},
      {"[Default]\r\nCOMPort=-3\r\n", "Default", "COMPort", -3, true},
  };
  for (const auto& c : cases) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.fileText;
    IniStore ini(path);
    EXPECT_EQ(ini.ReadInteger(c.section, c.key, -7), c.expectedInt) << c.fileText;
    EXPECT_EQ(ini.ReadBool(c.section, c.key, false), c.expectedBool) << c.fileText;
  }
}

TEST_F(IniStoreTest, QuotedValuesReadWithoutTheirQuotes) {
  const std::pair<const char*, const char*> cases[] = {
      {"\"C:/Draveln Data/\"", "C:/Draveln Data/"},
      {"'admin'", "admin"},
      {"\"half", "\"half"},
      {"'mixed\"", "'mixed\""},
      {"\"\"", ""},
  };
  for (auto [stored, read] : cases) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "[Default]\r\nUser=" << stored << "\r\n";
    EXPECT_EQ(IniStore(path).ReadString("Default", "User", "?"), read) << stored;
  }
}

TEST_F(IniStoreTest, EveryWriteRewritesTheWholeFileWithCrLf) {
  IniStore ini(path);
  ini.WriteInteger("Default", "COMPort", 2);
  ini.WriteBool("Trovella", "UpgradeMap", true);
  // Another writer changes the file; the next read sees it at once.
  IniStore other(path);
  other.WriteString("default", "comport", "5");
  EXPECT_EQ(ini.ReadInteger("Default", "COMPort", 0), 5);
  const std::string text = tq::test::ReadFileBytes(path);
  EXPECT_NE(text.find("UpgradeMap = 1\r\n"), std::string::npos) << text;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
    }
  }
}

TEST_F(IniStoreTest, RefusesValuesThatWouldInjectKeys) {
  IniStore ini(path);
  ini.WriteString("Default", "User", "admin");
  for (std::string bad : {std::string("x\r\n[Evil]"), std::string("x\ny=1"), std::string("a\0b", 3)}) {
    EXPECT_THROW(ini.WriteString("Default", "User", bad), tq::IniError);
  }
  EXPECT_EQ(ini.ReadString("Default", "User", ""), "admin");
}

TEST_F(IniStoreTest, CreatesTheFileWithTheGivenModeAndKeepsAnExistingMode) {
  IniStore ini(path);
  ini.SetCreateMode(fs::perms::owner_read | fs::perms::owner_write);
  ini.WriteString("Default", "User", "a");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::chmod(path.c_str(), 0640);
  ini.WriteString("Default", "User", "b");
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // A forced mode wins over what the file had.
  ini.ForceMode(fs::perms::owner_read | fs::perms::owner_write);
  ini.WriteString("Default", "User", "c");
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // So does a write that changes no value.
  ::chmod(path.c_str(), 0644);
  ini.WriteString("Default", "User", "c");
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A write that changes a value is synced, except in a transient store (the
// status mailbox); a write of the value the file holds leaves it alone.
TEST_F(IniStoreTest, UnchangedValuesAreNotWrittenAndOnlyTheSettingsAreSynced) {
  struct Case {
    bool transient;
    int fsyncs;  // over the three writes, two of them changes
  };
  for (const Case c : {Case{false, 2}, Case{true, 0}}) {
    SCOPED_TRACE(c.transient);
    fs::remove(path);
    IniStore ini(path);
    if (c.transient) ini.MakeTransient();
    const int before = tq::test::FsyncCalls();
    ini.WriteInteger("Status", "Complete", 0);
    struct stat first {};
    ASSERT_EQ(::stat(path.c_str(), &first), 0);
    ini.WriteInteger("Status", "Complete", 0);
    struct stat second {};
    ASSERT_EQ(::stat(path.c_str(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino);
    // Another writer's value counts as the file's: a change from it is written.
    IniStore(path).WriteInteger("Status", "Complete", 4);
    ini.WriteInteger("Status", "Complete", 0);
    EXPECT_EQ(ini.ReadInteger("Status", "Complete", -1), 0);
    EXPECT_EQ(tq::test::FsyncCalls() - before, c.fsyncs + 1);
  }
}

// A file that is there but cannot be read reads as the defaults, says why,
// and is never written over.
TEST_F(IniStoreTest, AFileThatCannotBeReadSaysWhyAndIsNotReplaced) {
  IniStore ini(path);
  EXPECT_EQ(ini.ReadFailure(), "") << "no file";
  ini.WriteString("Default", "User", "a");
  EXPECT_EQ(ini.ReadFailure(), "") << "a readable file";
  fs::remove(path);
  // A link onto itself: there, and unreadable even for root.
  fs::create_symlink(path.filename(), path);
  const std::string why = "cannot read " + path.string() + ": Too many levels of symbolic links";
  EXPECT_EQ(ini.ReadFailure(), why);
  EXPECT_EQ(ini.ReadString("Default", "User", "def"), "def");
  try {
    ini.WriteString("Default", "User", "b");
    ADD_FAILURE() << "written over";
  } catch (const tq::IniError& e) {
    EXPECT_EQ(e.what(), why);
  }
  EXPECT_TRUE(fs::is_symlink(path));
}

// A file far larger than any settings file is never read: its reads give
// the defaults, it says why, and it is never written over.
TEST_F(IniStoreTest, AFileLargerThanOneMebibyteIsRefusedAndNotReplaced) {
  const std::string why = "cannot read " + path.string() + ": larger than 1 MiB";
  for (const uintmax_t size : {uintmax_t{IniStore::kLargestFile + 1}, uintmax_t{1} << 30}) {
    SCOPED_TRACE(size);
    {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << "[Default]\r\nUser=big\r\n";
    }
    fs::resize_file(path, size);  // sparse beyond the text
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    IniStore ini(path);
    EXPECT_EQ(ini.ReadFailure(), why);
    EXPECT_EQ(ini.ReadString("Default", "User", "def"), "def");
    EXPECT_FALSE(ini.HasSection("Default"));
    for (const bool held : {false, true}) {
      if (held) ini.HoldWrites();
      try {
        ini.WriteString("Default", "User", "other");
        ADD_FAILURE() << "written over";
      } catch (const tq::IniError& e) {
        EXPECT_EQ(e.what(), why);
      }
      EXPECT_NO_THROW(ini.ReleaseWrites());
    }
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  }
  // One of exactly the bound is a settings file.
  fs::resize_file(path, IniStore::kLargestFile);
  IniStore ini(path);
  EXPECT_EQ(ini.ReadFailure(), "");
  EXPECT_EQ(ini.ReadString("Default", "User", "def"), "big");
}

// A write keeps what the file held besides the value: comments, blank
// lines, the order of sections and keys, keys the program does not know,
// quotes; and every store reads back what was written.
TEST_F(IniStoreTest, AWriteKeepsTheRestOfTheFileAndIsReadBack) {
  const std::string original =
      "; made by hand\r\n[Default]\r\nUser = \"admin\"\r\nOwnKey = kept\r\n\r\n[Zeta]\r\nA = 1\r\n"
      "\r\n[B8600_OPTIONS]\r\noverride = 0\r\n";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << original;
  IniStore ini(path);
  EXPECT_EQ(ini.ReadString("Default", "User", ""), "admin");
  ini.WriteString("Default", "COMPort", "3");
  ini.WriteString("Zeta", "A", "2");
  EXPECT_EQ(ini.ReadString("default", "comport", ""), "3");
  EXPECT_EQ(ini.ReadInteger("ZETA", "a", 0), 2);
  EXPECT_EQ(IniStore(path).ReadString("Default", "COMPort", ""), "3");
  EXPECT_EQ(tq::test::ReadFileBytes(path),
            "; made by hand\r\n\r\n\r\n[Default]\r\nUser = \"admin\"\r\nOwnKey = kept\r\nCOMPort = 3\r\n\r\n\r\n[Zeta]\r\n"
            "A = 2\r\n\r\n\r\n[B8600_OPTIONS]\r\noverride = 0\r\n");
  // A file changed behind the store's back is read again, though a read
  // of the one it knows is answered from memory.
  IniStore(path).WriteString("Zeta", "A", "9");
  EXPECT_EQ(ini.ReadInteger("Zeta", "A", 0), 9);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "[Zeta]\r\nA=12345\r\n";
  EXPECT_EQ(ini.ReadInteger("Zeta", "A", 0), 12345);
}

// Held writes reach the file in one rewrite, and only where they changed
// something; a store kept in memory never writes, yet answers its writes.
TEST_F(IniStoreTest, HeldWritesAreWrittenOnceAndOnlyWhenTheyChangeSomething) {
  IniStore(path).WriteString("Default", "FirmwareDirectory", "/fw/b/");
  tq::test::FileWriteCounter writes(path);
  IniStore ini(path);
  ini.HoldWrites();
  ini.WriteString("Default", "FirmwareDirectory", "/fw/a/");
  EXPECT_EQ(ini.ReadString("Default", "FirmwareDirectory", ""), "/fw/a/");
  EXPECT_EQ(IniStore(path).ReadString("Default", "FirmwareDirectory", ""), "/fw/b/");
  ini.WriteString("default", "firmwaredirectory", "/fw/b/");
  ini.ReleaseWrites();
  EXPECT_EQ(writes.Count(), 0);

  ini.HoldWrites();
  ini.WriteString("Default", "FirmwareDirectory", "/fw/c/");
  ini.WriteString("Default", "FlashFile_7200", "/fw/c/B7200_1_1.HEX");
  ini.ReleaseWrites();
  EXPECT_EQ(writes.Count(), 1);
  EXPECT_EQ(IniStore(path).ReadString("Default", "FirmwareDirectory", ""), "/fw/c/");
  EXPECT_EQ(IniStore(path).ReadString("Default", "FlashFile_7200", ""), "/fw/c/B7200_1_1.HEX");
  // Not held any more: a write goes to the file at once.
  ini.WriteString("Default", "FirmwareDirectory", "/fw/d/");
  EXPECT_EQ(writes.Count(), 2);

  IniStore memory(path);
  memory.KeepWritesInMemory();
  memory.WriteString("Default", "User", "kept");
  memory.ReleaseWrites();
  EXPECT_EQ(memory.ReadString("Default", "User", ""), "kept");
  EXPECT_EQ(memory.ReadString("Default", "FirmwareDirectory", ""), "/fw/d/");
  EXPECT_EQ(writes.Count(), 2);
  EXPECT_EQ(IniStore(path).ReadString("Default", "User", "none"), "none");
}

}  // namespace
