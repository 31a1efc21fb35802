// The window's start and close against a prepared settings file.
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "form_fixture.h"
#include "run_guard.h"

namespace tq::test {
namespace {

using Settings = std::map<std::pair<std::string, std::string>, std::string>;

// One start-and-close round trip. A model or port of -1 means no selection, and the same -1 is
// expected in the written file.
struct RoundTripCase {
  const char* name;
  Settings stored;               // Torquelle.ini before the start
  int itemCount;                 // model list after the start
  int model;                     // selected model
  int comPort;
  std::string address, user, port, password;
  const char* typedPassword;     // typed before closing, or nullptr
  std::string entryAfterClose;   // [Default] "Entry" after the close
};

TEST_F(FormTest, StartReadsTheSettingsAndCloseWritesThemBack) {
  const std::string stored = Encrypted("s3cret");
  // Keeps the hex form of a valid entry but replaces its first byte, giving text the start cannot
  // read back as a password, so the empty password expected follows.
  const std::string otherKeys = "00" + Encrypted("s3cret").substr(2);
  // The stored-values case writes section and key in lower case ("default", "entry"), so those
  // reads must not depend on case. With Support490 the list grows from 15 to 16 and model 15 is
  // accepted; without it, model 15 and COM port 9 both fall back to -1.
  const RoundTripCase cases[] = {
      {"defaults", {}, 15, 8, 0, "0.0.0.0", "admin", "21", "testpass", nullptr,
       Encrypted("testpass")},
      {"stored values",
       {{{"Default", "BrenvikType"}, "13"}, {{"Default", "COMPort"}, "3"},
        {{"Default", "IPAddress"}, "127.0.0.1"}, {{"Default", "User"}, "tech"},
        {{"Default", "FTPPort"}, "2121"}, {{"default", "entry"}, stored}},
       15, 13, 3, "127.0.0.1", "tech", "2121", "s3cret", nullptr, stored},
      {"490 enabled", {{{"Debug", "Support490"}, "1"}, {{"Default", "BrenvikType"}, "15"}},
       16, 15, 0, "0.0.0.0", "admin", "21", "testpass", nullptr, Encrypted("testpass")},
      {"490 not enabled", {{{"Default", "BrenvikType"}, "15"}, {{"Default", "COMPort"}, "9"}},
       15, -1, -1, "0.0.0.0", "admin", "21", "testpass", nullptr, Encrypted("testpass")},
      {"unreadable entry kept", {{{"Default", "Entry"}, "NOT-HEX"}}, 15, 8, 0, "0.0.0.0", "admin",
       "21", "", nullptr, "NOT-HEX"},
      {"entry of another key kept", {{{"Default", "Entry"}, otherKeys}}, 15, 8, 0, "0.0.0.0",
       "admin", "21", "", nullptr, otherKeys},
      {"typed password replaces it", {{{"Default", "Entry"}, "NOT-HEX"}}, 15, 8, 0, "0.0.0.0",
       "admin", "21", "", "n3w", Encrypted("n3w")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The pointer difference gives the case index 0 to 6, so each case gets a fresh tree of its
    // own.
    InstallTree t(std::string("roundtrip-") + std::to_string(&c - cases));
    for (const auto& [where, value] : c.stored) t.SetSetting(where.first, where.second, value);
    ScriptedHost h;
    TMainForm f(t.Folder(), &h);
    f.FormCreate({});
    EXPECT_EQ(f.cbBrenvikType.items.size(), static_cast<size_t>(c.itemCount));
    EXPECT_EQ(f.cbBrenvikType.itemIndex, c.model);
    EXPECT_EQ(f.cbCOMPort.itemIndex, c.comPort);
    EXPECT_EQ(f.edtIPAddress.caption, c.address);
    EXPECT_EQ(f.edtUserName.caption, c.user);
    EXPECT_EQ(f.edtFTPPort.caption, c.port);
    EXPECT_EQ(f.edtPassword.caption, c.password);
    // Whatever is stored, a start always comes up in standalone verify and not in batch mode.
    EXPECT_TRUE(f.FStandaloneVerify);
    EXPECT_FALSE(f.FBatchMode);
    // Without a typed password the entry is written back as read, so an unreadable one survives
    // the close untouched.
    if (c.typedPassword) f.edtPassword.caption = c.typedPassword;
    ASSERT_TRUE(f.FormClose());
    IniStore ini(t.SettingsFile());
    EXPECT_EQ(ini.ReadString("Default", "BrenvikType", "?"), std::to_string(c.model));
    EXPECT_EQ(ini.ReadString("Default", "COMPort", "?"), std::to_string(c.comPort));
    EXPECT_EQ(ini.ReadString("Default", "IPAddress", "?"), c.address);
    EXPECT_EQ(ini.ReadString("Default", "User", "?"), c.user);
    EXPECT_EQ(ini.ReadString("Default", "FTPPort", "?"), c.port);
    EXPECT_EQ(ini.ReadString("Default", "Entry", "?"), c.entryAfterClose);
    // A plain close leaves the mailbox reporting the run as cancelled.
    EXPECT_EQ(IniStore(t.StatusFile()).ReadInteger("Status", "Complete", -1), kCompleteCancelled);
    EXPECT_TRUE(h.boxes.empty());
  }
}

// Trovella and BLogic settings are stored, but neither tool is present in the tree.
TEST_F(FormTest, CloseWritesTheOptionGroupsOnlyForToolsFoundAtStart) {
  tree.SetSetting("Trovella", "UpgradeMap", "1");
  tree.SetSetting("BLogic", "BLogicFile", "/x/y.blogic");
  Form().FormCreate({});
  // The group starts disabled and unchecked, and both warnings are shown.
  EXPECT_FALSE(form->grpbxTrovella.enabled);
  EXPECT_TRUE(form->lblTrovellaWarning.visible);
  EXPECT_TRUE(form->lblBLogicWarning.visible);
  EXPECT_FALSE(form->grpbxTrovella.checked);
  // Edits made after the start must not reach the file, because the group was disabled at start.
  form->grpbxTrovella.checked = true;
  form->edtDatabaseFile.caption = "/other.tvl";
  ASSERT_TRUE(form->FormClose());
  // The stored values come back unchanged, and a key never stored is still absent.
  EXPECT_EQ(Setting("Trovella", "UpgradeMap"), "1");
  EXPECT_EQ(Setting("Trovella", "DatabaseFile"), "<missing>");
  EXPECT_EQ(Setting("BLogic", "BLogicFile"), "/x/y.blogic");
}

TEST_F(FormTest, FirmwareDirectoryIsReadOnlyForAnEmptyBoxAndWrittenAsTheFilesFolder) {
  // Empty fields leave the key unset. With neither key set, the dialog opens at the built-in
  // default; a stored folder is used next; a last flash file wins with its own folder.
  struct Case {
    const char* lastFile;    // [Default] "FlashFile_8600"
    const char* storedDir;   // [Default] "FirmwareDirectory"
    const char* dialogDir;   // start folder of the open dialog
  } cases[] = {{"", "", "C://Draveln Data//Firmware//"},
               {"", "/srv/fw/", "/srv/fw/"},
               {"/data/fw/B8600_3005.BIN", "/srv/fw/", "/data/fw/"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lastFile);
    InstallTree t(std::string("fwdir-") + std::to_string(&c - cases));
    if (*c.lastFile) t.SetSetting("Default", "FlashFile_8600", c.lastFile);
    if (*c.storedDir) t.SetSetting("Default", "FirmwareDirectory", c.storedDir);
    ScriptedHost h;
    TMainForm f(t.Folder(), &h);
    f.FormCreate({});
    EXPECT_EQ(f.FileOpenDialog.initialDir, c.dialogDir);
  }
  // On close, the folder of the file in the box is stored with a trailing slash.
  Form().FormCreate({});
  form->edFlashFile.caption = "/data/fw/B8600_3005.BIN";
  ASSERT_TRUE(form->FormClose());
  EXPECT_EQ(Setting("Default", "FirmwareDirectory"), "/data/fw/");
}

TEST_F(FormTest, TheSettingsFileIsOwnerOnlyAfterAClose) {
  tree.SetSetting("Default", "User", "tech");
  // Starts from a group- and world-readable file, so 0600 afterwards proves the close tightened
  // it.
  ASSERT_EQ(::chmod(tree.SettingsFile().c_str(), 0644), 0);
  Form().FormCreate({});
  ASSERT_TRUE(form->FormClose());
  struct stat st {};
  ASSERT_EQ(::stat(tree.SettingsFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FormTest, AMissingInstallationKeyIsNamedAndNoPasswordIsStoredInTheClear) {
  tree.SetSetting("Default", "Entry", Encrypted("s3cret"));
  // An empty key means the stored entry cannot be decrypted.
  tree.SetInstallation("Security", "Key", "");
  Form().FormCreate({});
  EXPECT_EQ(form->edtPassword.caption, "");
  ASSERT_FALSE(form->redStatus.lines.empty());
  // The status line names the missing [Security] "Key".
  EXPECT_NE(form->redStatus.lines.back().find("[Security] \"Key\""), std::string::npos);
  form->edtPassword.caption = "typed";
  ASSERT_TRUE(form->FormClose());
  // With no key, the typed password is not stored; the old encrypted entry is kept and one box
  // says so.
  EXPECT_EQ(Setting("Default", "Entry"), Encrypted("s3cret"));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_NE(host.boxes[0].find("The password was not saved"), std::string::npos);
}

TEST_F(FormTest, CloseWritesEveryKeyItCanAndReportsTheFirstFailureOnce) {
  Form().FormCreate({});
  // The mailbox's name is taken by a folder, and the user name would break
  // its line: both writes fail, the keys after them are still written. The
  // mailbox only warns in the log; the settings file's failure is reported.
  std::filesystem::remove(tree.StatusFile());
  std::filesystem::create_directory(tree.StatusFile());
  form->edtUserName.caption = "te\nch";
  form->edtFTPPort.caption = "2121";
  form->edtPassword.caption = "n3w";
  int reports = 0;
  // Close tries every key, then throws the first settings-file failure once, naming [Default]
  // User.
  try {
    form->FormClose();
  } catch (const IniError& e) {
    ++reports;
    EXPECT_NE(std::string(e.what()).find("[Default] User"), std::string::npos) << e.what();
  }
  EXPECT_EQ(reports, 1);
  // Status.ini failures only log a "Warning: " line, expected exactly once.
  const auto warnings = std::count_if(form->redStatus.lines.begin(), form->redStatus.lines.end(), [](const auto& l) {
    return l.rfind("Warning: ", 0) == 0 && l.find("Status.ini") != std::string::npos;
  });
  EXPECT_EQ(warnings, 1);
  // Keys before and after the failed User write still landed; 8 is the default model.
  EXPECT_EQ(Setting("Default", "BrenvikType"), "8");
  EXPECT_EQ(Setting("Default", "User"), "<missing>");
  EXPECT_EQ(Setting("Default", "FTPPort"), "2121");
  EXPECT_EQ(Setting("Default", "Entry"), Encrypted("n3w"));
}

// A settings file that is there but cannot be read (a link onto itself is
// unreadable even for root) is named as such, once, never as missing keys.
TEST_F(FormTest, ASettingsFileThatCannotBeReadIsSaidToBeUnreadable) {
  // Each of the four files is made unreadable in a tree of its own.
  for (const auto& file : {tree.InstallationFile(), tree.Folder() / "Registry.ini", tree.SettingsFile(),
                           tree.StatusFile()}) {
    SCOPED_TRACE(file.filename().string());
    InstallTree own("unreadable-" + file.filename().string());
    const auto path = own.Folder() / file.filename();
    std::filesystem::remove(path);
    // A relative link to its own name, so opening it fails with too many levels of links.
    std::filesystem::create_symlink(path.filename(), path);
    TMainForm window(own.Folder(), &host);
    window.FormCreate({});
    // Asked again after the start, the error is still listed only once.
    window.ReportUnreadableSettings();
    const std::string line = "Error: cannot read " + path.string() + ": Too many levels of symbolic links";
    EXPECT_EQ(std::count(window.redStatus.lines.begin(), window.redStatus.lines.end(), line), 1);
    for (const auto& l : window.redStatus.lines) EXPECT_EQ(l.find("has no"), std::string::npos) << l;
    // Reading must not have replaced the link with a file.
    EXPECT_TRUE(std::filesystem::is_symlink(path));
  }
}

// The session log goes to the current folder; where that refuses it, to the
// state folder, said once.
TEST_F(FormTest, ASessionLogTheCurrentFolderRefusesGoesToTheStateFolder) {
  // The current folder is process-wide; it is saved so it can be restored for later tests.
  const auto here = std::filesystem::current_path();
  const auto elsewhere = tree.Folder() / "elsewhere";
  // A folder at the log's name makes the write fail with "Is a directory".
  std::filesystem::create_directories(elsewhere / "sessionLog.txt");  // a folder in its place
  std::filesystem::current_path(elsewhere);
  Form().SaveSessionLog("first");
  // The second save also falls back, overwrites the first, and adds no second warning.
  Form().SaveSessionLog("second");
  std::filesystem::current_path(here);
  EXPECT_EQ(ReadFileBytes(tree.Folder() / "sessionLog.txt"), "second");
  const auto said = std::count_if(form->redStatus.lines.begin(), form->redStatus.lines.end(), [&](const auto& l) {
    return l == "Warning: cannot write " + (elsewhere / "sessionLog.txt").string() +
                    ": Is a directory; the session log went to " + (tree.Folder() / "sessionLog.txt").string();
  });
  EXPECT_EQ(said, 1) << ::testing::PrintToString(form->redStatus.lines);
}

TEST_F(FormTest, CloseIsRefusedDuringARunAndWritesNothing) {
  Form().FormCreate({});
  // Busy state alone stands for a run in progress.
  form->SetBusyState(true);
  EXPECT_FALSE(form->FormClose());
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0], kRunRefusal);
  // A refused close writes neither the settings file nor the mailbox.
  EXPECT_FALSE(std::filesystem::exists(tree.SettingsFile()));
  EXPECT_FALSE(std::filesystem::exists(tree.StatusFile()));
}

// A run still held after Cancel: the close ends the process with the
// mailbox and settings written, naming what may be left; without a Cancel
// given in this run (a Verify, or a Cancel of an earlier run) it is refused.
TEST_F(FormTest, ACloseAfterCancelEndsAHeldRunAndOnlyThen) {
  Form().FormCreate({});
  {
    // A Verify run held without any Cancel.
    const RunGuard verify(*form, Sender::VerifyButton);
    EXPECT_FALSE(form->FormClose());
  }
  {
    // A Cancel of a run that has ended counts for no later run.
    const RunGuard earlier(*form, Sender::BeginButton);
    form->SetBusyState(true);
    form->btnCancelClick();
  }
  {
    const RunGuard verify(*form, Sender::VerifyButton);
    EXPECT_FALSE(form->FormClose());
  }
  // Both held Verify runs were refused with the same box.
  EXPECT_EQ(host.boxes, (std::vector<std::string>{kRunRefusal, kRunRefusal}));
  EXPECT_FALSE(std::filesystem::exists(tree.SettingsFile()));
  // A held Begin run; Cancel is still enabled until it is pressed.
  const RunGuard run(*form, Sender::BeginButton);
  form->SetBusyState(true);
  EXPECT_FALSE(form->FormClose());  // Cancel still enabled
  form->btnCancelClick();
  // The close runs in a death-test child process, which must exit with code 2 and print the
  // message on standard error.
  EXPECT_EXIT(form->FormClose(), ::testing::ExitedWithCode(2),
              "Closed during the run: the Brenvik 8600 may be left unusable");
  // The child wrote the mailbox and settings to disk before exiting, so the parent reads them
  // here.
  EXPECT_EQ(IniStore(tree.StatusFile()).ReadInteger("Status", "Complete", -1), kCompleteCancelled);
  EXPECT_EQ(Setting("Default", "BrenvikType"), "8");
}

TEST_F(FormTest, DestroyRemovesOnlyAnEmptyWorkingFolder) {
  for (bool withFile : {false, true}) {
    SCOPED_TRACE(withFile);
    ::setenv("TMPDIR", tree.Folder().c_str(), 1);
    ScriptedHost h;
    TMainForm f(tree.Folder(), &h);
    ASSERT_TRUE(f.MakeWorkFolder());
    ::unsetenv("TMPDIR");
    // The folder name starts with '{' directly under the tree.
    ASSERT_EQ(f.FWorkFolder.rfind(tree.Folder().string() + "/{", 0), 0u) << f.FWorkFolder;
    // Path relative to the tree, so the file lands inside the working folder.
    if (withFile) tree.WriteFile(f.FWorkFolder.substr(tree.Folder().string().size() + 1) + "SysInfo.txt", "x");
    f.FormDestroy();
    // Destroy removes the folder only when empty; with a file in it the folder stays.
    EXPECT_EQ(std::filesystem::exists(f.FWorkFolder), withFile);
  }
}

TEST_F(FormTest, AWorkingFolderThatCannotBeMadeFailsTheRunWithAClearLine) {
  ::setenv("TMPDIR", (tree.Folder() / "no-such-folder").c_str(), 1);
  EXPECT_FALSE(Form().MakeWorkFolder());
  ::unsetenv("TMPDIR");
  EXPECT_EQ(form->FWorkFolder, "");
  // The failure marks the exit bits as a flashing error.
  EXPECT_EQ(form->FExitBits & kFlashingError, kFlashingError);
  ASSERT_FALSE(form->redStatus.lines.empty());
  EXPECT_EQ(form->redStatus.lines.back().rfind("*** ERROR: Unable to create the working folder", 0), 0u);
}

TEST_F(FormTest, SmallHandlers) {
  Form().FormCreate({});
  struct PortCase {
    const char* typed;
    const char* after;
  } ports[] = {{"0", "21"}, {"000", "21"}, {"", ""}, {"2121", "2121"}, {"10", "10"}};
  for (const auto& p : ports) {
    form->edtFTPPort.caption = p.typed;
    form->edtFTPPortExit();
    EXPECT_EQ(form->edtFTPPort.caption, p.after) << p.typed;
  }
  form->pnlSecurity.visible = false;
  // With the security panel hidden, a blank user name passes.
  EXPECT_TRUE(form->edtUserNamePropertiesValidate(""));
  form->pnlSecurity.visible = true;
  EXPECT_TRUE(form->edtUserNamePropertiesValidate("admin"));
  EXPECT_FALSE(form->edtUserNamePropertiesValidate(""));
  EXPECT_FALSE(form->edtPasswordPropertiesValidate(""));
  // Each blank field refused while the panel is visible shows exactly one box.
  EXPECT_EQ(host.boxes, (std::vector<std::string>{
                            "User Name cannot be blank.\nPlease enter a valid User Name.",
                            "Password cannot be blank.\nPlease enter a valid Password."}));
  // The exit button only asks the host to close the window.
  form->dxbrbtnExit1Click();
  EXPECT_EQ(host.closeRequests, 1);
}

}  // namespace
}  // namespace tq::test
