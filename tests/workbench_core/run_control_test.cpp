// Run control: busy state, cancel, the status timer, exit bits, the batch
// message box and the run guard.
#include <filesystem>
#include <stdexcept>

#include "form_fixture.h"
#include "run_guard.h"

namespace tq::test {
namespace {
namespace fs = std::filesystem;

// Both transitions run in one loop, busy first and then idle, so the second pass also proves that
// SetBusyState(false) undoes everything the first pass changed.
TEST_F(FormTest, TheBusyStateSwitchesTheControlsBetweenIdleAndBusy) {
  auto& f = Form();
  // The caption starts as kResultsLog so the last check can show that the busy state replaced it
  // with kProcessing and that going idle did not restore it.
  f.gbxResults.caption = caption::kResultsLog;
  for (bool busy : {true, false}) {
    SCOPED_TRACE(busy);
    f.SetBusyState(busy);
    const bool idle = !busy;
    // Each of these controls must be enabled exactly when the form is idle.
    const std::vector<const Control*> followIdle = {
        &f.btnVerify, &f.btnBegin,           &f.pnlMainTop,         &f.cbBrenvikType,
        &f.edFlashFile, &f.cbCOMPort,        &f.pnlPrimarySettings, &f.pnlSecurity,
        &f.mnuAdvancedCommSettings, &f.mnuAbout};
    for (const Control* c : followIdle)
      EXPECT_EQ(c->enabled, idle);
    // The IP address edit stays enabled in both states. Only its colours mark the state: Window
    // and WindowText when idle, BtnFace and GrayText when busy.
    EXPECT_TRUE(f.edtIPAddress.enabled);
    EXPECT_EQ(f.edtIPAddressColor, idle ? ColorRole::Window : ColorRole::BtnFace);
    EXPECT_EQ(f.edtIPAddressFontColor, idle ? ColorRole::WindowText : ColorRole::GrayText);
    // Cancel works the other way round from the listed controls: it is enabled only while busy.
    EXPECT_EQ(f.btnCancel.enabled, busy);
    EXPECT_EQ(f.btnBegin.caption, busy ? "WAIT" : "&Begin");
    // Here RunActive follows the busy state alone, with no RunGuard held.
    EXPECT_EQ(f.RunActive(), busy);
    // Going idle leaves the results caption as the busy state set it.
    EXPECT_EQ(f.gbxResults.caption, caption::kProcessing);
  }
}

// The test runs once for model 4 and once for model 0. Only model 0 is expected to write Complete
// 4 to the mailbox; model 4 leaves it unwritten, which reads back as -1.
TEST_F(FormTest, CancelSetsTheCancelStateWhichTheRunningLoopSeesAtItsNextLine) {
  for (int model : {4, 0}) {
    SCOPED_TRACE(model);
    InstallTree t("cancel-" + std::to_string(model));
    ScriptedHost h;
    TMainForm f(t.Folder(), &h);
    f.cbBrenvikType.itemIndex = model;
    // The loop must start uncancelled, or it would end before logging any step.
    f.FCancelRequested = false;
    // A road's loop: one line per step, stopping when the result says so.
    h.onPump = [&] { f.btnCancelClick(); };
    int steps = 0;
    while (!f.FCancelRequested && steps < 10) f.LogLine("step " + std::to_string(++steps));
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(f.FCancelRequested);
    // The cancel adds three lines of its own after the step that was running, two of them indented
    // with a tab.
    EXPECT_EQ(f.redStatus.lines,
              (std::vector<std::string>{"step 1", "*** Process Cancelled",
                                        "\tFirmware may not be properly loaded and device may not run",
                                        "\tReload firmware again"}));
    // Only a serial run reports the cancel through the mailbox.
    EXPECT_EQ(IniStore(t.StatusFile()).ReadInteger("Status", "Complete", -1), model == 0 ? 4 : -1);
  }
}

// ClearCancelForNewRun clears the flag only when no nested RunGuard is alive inside the outer one.
TEST_F(FormTest, OnlyTheStartOfAnOutermostRunClearsTheCancelState) {
  TMainForm& f = Form();
  {
    RunGuard outer(f, Sender::BeginButton);
    f.btnCancelClick();
    {
      // A nested run (Verify, the second pass) keeps the Cancel.
      RunGuard nested(f, Sender::MainWindow);
      // A Sender::MainWindow guard counts as a nested run, so this clear has no effect.
      f.ClearCancelForNewRun();
      EXPECT_TRUE(f.FCancelRequested);
    }
    // Ending the nested run or the busy state keeps it too.
    f.SetBusyState(false);
    EXPECT_TRUE(f.FCancelRequested);
    // Only the outer guard is alive now, so the clear takes effect.
    f.ClearCancelForNewRun();
    EXPECT_FALSE(f.FCancelRequested);
  }
}

// Each set bit contributes its text, lowest bit first, joined by " and ". For example 18 = 2 | 16
// gives "Flashing Error and Communication Error", and 0 gives an empty string.
TEST(ExitErrorBits, TextsInBitOrderJoinedByAnd) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0, ""},
      {1, "Verification Error"},
      {2, "Flashing Error"},
      {4, "Trovella Error"},
      {8, "BLogicIDE Error"},
      {16, "Communication Error"},
      {18, "Flashing Error and Communication Error"},
      {31, "Verification Error and Flashing Error and Trovella Error and BLogicIDE Error and "
           "Communication Error"},
  };
  for (auto [bits, text] : cases) EXPECT_EQ(ErrorBitsText(bits), text) << bits;
}

// Index 16, just past the last name checked, and -1 both fall back to "Unknown".
TEST(ModelDisplayName, NamesByIndexAndUnknownOutside) {
  const std::pair<int, const char*> cases[] = {{0, "Brenvik 470"},   {6, "Brenvik 7300W"},
                                               {10, "Halvo Plus"},   {14, "Dorvex Lumira Display"},
                                               {15, "Brenvik 490"},  {16, "Unknown"},
                                               {-1, "Unknown"}};
  for (auto [index, name] : cases) EXPECT_EQ(ModelDisplayName(index), name) << index;
}

// A single tick reads Text and Complete from the mailbox. Codes 1 to 4 each get their own caption,
// and 7, a code with no case of its own, is handled as an error.
TEST_F(FormTest, TheStatusTimerActsOnTheMailboxCode) {
  struct Case {
    int complete;
    const char* caption;
    bool beginAfter;  // idle enables Begin; an error takes it away again
    std::vector<std::string> tail;  // lines after the pending text
    // Error endings scroll the results log back to its first line.
    bool scrolledToTop;
  } cases[] = {
      {1, caption::kDone, true, {"", "Please reboot the Ravix for changes to take effect."}, false},
      {2, caption::kError, false, {"", "Please verify your connections and retry."}, true},
      {3, caption::kVerified, true, {""}, false},
      {4, caption::kCanceled, true, {""}, false},
      {7, caption::kError, false, {"", "Please verify your connections and retry."}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.complete);
    InstallTree t("timer-" + std::to_string(c.complete));
    ScriptedHost h;
    TMainForm f(t.Folder(), &h);
    // Device names the device in the reboot advice that code 1 logs, as in "Please reboot the
    // Ravix ...".
    f.FDeviceWord = "Ravix";
    // Every line of the handler pumps: the timer must not tick again inside.
    h.onPump = [&] { f.PollTimer(); };
    f.SetBusyState(true);
    f.TimerEnabled = true;
    IniStore status(t.StatusFile());
    status.WriteString("Status", "Text", "Sending block 7");
    status.WriteInteger("Status", "Complete", c.complete);
    f.TimerTimer();
    // Any final code stops the timer and disables Cancel.
    EXPECT_FALSE(f.TimerEnabled);
    EXPECT_FALSE(f.btnCancel.enabled);
    EXPECT_EQ(f.gbxResults.caption, c.caption);
    // Going idle enables Begin, but an error ending disables it again.
    EXPECT_EQ(f.btnBegin.enabled, c.beginAfter);
    std::vector<std::string> expected{"Sending block 7"};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(f.redStatus.lines, expected);
    EXPECT_EQ(f.redStatus.topLine == 0, c.scrolledToTop);
    // The pending Text is cleared once it has been logged.
    EXPECT_EQ(status.ReadString("Status", "Text", "?"), "");
  }
}

// Complete 0 means the run is still going: the timer stays on, Cancel stays enabled, and nothing
// is logged because no Text was written.
TEST_F(FormTest, TheStatusTimerOnlyLogsPendingTextWhileRunning) {
  auto& f = Form();
  f.SetBusyState(true);
  f.TimerEnabled = true;
  IniStore(tree.StatusFile()).WriteInteger("Status", "Complete", 0);
  f.TimerTimer();
  EXPECT_TRUE(f.TimerEnabled);
  EXPECT_TRUE(f.btnCancel.enabled);
  EXPECT_TRUE(f.redStatus.lines.empty());
}

// In batch mode the missing-file message goes to FOutputList instead of a host box. It sets
// kFlashingError in the exit bits and clears the file field.
TEST_F(FormTest, ABatchRunLogsAMessageBoxInsteadOfBlockingAndFails) {
  auto& f = Form();
  f.FBatchMode = true;
  f.FSaveOutput = true;
  f.cbBrenvikType.itemIndex = 4;
  f.edFlashFile.caption = (tree.Folder() / "missing.HEX").string();
  IniStore(tree.StatusFile()).WriteInteger("Status", "Complete", 3);
  f.btnBeginClick(Sender::CommandLine);
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(f.FOutputList,
            (std::vector<std::string>{"File Does not exist. Please select\nan existing file and try again."}));
  EXPECT_EQ(f.FExitBits, kFlashingError);
  EXPECT_EQ(f.edFlashFile.caption, "");
  EXPECT_TRUE(f.redStatus.lines.empty());
  // The mailbox keeps its old state.
  EXPECT_EQ(IniStore(tree.StatusFile()).ReadInteger("Status", "Complete", -1), 3);
}

// When the Begin button starts the run, the box is shown and no exit bit is set. The earlier
// results line survives, so the log is not cleared before the file check.
TEST_F(FormTest, TheWindowShowsTheMissingFileBox) {
  auto& f = Form();
  f.cbBrenvikType.itemIndex = 4;
  f.edFlashFile.caption = "/no/such/file.HEX";
  f.redStatus.lines = {"earlier run"};
  f.btnBeginClick(Sender::BeginButton);
  EXPECT_EQ(host.boxes,
            (std::vector<std::string>{"File Does not exist. Please select\nan existing file and try again."}));
  EXPECT_EQ(f.FExitBits, 0u);
  EXPECT_EQ(f.redStatus.lines, (std::vector<std::string>{"earlier run"}));
}

// A directory or a dangling symlink named .HEX counts as a missing file, both for Begin (model 4)
// and for Verify (models 0 and 8).
TEST_F(FormTest, AFolderOrADanglingLinkIsNoFlashFile) {
  auto& f = Form();
  const fs::path folder = tree.Folder() / "images.HEX";
  fs::create_directories(folder);
  const fs::path dangling = tree.Folder() / "gone.HEX";
  // The link points at a path that is never created, so it dangles.
  fs::create_symlink(tree.Folder() / "nothing-here", dangling);
  struct Case { int model; fs::path path; bool verify; };
  const Case cases[] = {{4, folder, false}, {4, dangling, false}, {0, folder, true}, {8, folder, true}};
  for (const auto& c : cases) {
    // The boxes are cleared for each case, so each case expects exactly one box.
    host.boxes.clear();
    f.cbBrenvikType.itemIndex = c.model;
    f.edFlashFile.caption = c.path.string();
    IniStore(tree.StatusFile()).WriteInteger("Status", "Complete", 3);
    if (c.verify) f.UserVerify();
    else f.UserBegin();
    EXPECT_EQ(host.boxes,
              (std::vector<std::string>{"File Does not exist. Please select\nan existing file and try again."}))
        << c.path << " model " << c.model;
    EXPECT_EQ(f.edFlashFile.caption, "") << c.path;
    EXPECT_EQ(IniStore(tree.StatusFile()).ReadInteger("Status", "Complete", -1), 3) << c.path;
  }
}

TEST_F(FormTest, TheUsersEventsAreRefusedDuringARunButTheRoadsOwnCallsAreNot) {
  auto& f = Form();
  f.FormCreate({});
  f.cbBrenvikType.itemIndex = 13;  // the socket road stays idle-looking
  const std::string file = tree.WriteFile("image.RUN", "x").string();
  f.edFlashFile.caption = file;
  // The guard is kept on the heap so that run.reset() can end the run partway through the test.
  auto run = std::make_unique<RunGuard>(f, Sender::BeginButton);
  ASSERT_TRUE(f.RunActive());
  // About's own modal loop would hold the run, busy state or not.
  EXPECT_FALSE(f.mnuAbout.enabled);
  // Each event is fired from inside a pump while the guard is held. It must show kRunRefusal once
  // and leave the model at 13.
  const std::pair<const char*, std::function<void()>> userEvents[] = {
      {"Begin", [&] { f.UserBegin(); }},
      {"Verify", [&] { f.UserVerify(); }},
      {"model change", [&] { f.UserSelectModel(4); }},
      {"close", [&] { EXPECT_FALSE(f.FormClose()); }},
  };
  for (const auto& [name, event] : userEvents) {
    SCOPED_TRACE(name);
    host.boxes.clear();
    // The event runs inside LogLine's pump, where a user click would land during a road.
    host.onPump = event;
    f.LogLine("step");
    EXPECT_EQ(host.boxes, (std::vector<std::string>{kRunRefusal}));
    EXPECT_EQ(f.cbBrenvikType.itemIndex, 13);
  }
  // A road's own nested Begin (the second pass) is not the user's: it runs.
  host.boxes.clear();
  f.redStatus.lines.clear();
  // Sender::MainWindow marks the call as the road's own, so no refusal is shown and the run really
  // starts, as the kCompleteRunning check below shows.
  f.btnBeginClick(Sender::MainWindow);
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(IniStore(tree.StatusFile()).ReadInteger("Status", "Complete", -1), kCompleteRunning);
  // A serial transfer that goes on from the main loop is a run as well.
  run.reset();
  host.boxes.clear();
  // With no guard left, the busy state alone still makes each user event refused.
  f.SetBusyState(true);
  f.UserBegin();
  f.UserSelectModel(4);
  // The two events give two refusals, and the model change is not applied.
  EXPECT_EQ(host.boxes, (std::vector<std::string>(2, kRunRefusal)));
  EXPECT_EQ(f.cbBrenvikType.itemIndex, 13);
}

TEST_F(FormTest, AnExceptionEscapingARunRestoresTheIdleState) {
  auto& f = Form();
  // Begin is enabled and Verify disabled before the run. The checks after unwinding expect these
  // same states back, not every control enabled.
  f.btnBegin.enabled = true;
  f.btnVerify.enabled = false;
  try {
    RunGuard run(f, Sender::BeginButton);
    HourglassCursor hourglass(f);
    f.SetBusyState(true);
    f.TimerEnabled = true;
    {
      RunGuard nested(f, Sender::MainWindow);  // the road's own Verify
    }
    EXPECT_TRUE(f.RunActive());
    throw std::runtime_error("port vanished");
  } catch (const std::runtime_error&) {
  }
  // Only the destructors ran during unwinding, yet the form is back to idle: no run, About
  // enabled, timer stopped, Begin named "&Begin" again.
  EXPECT_FALSE(f.RunActive());
  EXPECT_TRUE(f.mnuAbout.enabled);
  EXPECT_FALSE(f.TimerEnabled);
  EXPECT_EQ(f.btnBegin.caption, "&Begin");
  EXPECT_TRUE(f.btnBegin.enabled);
  EXPECT_FALSE(f.btnVerify.enabled);
  EXPECT_TRUE(f.cbBrenvikType.enabled);
  EXPECT_EQ(f.Cursor, ScreenCursor::Default);
  // The user may start again.
  host.onPump = [&] { f.UserSelectModel(4); };
  f.LogLine("after");
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(f.cbBrenvikType.itemIndex, 4);
}

}  // namespace
}  // namespace tq::test

namespace tq::test {
namespace {
namespace fs = std::filesystem;

// Send text and the separator markers go into one list, so a test can check their order. Enabled
// only reports whatever SetEnabled last stored.
class RecordingDiagnosticLog : public IDiagnosticLog {
 public:
  bool Enabled() const override { return enabled; }
  void SetEnabled(bool on) override { enabled = on; }
  void Send(const std::string& text) override { lines.push_back(text); }
  void Separator() override { lines.push_back("<separator>"); }
  void ResetSeparator() override { lines.push_back("<reset>"); }
  bool enabled = false;
  std::vector<std::string> lines;
};

// LogResults set to "1" makes FormCreate switch the log on.
TEST_F(FormTest, TheDiagnosticLogFollowsLogResultsAndNeverSeesABatchRun) {
  tree.SetSetting("Debug", "LogResults", "1");
  RecordingDiagnosticLog diag;
  Form().SetDiagnosticLog(&diag);
  form->FormCreate({});
  EXPECT_TRUE(diag.enabled);
  diag.lines.clear();
  form->cbBrenvikType.itemIndex = 4;
  form->edFlashFile.caption = tree.WriteFile("B7200_1_1.HEX", ":00000001FF\n").string();
  form->btnBeginClick(Sender::BeginButton);
  // A model 4 run opens with separator, heading, reset, separator and closes with a reset, which
  // makes at least five entries.
  ASSERT_GE(diag.lines.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(diag.lines.begin(), diag.lines.begin() + 4),
            (std::vector<std::string>{"<separator>", "Begin Brenvik 7200 Upload", "<reset>",
                                      "<separator>"}));
  EXPECT_EQ(diag.lines.back(), "<reset>");
  // Every results-log line of the run went to it as well.
  for (const auto& line : form->redStatus.lines)
    EXPECT_NE(std::find(diag.lines.begin(), diag.lines.end(), line), diag.lines.end()) << line;

  diag.lines.clear();
  // In batch mode LogLine no longer reaches the diagnostic log.
  form->FBatchMode = true;
  form->LogLine("to the console only");
  EXPECT_TRUE(diag.lines.empty());
}

}  // namespace
}  // namespace tq::test
