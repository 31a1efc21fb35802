// The USB road against a scripted adapter: call order and arguments, log
// lines, progress shares, failures, cancels and the outcome.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <map>

#include "frm_main.h"
#include "roads/usb/usb_road.h"
#include "scripted_context.h"
#include "usb_fixture.h"

using namespace tq;
using namespace tq::test;

namespace {

// Answers every call with 0 unless a status is scripted for it; records the
// calls in the simulated adapter's trace form.
class ScriptedAdapter : public IUsbAdapter {
 public:
  // Each entry is the call with its arguments in the simulator's trace form, without the result.
  std::vector<std::string> calls;
  std::map<std::string, int> status;  // "AdapterEraseFlash", "AdapterDownloadHex.2", ...
  // IsConnected returns this value instead of a scripted status; nonzero makes the road find a
  // connection left open.
  int leftConnected = 0;
  // Runs inside a part's download, on the thread that makes the call.
  std::map<int, std::function<void()>> duringDownload;

  int IsConnected() override { return Log("AdapterIsConnected()", leftConnected); }
  int Disconnect() override { return Log("AdapterDisconnect()", Status("AdapterDisconnect")); }
  // The erase's mode and flag and the download's arguments are the ones that vary by model, so
  // they are logged as numbers.
  int EraseFlash(const std::string& t, int mode, int flag) override {
    return Log("AdapterEraseFlash(\"" + t + "\", " + Args({mode, flag}) + ")",
               Status("AdapterEraseFlash"));
  }
  int Connect(const std::string& t, int flag, int a, int b) override {
    return Log("AdapterConnect(\"" + t + "\", " + Args({flag, a, b}) + ")", Status("AdapterConnect"));
  }
  // The serial number is always "SN-42", set whatever status is scripted.
  int GetSerialNumber(int index, std::string& sn) override {
    sn = "SN-42";
    return Log("AdapterGetSerialNumber(" + Args({index}) + ")", Status("AdapterGetSerialNumber"));
  }
  // The firmware version is the return value itself, 7, so this call cannot be scripted to fail.
  int GetFirmwareVersion() override { return Log("AdapterGetFirmwareVersion()", 7); }
  int GetDllVersion(std::string& v) override {
    v = "9.1";
    return Log("AdapterGetDllVersion()", Status("AdapterGetDllVersion"));
  }
  // The hook runs before the call is recorded, so a call it holds is not yet in calls; the path is
  // logged by file name only, so expectations need not know the tree's folder.
  int DownloadHex(const std::string& path, int a, int ravix, int b, int part, int flag) override {
    if (duringDownload.count(part)) duringDownload[part]();
    // Downloads are scripted per part: "AdapterDownloadHex.2" fails only the second.
    const int s = status.count("AdapterDownloadHex." + std::to_string(part))
                      ? status["AdapterDownloadHex." + std::to_string(part)]
                      : 0;
    return Log("AdapterDownloadHex(\"" + std::filesystem::path(path).filename().string() + "\", " +
                   Args({a, ravix, b, part, flag}) + ")",
               s);
  }
  int RunTarget() override { return Log("AdapterRunTarget()", Status("AdapterRunTarget")); }
  // The text carries the status, so a failure scripted as -5 shows in the log as "adapter error
  // -5".
  std::string ErrorText(int s) override { return "adapter error " + std::to_string(s); }

  // Strips the arguments, leaving names as kFullRun lists them.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& c : calls) names.push_back(c.substr(0, c.find('(')));
    return names;
  }

 private:
  // Unscripted calls succeed with 0.
  int Status(const std::string& call) { return status.count(call) ? status[call] : 0; }
  int Log(const std::string& call, int result) {
    calls.push_back(call);
    return result;
  }
  // Joins the numbers with ", ", as in "1, 0".
  static std::string Args(std::initializer_list<int> v) {
    std::string out;
    for (int x : v) out += (out.empty() ? "" : ", ") + std::to_string(x);
    return out;
  }
};

// Runs a hook at every pump, that is after every log line.
class PumpHost : public NullFormHost {
 public:
  std::function<void()> onPump;
  // The form calls this at each pump, which comes after every log line and also while a call is
  // under way.
  void ProcessMessages() override {
    if (onPump) onPump();
  }
};

class UsbRoad : public ::testing::Test {
 protected:
  // tree_ and host_ are declared before form_, so they exist when the form is built with them; the
  // sound player is attached afterwards.
  UsbRoad() : tree_("usb-road"), form_(tree_.Folder(), &host_) {
    form_.SetSoundPlayer(&sounds_);
    form_.cbBrenvikType.items.push_back("490");
    // Model 4 with the word Brenvik is the default for every test.
    Select(4, "Brenvik");
  }

  void Select(int model, const std::string& word) {
    form_.cbBrenvikType.itemIndex = model;
    form_.FDeviceWord = word;
  }
  // Parts of 64 bytes keep the sets small; each call rewrites the set in images/ with the given
  // number of parts.
  void UseSet(int parts) { form_.edFlashFile.caption = WriteHexSet(tree_, "B7200_X", parts, 64).string(); }
  void Run() {
    RunUsbAdapterFlash(form_, [this] {
      // The loader counts its calls, so a test can show the road refused before loading.
      ++loads_;
      UsbAdapterLoad load;
      // The no-op deleter keeps the adapter owned by the fixture, so the road's shared_ptr never
      // deletes a member.
      load.adapter = std::shared_ptr<IUsbAdapter>(&adapter_, [](IUsbAdapter*) {});
      return load;
    });
  }
  // Cancel once, when `line` is the last line logged.
  void CancelAt(const std::string& line) {
    // Clearing the guard rearms CancelAt for each case; the click then happens only once, at the
    // first pump that finds the line last.
    cancelled_ = false;
    host_.onPump = [this, line] {
      if (!cancelled_ && !Log().empty() && Log().back() == line) {
        cancelled_ = true;
        form_.btnCancelClick();
      }
    };
  }
  const std::vector<std::string>& Log() const { return form_.redStatus.lines; }
  bool Logged(const std::string& line) const {
    return std::find(Log().begin(), Log().end(), line) != Log().end();
  }

  InstallTree tree_;
  PumpHost host_;
  TMainForm form_;
  TraceSoundPlayer sounds_;
  ScriptedAdapter adapter_;
  int loads_ = 0;
  bool cancelled_ = false;
};

TEST_F(UsbRoad, FlashesEveryPartInOrderAndReportsEachStep) {
  UseSet(3);
  std::vector<std::pair<std::string, int>> progress;  // line, percent after it
  // Pumps also come while a call is under way: only the one a line makes counts.
  size_t seen = 0;
  // Recording only when the log has grown ties each percent to the line just logged.
  host_.onPump = [&] {
    if (Log().size() == seen) return;
    seen = Log().size();
    progress.emplace_back(Log().back(), form_.ProgressBar.position);
  };
  Run();
  EXPECT_EQ(adapter_.calls, (std::vector<std::string>{
                                "AdapterIsConnected()", "AdapterEraseFlash(\"\", 1, 0)",
                                "AdapterConnect(\"\", 0, 0, 0)", "AdapterGetSerialNumber(0)",
                                "AdapterGetFirmwareVersion()", "AdapterGetDllVersion()",
                                "AdapterDownloadHex(\"B7200_X_1_3.HEX\", 0, 0, 0, 1, 0)",
                                "AdapterDownloadHex(\"B7200_X_2_3.HEX\", 0, 0, 0, 2, 0)",
                                "AdapterDownloadHex(\"B7200_X_3_3.HEX\", 0, 0, 0, 3, 0)",
                                "AdapterRunTarget()", "AdapterDisconnect()"}));
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "Erasing Old Firmware...", "Erased Firmware", "Connecting to Brenvik...",
                       "\tUSB Debug Adapter SN = SN-42", "\tUSB Debug Adapter Firmware Version = 7",
                       "\tUSB DLL (USBHID.DLL) Version = 9.1", "Uploading File 1 of 3... B7200_X_1_3.HEX",
                       "File Uploaded", "Uploading File 2 of 3... B7200_X_2_3.HEX", "File Uploaded",
                       "Uploading File 3 of 3... B7200_X_3_3.HEX", "File Uploaded", "Brenvik Restarted",
                       "Disconnecting from Brenvik...", "", "Successfully Flashed Brenvik"}));
  // The bar must reach 4 after the erase, 5 at the connect, 10 and 20 around the adapter details,
  // 95 at the restart and 100 at the disconnect.
  const std::vector<std::pair<std::string, int>> shares = {
      {"Erased Firmware", 4}, {"Connecting to Brenvik...", 5}, {"\tUSB Debug Adapter SN = SN-42", 10},
      {"\tUSB DLL (USBHID.DLL) Version = 9.1", 20}, {"Brenvik Restarted", 95}, {"Disconnecting from Brenvik...", 100}};
  for (const auto& share : shares)
    EXPECT_NE(std::find(progress.begin(), progress.end(), share), progress.end()) << share.first;
  EXPECT_EQ(form_.ProgressBar.position, 100);
  // A success leaves no exit bits, plays one success sound, disables Cancel and enables Begin
  // again.
  EXPECT_EQ(form_.gbxResults.caption, caption::kDone);
  EXPECT_EQ(sounds_.played, std::vector<ResultSound>{ResultSound::Success});
  EXPECT_EQ(form_.FExitBits, 0u);
  EXPECT_GE(form_.FResultCode, 0);
  EXPECT_FALSE(form_.btnCancel.enabled);
  EXPECT_TRUE(form_.btnBegin.enabled);
}

TEST_F(UsbRoad, FlagsFollowTheModel) {
  struct Case {
    int model;
    const char* word;
    const char* erase;
    const char* download;
  };
  // Model 9 sets the erase flag, the download's ravix argument and its flag; model 15 the erase
  // flag and the download flag only; models 4 and 12 none. The word follows the model into the
  // last line.
  const Case cases[] = {
      {4, "Brenvik", "AdapterEraseFlash(\"\", 1, 0)", "AdapterDownloadHex(\"B7200_X_1_1.HEX\", 0, 0, 0, 1, 0)"},
      {9, "Ravix", "AdapterEraseFlash(\"\", 1, 1)", "AdapterDownloadHex(\"B7200_X_1_1.HEX\", 0, 1, 0, 1, 1)"},
      {12, "Brenvik", "AdapterEraseFlash(\"\", 1, 0)", "AdapterDownloadHex(\"B7200_X_1_1.HEX\", 0, 0, 0, 1, 0)"},
      {15, "490", "AdapterEraseFlash(\"\", 1, 1)", "AdapterDownloadHex(\"B7200_X_1_1.HEX\", 0, 0, 0, 1, 1)"},
  };
  UseSet(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    adapter_.calls.clear();
    form_.redStatus.lines.clear();
    Select(c.model, c.word);
    Run();
    // A one-part set makes 9 calls, the full run less two downloads, so the erase is call 1 and
    // the download call 6.
    ASSERT_EQ(adapter_.calls.size(), 9u);
    EXPECT_EQ(adapter_.calls[1], c.erase);
    EXPECT_EQ(adapter_.calls[6], c.download);
    EXPECT_EQ(Log().back(), std::string("Successfully Flashed ") + c.word);
  }
}

// Each part adds 60/parts in integer steps on top of 20: one part ends at 80, seven at 20 + 7 × 8
// = 76, so the rounding loss is not made up.
TEST_F(UsbRoad, EachPartAddsItsShareOfSixty) {
  for (int parts : {1, 7}) {
    SCOPED_TRACE(parts);
    UseSet(parts);
    int afterLastPart = -1;
    // The log is not cleared between the two runs, so only lines past the earlier run count.
    size_t seen = Log().size();
    host_.onPump = [&] {
      if (Log().size() == seen) return;
      seen = Log().size();
      if (Log().back() == "File Uploaded") afterLastPart = form_.ProgressBar.position;
    };
    Run();
    EXPECT_EQ(afterLastPart, 20 + parts * (60 / parts));
  }
}

TEST_F(UsbRoad, FailuresSkipTheLaterStepsAndStillDisconnectWhenConnected) {
  struct Case {
    std::string call;
    int model;
    std::vector<std::string> calls;
    std::vector<std::string> lines;  // must appear, in this order
    bool outcomeLine;                // "*** Unable to Flash Brenvik"
  };
  // Failures before the connect end without a disconnect or the outcome line; from the serial
  // number on, the road disconnects and logs the outcome line; a disconnect failure comes after
  // the restart. Every case sets the flashing error bit and plays one failure sound.
  const std::vector<Case> cases = {
      {"AdapterEraseFlash", 4, {"AdapterIsConnected", "AdapterEraseFlash"},
       {"Unable to Erase Firmware", "adapter error -5"}, false},
      {"AdapterConnect", 4, {"AdapterIsConnected", "AdapterEraseFlash", "AdapterConnect"},
       {"Unable to Connect Brenvik...", "adapter error -5"}, false},
      {"AdapterGetSerialNumber", 4,
       {"AdapterIsConnected", "AdapterEraseFlash", "AdapterConnect", "AdapterGetSerialNumber",
        "AdapterDisconnect"},
       {"Unable to Get USB Device SN", "adapter error -5", "Disconnecting from Brenvik..."}, true},
      {"AdapterDownloadHex.2", 4,
       {"AdapterIsConnected", "AdapterEraseFlash", "AdapterConnect", "AdapterGetSerialNumber",
        "AdapterGetFirmwareVersion", "AdapterGetDllVersion", "AdapterDownloadHex",
        "AdapterDownloadHex", "AdapterDisconnect"},
       {"Uploading File 2 of 3... B7200_X_2_3.HEX", "Unable to Upload file", "adapter error -5",
        "Disconnecting from Brenvik..."},
       true},
      {"AdapterRunTarget", 4, {kFullRun.begin(), kFullRun.end()},
       {"Unable to Restart Brenvik", "adapter error -5", "Disconnecting from Brenvik..."}, true},
      {"AdapterDisconnect", 4, {kFullRun.begin(), kFullRun.end()},
       {"Brenvik Restarted", "Unable to Disconnect from Brenvik", "adapter error -5"}, true},
  };
  UseSet(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    adapter_.calls.clear();
    // Replacing the whole map leaves only this case's call failing.
    adapter_.status = {{c.call, -5}};
    form_.redStatus.lines.clear();
    form_.FExitBits = 0;
    sounds_.played.clear();
    Run();
    EXPECT_EQ(adapter_.Names(), c.calls);
    // Each search starts where the last line was found, so the lines must appear in order, with
    // other lines allowed between them.
    auto at = Log().begin();
    for (const auto& line : c.lines) {
      at = std::find(at, Log().end(), line);
      EXPECT_NE(at, Log().end()) << line;
    }
    EXPECT_EQ(Logged("*** Unable to Flash Brenvik"), c.outcomeLine);
    EXPECT_FALSE(Logged("Successfully Flashed Brenvik"));
    EXPECT_EQ(form_.gbxResults.caption, caption::kError);
    EXPECT_EQ(sounds_.played, std::vector<ResultSound>{ResultSound::Failure});
    EXPECT_EQ(form_.FExitBits, static_cast<uint32_t>(kFlashingError));
    EXPECT_FALSE(form_.btnCancel.enabled);
  }
}

// For model 10 the erase's -5 is ignored and the run goes on to success.
TEST_F(UsbRoad, HalvoPlusEraseNeverFails) {
  UseSet(1);
  Select(10, "Welmot Halvo+");
  adapter_.status = {{"AdapterEraseFlash", -5}};
  Run();
  EXPECT_EQ(Log()[1], "Erased Firmware");
  EXPECT_EQ(Log().back(), "Successfully Flashed Welmot Halvo+");
}

TEST_F(UsbRoad, ALeftOpenConnectionIsClosedSilentlyFirst) {
  UseSet(1);
  adapter_.leftConnected = 1;
  adapter_.status = {{"AdapterDisconnect", -5}};  // its status is replaced by the erase's
  Run();
  ASSERT_GE(adapter_.Names().size(), 3u);
  // The silent disconnect comes right after the check and before the erase and logs no line, so
  // the log still opens with the erase.
  EXPECT_EQ(adapter_.Names()[1], "AdapterDisconnect");
  EXPECT_EQ(adapter_.Names()[2], "AdapterEraseFlash");
  EXPECT_EQ(Log()[0], "Erasing Old Firmware...");
  EXPECT_EQ(Log()[1], "Erased Firmware");
}

TEST_F(UsbRoad, ACancelDuringACallShowsAtOnceAndTakesEffectWhenTheCallReturns) {
  UseSet(3);
  // The hook waits on this promise, which the pump sets after the click, so the download returns
  // only once the cancel is in.
  std::promise<void> cancelTaken;
  std::atomic<bool> inCall{false};
  adapter_.duringDownload[1] = [&] {
    inCall = true;
    // The window's thread pumps meanwhile; a deadline, so a road that
    // does not pump fails here instead of hanging.
    cancelTaken.get_future().wait_for(std::chrono::seconds(10));
  };
  bool cancelled = false;
  bool cancelEnabledAfterClick = true;
  size_t linesAtCancel = 0;
  host_.onPump = [&] {
    // Clicks once, and only while the first download is held.
    if (!inCall || cancelled) return;
    cancelled = true;
    form_.btnCancelClick();
    // Read right after the click: Cancel greys at once, before the held call returns.
    cancelEnabledAfterClick = form_.btnCancel.enabled;
    linesAtCancel = Log().size();
    cancelTaken.set_value();
  };
  Run();
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(cancelEnabledAfterClick);
  EXPECT_EQ(adapter_.Names(),
            (std::vector<std::string>{"AdapterIsConnected", "AdapterEraseFlash", "AdapterConnect",
                                      "AdapterGetSerialNumber", "AdapterGetFirmwareVersion",
                                      "AdapterGetDllVersion", "AdapterDownloadHex",
                                      "AdapterDisconnect"}));
  // The cancel lines come between the upload line and "File Uploaded": the call finishes, then the
  // road disconnects and logs the outcome instead of starting part 2.
  const std::vector<std::string> tail(Log().end() - 7, Log().end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "Uploading File 1 of 3... B7200_X_1_3.HEX", "*** Process Cancelled",
                      "\tFirmware may not be properly loaded and device may not run",
                      "\tReload firmware again", "File Uploaded", "Disconnecting from Brenvik...",
                      "*** Unable to Flash Brenvik"}));
  EXPECT_EQ(linesAtCancel, Log().size() - 3);  // the cancel lines came during the call
  EXPECT_TRUE(form_.FCancelRequested);
  EXPECT_EQ(form_.gbxResults.caption, caption::kError);
}

TEST_F(UsbRoad, ACancelStaysTheOutcomeAndAConnectedAdapterIsReleased) {
  struct Case {
    std::string cancelAt;
    std::vector<std::string> calls;
  };
  // A cancel on the first line stops before the erase; one on the connect line still lets the
  // connect run and then disconnects; one on part 2's line stops before its download.
  const std::vector<Case> cases = {
      {"Erasing Old Firmware...", {"AdapterIsConnected"}},
      {"Connecting to Brenvik...",
       {"AdapterIsConnected", "AdapterEraseFlash", "AdapterConnect", "AdapterDisconnect"}},
      {"Uploading File 2 of 3... B7200_X_2_3.HEX",
       {"AdapterIsConnected", "AdapterEraseFlash", "AdapterConnect", "AdapterGetSerialNumber",
        "AdapterGetFirmwareVersion", "AdapterGetDllVersion", "AdapterDownloadHex", "AdapterDisconnect"}},
  };
  UseSet(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cancelAt);
    adapter_.calls.clear();
    form_.redStatus.lines.clear();
    CancelAt(c.cancelAt);
    Run();
    EXPECT_EQ(adapter_.Names(), c.calls);
    EXPECT_TRUE(form_.FCancelRequested);
    EXPECT_FALSE(Logged("Successfully Flashed Brenvik"));
    EXPECT_EQ(form_.gbxResults.caption, caption::kError);
    EXPECT_FALSE(form_.btnCancel.enabled);
  }
}

TEST_F(UsbRoad, ABadSetTouchesNothing) {
  UseSet(3);
  const std::string first = form_.edFlashFile.caption;
  // Removing part 3 makes the chosen first part name an incomplete set.
  std::filesystem::remove(tree_.Folder() / "images" / "B7200_X_3_3.HEX");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {first, "Error: Image file not found: " + (tree_.Folder() / "images" / "B7200_X_3_3.HEX").string()},
      {"/tmp/B7200.HEX", "Error: B7200.HEX does not name a USB image set (a name ending in "
                         "_<part>_<N>.HEX, N from 1 to 9)"},
  };
  for (const auto& [chosen, error] : cases) {
    SCOPED_TRACE(chosen);
    form_.redStatus.lines.clear();
    form_.edFlashFile.caption = chosen;
    Run();
    EXPECT_EQ(Log(), (std::vector<std::string>{error, "*** Unable to Flash Brenvik"}));
  }
  // Neither case loads the library or calls the adapter.
  EXPECT_EQ(loads_, 0);
  EXPECT_TRUE(adapter_.calls.empty());
  EXPECT_EQ(form_.gbxResults.caption, caption::kError);
  EXPECT_EQ(form_.FExitBits, static_cast<uint32_t>(kFlashingError));
}

TEST(UsbAdapterLibrary, AMissingOrUnfitLibraryFailsTheRunAtOnce) {
  struct Case {
    std::string library;  // "" leaves the setting out
    std::string error;
  };
  const Case cases[] = {
      {"", "*** ERROR: No USB adapter library is configured: [USB] \"AdapterLibrary\" is missing in "},
      {"missing-adapter.so", "*** ERROR: Unable to load the USB adapter library: "},
      {"Kolbrand.so", "*** ERROR: The USB adapter library lacks the export AdapterIsConnected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    InstallTree tree("usb-library");
    if (!c.library.empty()) tree.SetInstallation("USB", "AdapterLibrary", c.library);
    const auto first = WriteHexSet(tree, "B7200_X", 1, 16);
    NullFormHost host;
    TMainForm form(tree.Folder(), &host);
    form.cbBrenvikType.itemIndex = 4;
    form.edFlashFile.caption = first.string();
    // The run goes through btnBeginClick, so the installation's library setting decides the load.
    form.btnBeginClick(Sender::BeginButton);
    ASSERT_EQ(form.redStatus.lines.size(), 2u);
    // rfind at 0 tests a prefix, since each error goes on with a path or reason.
    EXPECT_EQ(form.redStatus.lines[0].rfind(c.error, 0), 0u) << form.redStatus.lines[0];
    EXPECT_EQ(form.redStatus.lines[1], "*** Unable to Flash Brenvik");
    EXPECT_EQ(form.FExitBits, static_cast<uint32_t>(kFlashingError));
  }
}

}  // namespace

namespace {

// The road on a context of its own, without a window: a flash, a failed
// step and a Cancel, each ending in its verdict.
TEST(UsbRoadContext, RunsWithoutAWindowAndEndsInItsVerdict) {
  InstallTree tree("usb-context");
  // Two parts of 64 bytes each.
  const std::string first = WriteHexSet(tree, "B7200_X", 2, 64).string();
  struct Case {
    const char* name;
    const char* failingCall;  // nullptr: none
    bool cancelAtConnect;
    RunOutcome outcome;
    uint32_t bits;
    const char* lastLine;
  };
  for (const Case c : {Case{"flashed", nullptr, false, RunOutcome::Succeeded, 0, "Successfully Flashed Brenvik"},
                       Case{"refused", "AdapterRunTarget", false, RunOutcome::Failed, 2, "*** Unable to Flash Brenvik"},
                       Case{"cancelled", nullptr, true, RunOutcome::Cancelled, 2, "*** Unable to Flash Brenvik"}}) {
    SCOPED_TRACE(c.name);
    ScriptedAdapter adapter;
    // The refused case fails the restart with -3, after the connection is made.
    if (c.failingCall) adapter.status[c.failingCall] = -3;
    ScriptedContext context(tree.Folder(), first, 4);
    // Log pumps after each line, so the flag is up as soon as the connect line is logged.
    context.onPump = [&] {
      if (c.cancelAtConnect && !context.lines.empty() && context.lines.back() == "Connecting to Brenvik...")
        context.cancelled = true;
    };
    RunVerdict verdict(RunEnding::Usb);
    FlashUsbAdapter(
        context,
        [&adapter] {
          UsbAdapterLoad load;
          load.adapter = std::shared_ptr<IUsbAdapter>(&adapter, [](IUsbAdapter*) {});
          return load;
        },
        verdict);
    EXPECT_EQ(verdict.Outcome(), c.outcome);
    EXPECT_EQ(verdict.Bits(), c.bits);
    // Every outcome marks the context busy once and clears it once, in that order.
    EXPECT_EQ(context.busyChanges, (std::vector<bool>{true, false}));
    ASSERT_FALSE(context.lines.empty());
    EXPECT_EQ(context.lines.back(), c.lastLine);
  }
}

}  // namespace
