// The map and logic builds of the window's core against the loopback
// instrument, with the fake tools registered as the desktop's open
// commands.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "fake_tools.h"
#include "ftp_form_fixture.h"
#include "install_tree.h"
#include "roads/ftp/sys_info.h"

namespace tq::test {
namespace {
namespace fs = std::filesystem;

// Binds port 0 so the kernel picks a free loopback port, reads it back and closes the socket,
// leaving a port with nothing listening at that moment.
int ClosedLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

sim::FtpInstrumentOptions InstrumentWith(const std::string& firmware, const std::string& modelCode) {
  sim::FtpInstrumentOptions o;
  o.firmware = firmware;
  o.modelCode = modelCode;
  return o;
}

class MapLogicBuild : public ::testing::Test {
 protected:
  // Order matters: the instrument must be running and the tools registered and looked up before
  // the form's fields are set.
  void Make(const FakeTool& map, const FakeTool& logic, sim::FtpInstrumentOptions inst = {}) {
    fx_ = std::make_unique<FtpFormFixture>(inst);
    ASSERT_TRUE(fx_->Instrument().Running());
    Register(map, logic);
    TMainForm& f = Form();
    // A working folder whose name a shell would split and unquote.
    work_ = fx_->Folder() / "work dir \"q\" $(x)";
    fs::create_directories(work_);
    // The trailing '/' is needed because file names are joined by plain concatenation, as in
    // FWorkFolder + "ProtocolMap.bin".
    f.FWorkFolder = work_.string() + "/";
    database_ = fx_->Folder().Write("site db.tvl", "MAPDB");
    logicFile_ = fx_->Folder().Write("site.blogic", "LOGIC");
    // Both groups are ticked so both builds are requested.
    f.grpbxTrovella.checked = f.grpbxBLogic.checked = true;
    f.edtDatabaseFile.caption = database_.string();
    f.edtBLogicFile.caption = logicFile_.string();
  }
  // Rewrites Registry.ini and repeats both look-ups, so a test can change a tool's flags between
  // cases.
  void Register(const FakeTool& map, const FakeTool& logic) {
    RegisterFakeTools(Program(), map, logic);
    Form().FindTrovellaTool();
    Form().FindLogicIde();
  }
  TMainForm& Form() { return *fx_->form; }
  fs::path Program() const { return fx_->Folder() / "program"; }
  bool Logged(const std::string& line) const { return fx_->Logged(line); }
  std::vector<std::string> LastLines(size_t n) const {
    const auto& l = fx_->form->redStatus.lines;
    // At most n lines from the end; with 3 lines and n = 5, all 3 come back.
    return {l.end() - static_cast<long>(std::min(n, l.size())), l.end()};
  }

  std::unique_ptr<FtpFormFixture> fx_;
  fs::path work_, database_, logicFile_;
};

TEST_F(MapLogicBuild, MapBuildWritesTheSettingsAndRunsTheTool) {
  Make({}, {});
  ASSERT_TRUE(Form().BuildProtocolMap(3.005f)) << fx_->Log();
  const std::string w = Form().FWorkFolder;
  EXPECT_EQ(ReadAll(w + "Torquelle_PMAP.ini"),
            "[Trovella]\r\nFirmware=3.005\r\nInputFile=" + database_.string() + "\r\nOutputFile=" + w +
                "ProtocolMap.bin\r\nMaxFileSize=256\r\nIncludeManual=1\r\nIncludeCustomNames=0\r\n"
                "ForceCheck=1\r\n");
  // The fake tool writes a header naming the firmware, then the input's contents.
  EXPECT_EQ(ReadAll(w + "ProtocolMap.bin"), "MAP firmware 3.005\nMAPDB");
  EXPECT_TRUE(Logged("Upgrading Protocol Map to firmware 3.005"));
  EXPECT_EQ(LastLines(1), std::vector<std::string>{"Protocol Map Upgraded"});
  EXPECT_FALSE(Form().FCancelRequested);
  EXPECT_EQ(Form().FExitBits, 0u);
  EXPECT_EQ(Form().ProgressBar.position, 0);
}

TEST_F(MapLogicBuild, UnknownVersionTakesTheInstrumentsFirmware) {
  // A version of 0 means unknown, so both builds take the instrument's firmware 3.010, and model
  // code 0A, read as hexadecimal, becomes DeviceModel 10.
  Make({}, {}, InstrumentWith("3.010", "0A"));
  ASSERT_TRUE(Form().BuildProtocolMap(0.0f)) << fx_->Log();
  ASSERT_TRUE(Form().BuildLogicController(0.0f)) << fx_->Log();
  const std::string w = Form().FWorkFolder;
  EXPECT_TRUE(Logged("Compiling Protocol Map  and uploading binary to Brenvik"));
  EXPECT_TRUE(Logged("Compiling Brenvik Logic file and uploading binary to Brenvik"));
  EXPECT_NE(ReadAll(w + "Torquelle_PMAP.ini").find("\r\nFirmware=3.010\r\n"), std::string::npos);
  EXPECT_EQ(ReadAll(w + "Torquelle_BLBIN.ini"),
            "[BLOGIC]\r\nAction = BUILD\r\nInputFile = " + logicFile_.string() + "\r\nOutputFile = " + w +
                "LogicController.bin\r\nDeviceModel = 10\r\nFirmware = 3.010\r\n"
                "IgnoreInputTargetChecks = True\r\n");
  EXPECT_EQ(ReadAll(w + "LogicController.bin"), "LOGIC firmware 3.010\nLOGIC");
  EXPECT_EQ(LastLines(1), std::vector<std::string>{"Brenvik Logic file Upgraded"});
}

TEST_F(MapLogicBuild, LogicBuildNeedsFirmware2152OrUnknown) {
  Make({}, {}, InstrumentWith("3.005", "1A"));
  struct Case {
    float version;
    bool ticked;
    bool refused;
    bool built;
  };
  // 2.1 is refused though unticked, so the firmware check comes before the tick; 2.151 is refused,
  // 2.152 is built, and an unticked 3.005 logs nothing at all.
  for (const Case c : {Case{2.1f, false, true, false}, Case{2.151f, true, true, false},
                       Case{2.152f, true, false, true}, Case{3.005f, false, false, false}}) {
    SCOPED_TRACE(c.version);
    Form().redStatus.lines.clear();
    Form().grpbxBLogic.checked = c.ticked;
    EXPECT_EQ(Form().BuildLogicController(c.version), c.built) << fx_->Log();
    EXPECT_EQ(Logged("Error: Brenvik Logic not supported with this firmware"), c.refused);
    if (c.built) {
      EXPECT_TRUE(Logged("Upgrading Brenvik Logic file to firmware 2.152"));
      // Model code 1A read as hexadecimal is 26.
      EXPECT_NE(ReadAll(Form().FWorkFolder + "Torquelle_BLBIN.ini").find("\r\nDeviceModel = 26\r\n"),
                std::string::npos);
    }
    if (!c.built && !c.refused) {
      EXPECT_TRUE(Form().redStatus.lines.empty()) << fx_->Log();
    }
  }
}

TEST_F(MapLogicBuild, BuildsThatAreNotRequestedLogNothing) {
  Make({}, {});
  struct Case {
    bool ticked;
    std::string file;
  };
  // Cases: unticked with real files, ticked with an empty path, and ticked with a file that does
  // not exist.
  for (const Case& c : {Case{false, "db"}, Case{true, ""}, Case{true, "/nonexistent/x.tvl"}}) {
    SCOPED_TRACE(c.file);
    Form().grpbxTrovella.checked = Form().grpbxBLogic.checked = c.ticked;
    Form().edtDatabaseFile.caption = c.file == "db" ? database_.string() : c.file;
    Form().edtBLogicFile.caption = c.file == "db" ? logicFile_.string() : c.file;
    EXPECT_FALSE(Form().BuildProtocolMap(3.005f));
    EXPECT_FALSE(Form().BuildLogicController(3.005f));
    EXPECT_TRUE(Form().redStatus.lines.empty()) << fx_->Log();
    EXPECT_FALSE(fs::exists(Form().FWorkFolder + "Torquelle_PMAP.ini"));
  }
}

TEST_F(MapLogicBuild, ToolFailuresGiveTheToolLineThenTheBuildLine) {
  Make({}, {});
  struct Case {
    bool map;
    std::vector<std::string> flags;
    std::string toolLine;  // empty: none
  };
  const Case cases[] = {
      {true, {"--exit", "3"}, "Error: Trovella failed with error code: 3"},
      {true, {"--exit", "-2"}, "Error: Trovella failed with error code: -2"},
      {true, {"--no-output"}, ""},
      {false, {"--exit", "3"}, "*** BLogicIDE failed. Error: Unknown state: 3"},
      {false, {"--exit", "-13"}, "*** BLogicIDE failed. Error: Could not load IBLogicCompiler from target"},
      {false, {"--exit", "-6"}, "*** BLogicIDE failed. Error: Input file not found"},
      {false, {"--no-output"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toolLine);
    // Only the tool under test gets the case's flags; the other is registered plain.
    Register({true, c.map ? c.flags : std::vector<std::string>{}},
             {true, c.map ? std::vector<std::string>{} : c.flags});
    // A leftover binary of an earlier run must not pass for a new one.
    const std::string output = Form().FWorkFolder + (c.map ? "ProtocolMap.bin" : "LogicController.bin");
    // The stale binary must be deleted by the failed build.
    std::ofstream(output) << "old";
    Form().redStatus.lines.clear();
    EXPECT_FALSE(c.map ? Form().BuildProtocolMap(3.005f) : Form().BuildLogicController(3.005f));
    std::vector<std::string> expected;
    if (!c.toolLine.empty()) expected.push_back(c.toolLine);
    expected.push_back(c.map ? "Error: Trovella failed to upgrade Protocol Map file"
                             : "Error: Brenvik Logic IDE failed to upgrade Brenvik Logic file");
    EXPECT_EQ(LastLines(expected.size()), expected) << fx_->Log();
    if (c.toolLine.empty()) {
      // With no tool line, the line before the build error is the "Upgrading " line.
      EXPECT_EQ(LastLines(2).front().rfind("Upgrading ", 0), 0u) << fx_->Log();
    }
    EXPECT_FALSE(fs::exists(output));
  }
}

TEST_F(MapLogicBuild, ToolThatCannotRunFailsTheBuild) {
  Make({}, {});
  std::ofstream(Program() / "Registry.ini")
      << "[TVL.File\\shell\\open\\command]\r\n@=\"/nonexistent/trovella\" \"%1\"\r\n";
  EXPECT_FALSE(Form().BuildProtocolMap(3.005f));
  // The expected text is built from strerror(ENOENT), so it matches the platform's wording.
  EXPECT_EQ(LastLines(2),
            (std::vector<std::string>{
                "Error: Unable to run /nonexistent/trovella: the program could not be started (" +
                    std::string(std::strerror(ENOENT)) + ")",
                "Error: Trovella failed to upgrade Protocol Map file"}));
}

TEST_F(MapLogicBuild, UnreachableInstrumentWritesAndDeletesNothing) {
  Make({}, {});
  // With nothing listening, the builds fail before writing settings, and unlike a tool failure,
  // the leftover binary is kept.
  Form().edtFTPPort.caption = std::to_string(ClosedLoopbackPort());
  const std::string leftover = Form().FWorkFolder + "ProtocolMap.bin";
  std::ofstream(leftover) << "old";
  EXPECT_FALSE(Form().BuildProtocolMap(3.005f));
  EXPECT_EQ(LastLines(1), std::vector<std::string>{"Error: Unable to create Trovella settings file"});
  EXPECT_FALSE(fs::exists(Form().FWorkFolder + "Torquelle_PMAP.ini"));
  EXPECT_EQ(ReadAll(leftover), "old");
  EXPECT_FALSE(Form().BuildLogicController(3.005f));
  EXPECT_EQ(LastLines(1), std::vector<std::string>{"Error: Unable to create Brenvik Logic settings file"});
}

TEST_F(MapLogicBuild, ModelCodeThatIsNotHexadecimalFailsBeforeAnyFileIsTouched) {
  Make({}, {}, InstrumentWith("3.005", "86ZZ"));
  const std::string leftover = Form().FWorkFolder + "LogicController.bin";
  std::ofstream(leftover) << "old";
  // The model code is checked before any file in the working folder is touched.
  EXPECT_FALSE(Form().BuildLogicController(3.005f));
  EXPECT_EQ(LastLines(2), (std::vector<std::string>{
                              "Error: The instrument's model code 86ZZ is not a hexadecimal number",
                              "Error: Unable to create Brenvik Logic settings file"}));
  EXPECT_EQ(ReadAll(leftover), "old");
}

TEST_F(MapLogicBuild, LineBreakInAPathIsRefused) {
  Make({}, {});
  // A line break in the path would add its own line, here a ForceCheck entry, to the settings
  // file, so the whole build is refused.
  const auto odd = fx_->Folder().Write("a\nForceCheck=0.tvl", "MAPDB");
  Form().edtDatabaseFile.caption = odd.string();
  EXPECT_FALSE(Form().BuildProtocolMap(3.005f));
  EXPECT_EQ(LastLines(1), std::vector<std::string>{"Error: Unable to create Trovella settings file"});
  EXPECT_FALSE(fs::exists(Form().FWorkFolder + "Torquelle_PMAP.ini"));
}

TEST_F(MapLogicBuild, CancelTerminatesTheTool) {
  Make({true, {"--hang"}}, {});
  const fs::path trace = Program() / "map-trace.txt";
  bool cancelled = false;
  // onPump runs while the form waits; the cancel is pressed once, as soon as the trace shows the
  // tool's PID, so the tool is known to be running.
  fx_->host.onPump = [&] {
    if (cancelled || ReadAll(trace).find("PID ") == std::string::npos) return;
    cancelled = true;
    Form().btnCancelClick();
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Form().BuildProtocolMap(3.005f));
  // A bound well below a hanging tool's life shows the cancel ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(LastLines(2), (std::vector<std::string>{"Error: Trovella failed with error code: 1",
                                                     "Error: Trovella failed to upgrade Protocol Map file"}));
  const std::string text = ReadAll(trace);
  const pid_t pid = std::stoi(text.substr(text.find("PID ") + 4));
  // kill with signal 0 only checks the process; -1 shows it no longer exists.
  EXPECT_EQ(::kill(pid, 0), -1);
}

TEST_F(MapLogicBuild, ProgressBarShowsTheWaitAndComesBack) {
  Make({true, {"--sleep", "0.6"}}, {});
  // A 5 ms wake interval pumps often enough during the tool's 0.6 s sleep to see the bar move.
  IniStore(Program() / "Installation.ini").WriteInteger("Tools", "WakeIntervalMs", 5);
  Form().ProgressBar.position = 42;
  int highest = 0;
  fx_->host.onPump = [&] { highest = std::max(highest, Form().ProgressBar.position); };
  ASSERT_TRUE(Form().BuildProtocolMap(3.005f)) << fx_->Log();
  EXPECT_GT(highest, 0);
  EXPECT_LE(highest, 100);
  // The bar shows 1 to 100 during the wait and returns to its value from before the build.
  EXPECT_EQ(Form().ProgressBar.position, 42);
}

TEST(LogicIdeExitText, CodesAndUnknownStates) {
  struct Case {
    int code;
    const char* text;
  };
  // -11 and -13 share one text; -18 and 3 both fall to "Unknown state".
  for (const Case c : {Case{0, "Build succeeded"},
                       Case{-1, "CONTENT UNDER DEVELOPMENT - Opening an BLOGIC file into the IDE editor is "
                                "not yet supported"},
                       Case{-9, "Could not load LogicScriptSyntaxLanguage for target"},
                       Case{-11, "Could not load IBLogicCompiler from target"},
                       Case{-13, "Could not load IBLogicCompiler from target"},
                       Case{-14, "Script parsing failed: parsedata == null"},
                       Case{-17, "Unexpected program exit"}, Case{-18, "Unknown state: -18"},
                       Case{3, "Unknown state: 3"}})
    EXPECT_EQ(TMainForm::LogicIdeExitText(c.code), c.text) << c.code;
}

TEST(ToolLookUp, OpenCommandLosesItsArgumentPartAndIsTrimmed) {
  InstallTree tree("map-logic-lookup");
  NullFormHost host;
  TMainForm form(tree.Folder(), &host);
  struct Case {
    const char* value;  // nullptr: no default value; "-": no key
    bool found;
    std::string field;
  };
  // A value loses its " \"%1\"" and surrounding blanks; a value without that part is kept but not
  // found; no default value gives an empty path; no key at all leaves the previous path alone.
  const Case cases[] = {
      {"\"/opt/trovella/run\" \"%1\"", true, "\"/opt/trovella/run\""},
      {" \t \"/opt/t v/run\" --x  \"%1\"", true, "\"/opt/t v/run\" --x"},
      {"abcdef", false, "abcdef"},
      {"ab \"%1\"", true, "ab"},
      {nullptr, false, ""},
      {"-", false, "previous"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(none)");
    std::ofstream out(tree.Folder() / "Registry.ini", std::ios::trunc);
    if (!c.value || std::string(c.value) != "-") {
      // Both sections are written, but the default value lands under the second, so only the logic
      // look-up ever finds one and the map path is emptied.
      out << "[TVL.File\\shell\\open\\command]\r\n[BLOGIC.File\\shell\\open\\command]\r\n";
      if (c.value) out << "@=" << c.value << "\r\n";
    }
    out.close();
    // The logic key sits second: its value is the one written.
    form.FTrovellaToolPath = form.FLogicIdePath = "previous";
    EXPECT_FALSE(form.FindTrovellaTool());
    EXPECT_EQ(form.FTrovellaToolPath, c.value && std::string(c.value) != "-" ? "" : c.field);
    EXPECT_EQ(form.FindLogicIde(), c.found);
    EXPECT_EQ(form.FLogicIdePath, c.field);
  }
}

TEST(ToolLookUp, OptionGroupsFollowTheLookUps) {
  for (const auto& [map, logic] : {std::pair{true, false}, std::pair{false, true}}) {
    InstallTree tree(map ? "map-logic-groups-map" : "map-logic-groups-logic");
    RegisterFakeTools(tree.Folder(), {map, {}}, {logic, {}});
    tree.SetSetting("Trovella", "UpgradeMap", "1");
    tree.SetSetting("Trovella", "DatabaseFile", "/m/site.tvl");
    tree.SetSetting("BLogic", "UpgradeFile", "1");
    tree.SetSetting("BLogic", "BLogicFile", "/m/site.blogic");
    NullFormHost host;
    TMainForm form(tree.Folder(), &host);
    form.FormCreate({});
    EXPECT_EQ(form.grpbxTrovella.enabled, map);
    EXPECT_EQ(form.grpbxTrovella.checked, map);
    EXPECT_EQ(form.lblTrovellaWarning.visible, !map);
    EXPECT_EQ(form.edtDatabaseFile.caption, map ? "/m/site.tvl" : "");
    EXPECT_EQ(form.grpbxBLogic.enabled, logic);
    EXPECT_EQ(form.lblBLogicWarning.visible, !logic);
    EXPECT_EQ(form.edtBLogicFile.caption, logic ? "/m/site.blogic" : "");
    EXPECT_EQ(map ? form.FLogicIdePath : form.FTrovellaToolPath, "");
    // The installed tool's path is its registered command, starting with the quoted Python path.
    EXPECT_EQ((map ? form.FTrovellaToolPath : form.FLogicIdePath).rfind("\"/usr/bin/python3\" ", 0), 0u);
  }
}

// A host whose file dialog answers as a user would, and notes what it showed.
class DialogHost : public NullFormHost {
 public:
  bool ExecuteOpenDialog(std::string& path) override {
    // The dialog state is copied at the moment it is shown; an empty answer acts as Cancel.
    shown = form->FileOpenDialog;
    if (answer.empty()) return false;
    path = answer;
    return true;
  }
  TMainForm* form = nullptr;
  OpenDialogState shown;
  std::string answer;
};

TEST(ToolFileBrowse, DialogsOfTheTwoBoxes) {
  InstallTree tree("map-logic-browse");
  DialogHost host;
  TMainForm form(tree.Folder(), &host);
  host.form = &form;
  // The flash file dialog's settings before any browse, against which the restore is checked.
  const OpenDialogState flash = form.FileOpenDialog;
  struct Case {
    void (TMainForm::*click)();
    Control TMainForm::*box;
    const char* title;
    const char* filter;
    const char* ext;
  };
  const Case cases[] = {
      {&TMainForm::edtDatabaseFileButtonClick, &TMainForm::edtDatabaseFile, "Select Database to open",
       "Trovella Database Files (*.tvl)|*.tvl", "*.tvl"},
      {&TMainForm::edtBLogicFileButtonClick, &TMainForm::edtBLogicFile,
       "Select Brenvik Logic file to open", "Brenvik Logic Files (*.blogic)|*.blogic", "*.blogic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    (form.*c.box).caption = "/m/old";
    host.answer.clear();
    (form.*c.click)();
    EXPECT_EQ(host.shown.title, c.title);
    EXPECT_EQ(host.shown.filter, c.filter);
    EXPECT_EQ(host.shown.defaultExt, c.ext);
    EXPECT_EQ(host.shown.fileName, "/m/old");
    // A cancelled dialog leaves the box's text as it was.
    EXPECT_EQ((form.*c.box).caption, "/m/old");
    host.answer = "/m/new";
    (form.*c.click)();
    EXPECT_EQ((form.*c.box).caption, "/m/new");
    // After each browse the shared dialog's title and filter are those of the flash file again.
    EXPECT_EQ(form.FileOpenDialog.title, flash.title);
    EXPECT_EQ(form.FileOpenDialog.filter, flash.filter);
  }
}

}  // namespace
}  // namespace tq::test
