/*
 * Tests tq::CreateWorkFolder and tq::TempFolderPath. The fixture gives each test its own scratch
 * folder under TQ_TEST_ROOT, named by process id and test name, and removes it afterwards. The
 * tests check three things: successive calls return distinct owner-only folders under the given
 * base, each named by a braced upper-case GUID; a failure returns an empty folder and a non-empty
 * error text; and TempFolderPath follows an absolute TMPDIR.
 */
#include "tq/work_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

namespace fs = std::filesystem;

namespace {

class WorkFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp = fs::path(TQ_TEST_ROOT) /
           ("workfolder-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left by an earlier run that reused the same pid and test name.
    fs::remove_all(temp);
    fs::create_directories(temp);
  }
  void TearDown() override {
    // Owner permissions go back first, so remove_all is not stopped by a mode a test left on the
    // folder.
    fs::permissions(temp, fs::perms::owner_all);
    fs::remove_all(temp);
  }
  fs::path temp;
};

TEST_F(WorkFolderTest, IsAFreshOwnerOnlyFolderNamedByARegistryFormGuid) {
  const auto base = temp.string() + "/";
  auto a = tq::CreateWorkFolder(base);
  auto b = tq::CreateWorkFolder(base);
  ASSERT_EQ(a.error, tq::WorkFolderError::None) << a.detail;
  ASSERT_EQ(b.error, tq::WorkFolderError::None) << b.detail;
  EXPECT_NE(a.folder, b.folder);
  const std::regex form(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}/)");
  // rfind at position 0 is a prefix test: the folder must begin with the base exactly.
  ASSERT_EQ(a.folder.rfind(base, 0), 0u);
  EXPECT_TRUE(std::regex_match(a.folder.substr(base.size()), form)) << a.folder;
  struct stat st {};
  ASSERT_EQ(::stat(a.folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(WorkFolderTest, FailsClearlyAndNeverAnswersTheTemporaryFolder) {
  struct Case {
    std::string base;
    tq::WorkFolderError error;
  } cases[] = {{(temp / "missing").string(), tq::WorkFolderError::NoTempFolder},
               {(temp / "locked").string(), tq::WorkFolderError::CreateFailed}};
  fs::create_directories(temp / "locked");
  // Read and search but no write, so creating a folder inside it should fail.
  fs::permissions(temp / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  if (::geteuid() == 0) cases[1].error = tq::WorkFolderError::None;  // root ignores modes
  for (const auto& c : cases) {
    auto r = tq::CreateWorkFolder(c.base);
    EXPECT_EQ(r.error, c.error) << c.base;
    if (c.error != tq::WorkFolderError::None) {
      EXPECT_TRUE(r.folder.empty()) << r.folder;
      EXPECT_NE(std::string(tq::WorkFolderErrorText(r.error)), "");
    }
  }
  // Write access goes back so TearDown can remove whatever was created inside.
  fs::permissions(temp / "locked", fs::perms::owner_all);
}

TEST(TempFolderPath, FollowsTmpdirAndEndsWithASeparator) {
  const char* saved = std::getenv("TMPDIR");
  std::string keep = saved ? saved : "";
  ::setenv("TMPDIR", "/var/tmp//", 1);
  // Repeated trailing separators collapse to a single one.
  EXPECT_EQ(tq::TempFolderPath(), "/var/tmp/");
  ::setenv("TMPDIR", "relative", 1);
  // A relative TMPDIR is ignored and the answer is /tmp/.
  EXPECT_EQ(tq::TempFolderPath(), "/tmp/");
  if (saved) ::setenv("TMPDIR", keep.c_str(), 1); else ::unsetenv("TMPDIR");
}

}  // namespace
