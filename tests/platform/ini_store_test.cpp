#include "tq/ini_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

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

}  // namespace
