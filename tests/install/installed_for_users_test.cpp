// An installation made by root with cmake --install into a folder of its
// own, made read-only, and used by another user from a home folder of their
// own: batch FTP and USB flashes and a window start and close keep that
// user's files in their own folders, say nothing about settings, and write
// nothing into the installed folder.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>

#include "file_write_counter.h"
#include "ftp_instrument_launcher.h"
#include "hex_set.h"
#include "install_tree.h"
#include "program_runner.h"
#include "tq/ini_store.h"

namespace tq::test {
namespace {
namespace fs = std::filesystem;

// kFlashSize is the simulated target flash written into the adapter scenario; kPartSize sets each
// hex part's address and contents.
constexpr size_t kFlashSize = 64 * 1024;
constexpr size_t kPartSize = 4096;

// A numeric user the machine does not know: no file of theirs exists.
uid_t UnusedUid() {
  // Takes the first uid from 64000 down to 60001 that has no passwd entry; 0 means none was free,
  // which SetUp rejects, since root's uid always exists.
  for (uid_t uid = 64000; uid > 60000; --uid)
    if (!::getpwuid(uid)) return uid;
  return 0;
}

// Keeps the permission bits together with setuid, setgid and sticky; a failed stat gives 0, so a
// missing path never matches an expected mode such as 0600.
unsigned Mode(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The group is set to the same number as the user; lchown changes links themselves. An ASSERT here
// only returns from this helper, though the failure is still recorded.
void ChownTree(const fs::path& root, uid_t uid) {
  ASSERT_EQ(::chown(root.c_str(), uid, uid), 0);
  for (const auto& e : fs::recursive_directory_iterator(root))
    ASSERT_EQ(::lchown(e.path().c_str(), uid, uid), 0) << e.path();
}

// Every entry below root with its size and modification time.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  // Each entry is keyed by its path relative to root and valued by mode, size and modification
  // time to the nanosecond, taken with lstat so links are recorded as themselves; two snapshots
  // differ when anything is created, removed, resized, rewritten or re-permissioned, but not when
  // it is only read.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    std::ostringstream s;
    s << st.st_mode << ' ' << st.st_size << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec;
    out[fs::relative(e.path(), root).string()] = s.str();
  }
  return out;
}

// Locking clears every write bit and unlocking adds back only the owner's, so a 0644 file goes to
// 0444 and back to 0644; links are skipped because chmod would follow them.
void SetWritable(const fs::path& root, bool writable) {
  auto apply = [&](const fs::path& p) {
    const unsigned mode = Mode(p);
    ::chmod(p.c_str(), writable ? mode | 0200 : mode & ~0222u);
  };
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_symlink()) apply(e.path());
  // The root goes last, after its entries.
  apply(root);
}

// getline drops each '\n'; a last line without one is still kept, and any '\r' stays.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A whole-line match: the leading "\n" lets the first line match and the trailing one rejects
// partial lines, so Said("xb\nb\n", "b") is true only through the second line; a last line without
// its newline never matches.
bool Said(const std::string& out, const std::string& line) {
  return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

// Lines that speak of a settings file, the mailbox or a log that failed.
std::vector<std::string> SettingsComplaints(const std::string& out) {
  // Each line is taken at most once, on its first matching word.
  std::vector<std::string> found;
  for (const auto& line : Lines(out))
    for (const char* word : {"Torquelle.ini", "Status.ini", "Installation.ini", "Logs", "sessionLog", "cannot"})
      if (line.find(word) != std::string::npos) {
        found.push_back(line);
        break;
      }
  return found;
}

class InstalledForEveryone : public ::testing::Test {
 protected:
  void SetUp() override {
    // Root is needed to install, to chown and to run setpriv under another uid.
    if (::geteuid() != 0) GTEST_SKIP() << "installs and changes users as root only";
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv (util-linux) is not installed";
    uid_ = UnusedUid();
    ASSERT_NE(uid_, 0u);
    // Below the temporary folder, which every user can reach whatever the
    // build folder's parents allow; the simulated adapter and the window
    // helper are copied there for the same reason.
    std::string templ = (fs::temp_directory_path() / "tq-installed-XXXXXX").string();
    // mkdtemp fills in the X's in place and makes the folder 0700, which the other user could not
    // enter, hence the 0755 after it.
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
    ::chmod(root_.c_str(), 0755);
    fs::create_directories(root_ / "tools");
    fs::copy_file(TQ_USB_ADAPTER_SIM, root_ / "tools" / "UsbAdapterSim.so");
    fs::copy_file(TQ_WINDOW_HELPER, root_ / "tools" / "window_start_close");
    prefix_ = root_ / "opt" / "torquelle";
    // The installed tree goes into root_/opt/torquelle and must install cleanly.
    const auto install =
        RunProgram(TQ_CMAKE_COMMAND, {"--install", TQ_BUILD_DIR, "--prefix", prefix_.string()}, {});
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
    // The installed Installation.ini must be world-readable for the other user's runs.
    ASSERT_EQ(Mode(prefix_ / "Installation.ini"), 0644u);
    IniStore installation(prefix_ / "Installation.ini");
    // Points the USB library at the copied simulator and shortens the FTP waits so the runs end
    // quickly; this must happen before the tree is locked.
    for (const auto& [section, key, value] :
         std::vector<std::array<std::string, 3>>{{"USB", "AdapterLibrary", (root_ / "tools" / "UsbAdapterSim.so").string()},
                                                 {"FTP", "IdleTimeoutMs", "1000"},
                                                 {"FTP", "ShortIdleTimeoutMs", "1000"},
                                                 {"FTP", "ErasePollMs", "20"},
                                                 {"FTP", "ResetStepMs", "20"},
                                                 {"FTP", "EndOfRunPauseMs", "0"}})
      installation.WriteString(section, key, value);
    // The installation's own starting settings, which a user's first start
    // takes over: a short reset wait, the diagnostic and session logs on.
    IniStore shipped(prefix_ / "Torquelle.ini");
    // 0644 lets the other user read the shipped settings they take over on a first start.
    shipped.SetCreateMode(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                          fs::perms::others_read);
    shipped.WriteString("Default", "B8x00ResetTimeout", "8");
    shipped.WriteString("Debug", "LogResults", "1");
    shipped.WriteString("Debug", "ShowExtraDetails", "1");
    // before_ is taken after locking, so every later snapshot is compared with the locked tree.
    SetWritable(prefix_, false);
    before_ = Snapshot(prefix_);

    home_ = root_ / "home";
    fs::create_directories(home_ / "tmp");
    fs::create_directories(home_ / "files" / "images");
    // A 64-byte image with the float 3.005 stored at byte offset 4 in host byte order.
    std::string image(64, '\x5a');
    const float version = 3.005f;
    std::memcpy(image.data() + 4, &version, sizeof version);
    std::ofstream(home_ / "files" / "B8600_flash.bin", std::ios::binary) << image;
    // Three hex parts of one set, each at its own PartAddress, so part 1 names the whole set.
    for (int part = 1; part <= 3; ++part)
      std::ofstream(hexset::PartPath(home_ / "files" / "images", "B7200_X", part, 3), std::ios::binary)
          << hexset::IntelHex(hexset::PartAddress(part, kPartSize), hexset::PartBytes(part, kPartSize));
    // The scenario uses CRLF lines and keeps the target flash and trace inside home, where the
    // user's runs may write.
    std::ofstream(home_ / "files" / "adapter_scenario.ini", std::ios::binary)
        << "[Target]\r\nFlash=" << (home_ / "files" / "target_flash.bin").string() << "\r\nFlashSize=" << kFlashSize
        << "\r\nTrace=" << (home_ / "files" / "adapter_trace.txt").string() << "\r\n";
    // Done last, so every file made above belongs to the user.
    ChownTree(home_, uid_);
  }

  void TearDown() override {
    // A SetUp skipped before root_ was set leaves nothing to undo.
    if (root_.empty()) return;
    // Unlocking first lets remove_all delete the tree; after a failure the tree is kept for
    // inspection.
    SetWritable(prefix_, true);
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(root_, ec);
  }

  // Runs a program as the other user, from their home folder.
  ProgramResult AsUser(const fs::path& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env = {}) {
    // setpriv gives the program the user's real and effective uid and gid with no supplementary
    // groups, so it runs with none of root's rights.
    std::vector<std::string> all = {"--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(uid_),
                                    "--clear-groups", "--", program.string()};
    all.insert(all.end(), args.begin(), args.end());
    ProgramOptions opts;
    // Without these, the programs fall back to folders under HOME and Qt has no display but the
    // offscreen one.
    opts.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME",
                     "XDG_RUNTIME_DIR"};
    opts.env = {{"HOME", home_.string()},
                {"TMPDIR", (home_ / "tmp").string()},
                {"QT_QPA_PLATFORM", "offscreen"},
                {"TQ_USB_ADAPTER_SCENARIO", (home_ / "files" / "adapter_scenario.ini").string()}};
    // The caller's variables override the defaults above.
    for (const auto& [name, value] : env) opts.env[name] = value;
    // Names in unset_ are dropped from the set list and unset as well, so a case can run with HOME
    // absent.
    for (const auto& name : unset_) {
      opts.env.erase(name);
      opts.unsetEnv.push_back(name);
    }
    opts.workingDir = home_;
    // A run that times out is reported as a failure but still returned for its output.
    opts.timeout = std::chrono::seconds(60);
    auto r = RunProgram("/usr/bin/setpriv", all, opts);
    EXPECT_FALSE(r.timedOut) << r.out;
    return r;
  }
  ProgramResult FtpFlash(const sim::FtpInstrument& instrument) {
    return AsUser(prefix_ / "Torquelle", {"-m:8600", "-i:127.0.0.1", "-s:" + std::to_string(instrument.Port()),
                                          "-p:pw", "-f:" + (home_ / "files" / "B8600_flash.bin").string()});
  }
  ProgramResult UsbFlash(const std::map<std::string, std::string>& env = {}) {
    return AsUser(prefix_ / "Torquelle",
                  {"-m:7200", "-f:" + hexset::PartPath(home_ / "files" / "images", "B7200_X", 1, 3).string()}, env);
  }
  // The helper finds the program's libraries in the installed folder.
  ProgramResult WindowStartAndClose(std::map<std::string, std::string> env = {}) {
    // Overwrites any LD_LIBRARY_PATH the caller passed.
    env["LD_LIBRARY_PATH"] = prefix_.string();
    return AsUser(root_ / "tools" / "window_start_close", {prefix_.string()}, env);
  }
  std::unique_ptr<sim::FtpInstrument> StartInstrument() {
    // The instrument's folder sits under root_, not in home, and is seeded with earlier files it
    // can replace.
    const fs::path at = root_ / "instrument";
    fs::create_directories(at / "bin");
    fs::create_directories(at / "config");
    std::ofstream(at / "bin" / "BootImage.bin") << "earlier";
    std::ofstream(at / "config" / "B8600_Config_Upload.brf") << "earlier";
    sim::FtpInstrumentOptions options;
    options.firmware = "3.000";
    options.configVersion = "3.005";
    options.resetSeconds = 0.1;
    auto instrument = std::make_unique<sim::FtpInstrument>(at, options);
    EXPECT_TRUE(instrument->Running());
    return instrument;
  }
  fs::path Config() const { return home_ / ".config" / "Torquelle"; }
  fs::path State() const { return home_ / ".local" / "state" / "Torquelle"; }
  std::string UserSetting(const char* section, const char* key) const {
    // "<missing>" stands for an absent key, so the comparison fails with a readable value.
    return IniStore(Config() / "Torquelle.ini").ReadString(section, key, "<missing>");
  }

  uid_t uid_ = 0;
  fs::path root_, prefix_, home_;
  // Read by AsUser on each run; cleared by the test that sets it.
  std::vector<std::string> unset_;  // variables the user's programs run without
  // The locked prefix as SetUp left it.
  std::map<std::string, std::string> before_;
};

TEST_F(InstalledForEveryone, RunsKeepTheUsersFilesInTheirOwnFolders) {
  auto instrument = StartInstrument();
  ASSERT_TRUE(instrument->Running());
  const auto ftp = FtpFlash(*instrument);
  EXPECT_EQ(ftp.exitCode, 0) << ftp.out << ftp.err;
  EXPECT_TRUE(Said(ftp.out, "*** Successful flash ***")) << ftp.out;
  EXPECT_EQ(SettingsComplaints(ftp.out), std::vector<std::string>{}) << ftp.out;

  // The first start took over the installation's settings, in files of
  // the user's own.
  EXPECT_EQ(Mode(Config()), 0700u);
  // Both of the user's folders are private to them.
  EXPECT_EQ(Mode(State()), 0700u);
  EXPECT_EQ(Mode(Config() / "Torquelle.ini"), 0600u);
  // The value 8 comes only from the shipped Torquelle.ini, so it shows the first start took that
  // file over.
  EXPECT_EQ(UserSetting("Default", "B8x00ResetTimeout"), "8");
  EXPECT_EQ(UserSetting("Default", "FlashFile_8600"), (home_ / "files" / "B8600_flash.bin").string());
  EXPECT_EQ(Mode(State() / "sessionLog.txt"), 0600u);
  // The session log goes to the state folder and not into the working folder.
  EXPECT_FALSE(fs::exists(home_ / "sessionLog.txt"));

  // A second start with the same settings writes none of them.
  FileWriteCounter writes(Config() / "Torquelle.ini");
  const auto again = FtpFlash(*instrument);
  EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
  EXPECT_EQ(writes.Count(), 0);

  const auto usb = UsbFlash();
  EXPECT_EQ(usb.exitCode, 0) << usb.out << usb.err;
  EXPECT_TRUE(Said(usb.out, "Successfully Flashed Brenvik")) << usb.out;
  EXPECT_EQ(SettingsComplaints(usb.out), std::vector<std::string>{}) << usb.out;
  EXPECT_EQ(UserSetting("Default", "FlashFile_7200"),
            hexset::PartPath(home_ / "files" / "images", "B7200_X", 1, 3).string());

  // The window opens on what the batch runs kept and closes quietly, twice.
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    FileWriteCounter writes(Config() / "Torquelle.ini");
    const auto window = WindowStartAndClose();
    EXPECT_EQ(window.exitCode, 0) << window.out << window.err;
    EXPECT_EQ(SettingsComplaints(window.out), std::vector<std::string>{}) << window.out;
    // Each box the window showed is printed as "box: <text>", so no such line means no box.
    EXPECT_EQ(window.out.find("box: "), std::string::npos) << window.out;
    // The model it opens on is the 8600, with the file the FTP run took.
    EXPECT_TRUE(Said(window.out, "flash file: " + (home_ / "files" / "B8600_flash.bin").string())) << window.out;
    EXPECT_EQ(UserSetting("Common", "Saved"), "1");
    // The second close finds every value as the first left it.
    if (start == 2) {
      // Only the second close is checked, since the first may save values the batch runs left
      // unset.
      EXPECT_EQ(writes.Count(), 0);
    }
  }
  EXPECT_EQ(UserSetting("Default", "BrenvikType"), "8");
  EXPECT_TRUE(fs::is_regular_file(State() / "Status.ini"));
  EXPECT_EQ(IniStore(State() / "Status.ini").ReadString("Status", "Complete", ""), "4");
  // The window's diagnostic log says where the settings are.
  ASSERT_TRUE(fs::is_directory(State() / "Logs"));
  EXPECT_EQ(Mode(State() / "Logs"), 0700u);
  std::string diagnostic;
  // Every file in Logs is read, since the log's name is not fixed here.
  for (const auto& e : fs::directory_iterator(State() / "Logs")) diagnostic += ReadFileBytes(e.path());
  EXPECT_NE(diagnostic.find("Settings: " + (Config() / "Torquelle.ini").string()), std::string::npos) << diagnostic;

  // Compared with the snapshot taken just after locking.
  EXPECT_EQ(Snapshot(prefix_), before_) << "the installed folder was written";
}

// The user's own choice of folders counts; a relative one is no choice.
TEST_F(InstalledForEveryone, TheUsersXdgFoldersAreHonoured) {
  // A relative XDG_STATE_HOME is not used, so the state falls back to ~/.local/state.
  const auto r = UsbFlash({{"XDG_CONFIG_HOME", (home_ / "cfg").string()}, {"XDG_STATE_HOME", "relative/state"}});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(SettingsComplaints(r.out), std::vector<std::string>{}) << r.out;
  EXPECT_EQ(Mode(home_ / "cfg" / "Torquelle" / "Torquelle.ini"), 0600u);
  // The settings went to the XDG folder, so ~/.config/Torquelle is never made.
  EXPECT_FALSE(fs::exists(Config()));
  EXPECT_TRUE(fs::is_regular_file(State() / "Status.ini"));
  EXPECT_FALSE(fs::exists(home_ / "relative"));
  EXPECT_EQ(Snapshot(prefix_), before_);
}

// Where the user's own folders cannot be made, one line says which and why;
// nothing after it speaks of the files beside the program, the window
// closes without a box, and the installed folder is left alone.
TEST_F(InstalledForEveryone, FoldersOfTheUsersThatCannotBeMadeAreSaidOnceAndNothingElseComplains) {
  // The middle part every warning shares, naming the locked installed folder.
  const std::string prefix = " kept only while the program runs (" + prefix_.string() + " is not writable): ";
  const fs::path locked = root_ / "locked";  // root's, which the user cannot write
  fs::create_directories(locked);
  ::chmod(locked.c_str(), 0755);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::map<std::string, std::string> env;
    std::vector<std::string> unset;
    std::string line;
    // settingsKept: whether the settings file still lands in ~/.config/Torquelle despite the
    // warning.
    bool settingsKept;
  };
  const Case cases[] = {
      {"~/.config is a file", [&] { std::ofstream(home_ / ".config") << "x"; }, {}, {},
       "Warning: the settings are" + prefix + "cannot make " + (home_ / ".config").string() + ": not a folder", false},
      {"~/.local/state is a file",
       [&] {
         fs::create_directories(home_ / ".local");
         std::ofstream(home_ / ".local" / "state") << "x";
         // The folders made here belong to root, so they are handed back to the user.
         ChownTree(home_, uid_);
       },
       {}, {},
       "Warning: the status mailbox and the logs are" + prefix + "cannot make " + (home_ / ".local" / "state").string() +
           ": not a folder",
       true},
      {"HOME read-only", [&] { ::chmod(home_.c_str(), 0555); }, {}, {},
       "Warning: the settings, the status mailbox and the logs are" + prefix + "cannot make " +
           (home_ / ".config").string() + ": Permission denied; cannot make " + (home_ / ".local").string() +
           ": Permission denied",
       false},
      {"HOME unset", [] {}, {}, {"HOME"},
       "Warning: the settings, the status mailbox and the logs are" + prefix + "HOME is not set", false},
      {"XDG_CONFIG_HOME unwritable", [] {}, {{"XDG_CONFIG_HOME", locked.string()}}, {},
       "Warning: the settings are" + prefix + "cannot make " + (locked / "Torquelle").string() + ": Permission denied",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::chmod(home_.c_str(), 0755);
    for (const char* made : {".config", ".local"}) fs::remove_all(home_ / made);
    c.arrange();
    // AsUser reads unset_ for both runs of the case.
    unset_ = c.unset;
    const auto usb = UsbFlash(c.env);
    EXPECT_EQ(usb.exitCode, 0) << usb.out << usb.err;
    EXPECT_TRUE(Said(usb.out, "Successfully Flashed Brenvik")) << usb.out;
    // The line first, once; nothing after it about the files.
    auto others = [&](const std::string& out) {
      // Every copy of the expected line is removed, so only other complaints remain.
      auto found = SettingsComplaints(out);
      std::erase(found, c.line);
      return found;
    };
    const auto usbLines = Lines(usb.out);
    EXPECT_EQ(std::count(usbLines.begin(), usbLines.end(), c.line), 1) << usb.out;
    // The warning must come before any other output.
    EXPECT_EQ(usbLines.front(), c.line) << usb.out;
    EXPECT_EQ(others(usb.out), std::vector<std::string>{}) << usb.out;
    const auto window = WindowStartAndClose(c.env);
    EXPECT_EQ(window.exitCode, 0) << window.out << window.err;
    const auto windowLines = Lines(window.out);
    EXPECT_EQ(std::count(windowLines.begin(), windowLines.end(), c.line), 1) << window.out;
    EXPECT_EQ(others(window.out), std::vector<std::string>{}) << window.out;
    EXPECT_EQ(window.out.find("box: "), std::string::npos) << window.out;
    if (c.settingsKept) {
      EXPECT_EQ(UserSetting("Default", "FlashFile_7200"),
                hexset::PartPath(home_ / "files" / "images", "B7200_X", 1, 3).string());
      EXPECT_EQ(Mode(Config() / "Torquelle.ini"), 0600u);
    }
    EXPECT_EQ(Snapshot(prefix_), before_) << "the installed folder was written";
  }
  ::chmod(home_.c_str(), 0755);
  unset_.clear();
}

TEST_F(InstalledForEveryone, AnUnreadableInstallationFileIsSaidToBeUnreadable) {
  // Unlocked and relocked around the chmod, so the file ends at 0400, owned by root and unreadable
  // to the user, and before_ is taken again.
  SetWritable(prefix_, true);
  ASSERT_EQ(::chmod((prefix_ / "Installation.ini").c_str(), 0600), 0);
  SetWritable(prefix_, false);
  before_ = Snapshot(prefix_);
  const std::string unreadable = "cannot read " + (prefix_ / "Installation.ini").string() + ": Permission denied";

  const auto usb = UsbFlash();
  // Without the installation file there is no adapter library, so the flash must fail.
  EXPECT_NE(usb.exitCode, 0);
  EXPECT_TRUE(Said(usb.out, "Error: " + unreadable)) << usb.out;
  EXPECT_TRUE(Said(usb.out, "*** ERROR: No USB adapter library is configured: " + unreadable)) << usb.out;
  // The file must be called unreadable, never missing.
  EXPECT_EQ(usb.out.find("missing"), std::string::npos) << usb.out;

  const auto window = WindowStartAndClose();
  EXPECT_TRUE(Said(window.out, "Error: " + unreadable)) << window.out;
  // Neither run may report a setting the unread file has no value for.
  EXPECT_EQ(window.out.find("has no"), std::string::npos) << window.out;
  EXPECT_EQ(window.out.find("no encryption key"), std::string::npos) << window.out;
  EXPECT_EQ(Snapshot(prefix_), before_);
}

}  // namespace
}  // namespace tq::test
