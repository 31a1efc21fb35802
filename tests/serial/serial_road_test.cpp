// The serial road from Begin to its end, in process, over the real port
// layer and the loader simulator's pseudo-terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include "frm_main.h"
#include "roads/roads.h"
#include "install_tree.h"
#include "loader_simulator.h"
#include "serial_images.h"

using namespace tq;
using namespace tq::test;

namespace {

// Host whose message pump runs onPump, so a test can act in the middle of a run at each pump.
class PumpHost : public NullFormHost {
 public:
  std::function<void()> onPump;
  void ProcessMessages() override {
    if (onPump) onPump();
  }
};

bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

bool HasLineStarting(const std::vector<std::string>& lines, const std::string& text) {
  // rfind from position 0 matches only at the start of a line.
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.rfind(text, 0) == 0; });
}

class SerialRoadTest : public ::testing::Test {
 protected:
  // The same shortened waits as the batch fixture, with COM1 unmapped until StartLoader.
  SerialRoadTest() : tree_("serial-road") {
    tree_.SetInstallation("Serial", "WakeAnswerWaitMs", "20");
    tree_.SetInstallation("Serial", "PortSwitchWaitMs", "20");
    // A test never reaches a real device.
    tree_.SetInstallation("Ports", "COM1", (tree_.Folder() / "no-such-port").string());
  }

  // Starts the simulator with its options and maps COM1 to its port.
  void StartLoader(std::vector<std::string> options = {}) {
    loader_ = std::make_unique<LoaderSimulator>(tree_.Folder(), options);
    tree_.SetInstallation("Ports", "COM1", loader_->PortPath());
  }

  // Sets a [Default] key both where Begin loads it from and in the dialog.
  void SetSerialSetting(const std::string& key, const std::string& value) {
    tree_.SetSetting("Default", key, value);
    // form_ is dereferenced here, so MakeForm must come first.
    auto& d = form_->AdvCommSettingsForm;
    if (key == "Timeout") d.edTimeOut = value;
    if (key == "Retries") d.edRetries = value;
    // ModemType is stored as the radio group's index.
    if (key == "ModemType") d.rgrpModem = std::stoi(value);
  }

  std::string Image(int model, int k = 2, int blanks = 0) {
    image_ = MakeSerialImage(model, k, 11u + static_cast<unsigned>(model), blanks);
    // Extensions follow model indices 0-3, and IMAGE plus an extension fits eight-dot-three.
    static const char* const kExt[] = {".B70", ".B71", ".B80", ".B81"};
    return tree_.WriteFile(std::string("IMAGE") + kExt[model], image_).string();
  }

  // Sets the model, file and port index as a user would, then calls the Begin handler with sender
  // and finishes the loader.
  void Run(int model, const std::string& path, Sender sender = Sender::BeginButton) {
    form_->cbBrenvikType.itemIndex = model;
    form_->edFlashFile.caption = path;
    form_->cbCOMPort.itemIndex = 0;
    form_->btnBeginClick(sender);
    if (loader_) loader_->Finish(5000);
  }

  void MakeForm() { form_ = std::make_unique<TMainForm>(tree_.Folder(), &host_); }

  int Complete() const { return form_->IniCtrlStatus.ReadInteger("Status", "Complete", -1); }
  const std::vector<std::string>& Log() const { return form_->redStatus.lines; }

  InstallTree tree_;
  PumpHost host_;
  std::unique_ptr<TMainForm> form_;
  std::unique_ptr<LoaderSimulator> loader_;
  std::string image_;
};

class SerialFlashEachModel : public SerialRoadTest, public ::testing::WithParamInterface<int> {};

}  // namespace

TEST_P(SerialFlashEachModel, ReceivedImageEqualsTheFile) {
  const int model = GetParam();
  StartLoader();
  MakeForm();
  // k=6 segments with three blank blocks.
  const std::string path = Image(model, 6, 3);
  Run(model, path);
  EXPECT_EQ(loader_->ReceivedImage(), image_);
  static const char* const kTarget[] = {"470", "471", "480", "481"};
  const std::string checking = "Checking " + path + " for upload to " + kTarget[model] + " ... ";
  const auto& log = Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], checking);
  EXPECT_EQ(log[1], checking + "file okay.");
  EXPECT_TRUE(HasLine(log, "Performing upload of " + path + " ..."));
  // The loader's banner is echoed into the log with its carriage return kept.
  EXPECT_TRUE(HasLine(log, "Brenvik loader 2.1\r"));
  EXPECT_TRUE(HasLine(log, "Set switch 4 and press Begin"));
  EXPECT_TRUE(HasLine(log, "Transmission started..."));
  EXPECT_TRUE(HasLine(log, "Transmission completed."));
  EXPECT_EQ(log.back(), "Please reboot the Brenvik for changes to take effect.");
  EXPECT_EQ(Complete(), kCompleteDone);
  EXPECT_EQ(form_->gbxResults.caption, caption::kDone);
  EXPECT_FALSE(form_->TimerEnabled);
  EXPECT_FALSE(form_->btnCancel.enabled);
  EXPECT_TRUE(form_->btnVerify.enabled);
  // Three blank blocks were skipped and the block after them announced.
  EXPECT_EQ(loader_->TraceCount("header len=1024"), 2);
}

INSTANTIATE_TEST_SUITE_P(AllSerialModels, SerialFlashEachModel, ::testing::Values(0, 1, 2, 3));

TEST_F(SerialRoadTest, WakeAnswerZSendsTheWakeBlockAndEchoesUntilC) {
  // With --wake Z the loader answers the wake with Z, after which the wake block must be sent.
  StartLoader({"--wake", "Z"});
  MakeForm();
  Run(2, Image(2, 1));
  EXPECT_EQ(loader_->ReceivedImage(), image_);
  EXPECT_TRUE(loader_->TraceHas("wakeblock 004c4f414400"));
  EXPECT_TRUE(HasLine(Log(), "  4F(O) 4B(K)"));
  EXPECT_EQ(Complete(), kCompleteDone);
}

TEST_F(SerialRoadTest, LoaderEchoIsCutAtItsLimitAndSurvivesNul) {
  // The banner holds a NUL between ab and cd and a 300-character line. The log must show the NUL
  // dropped and the line cut into 255 plus 45.
  StartLoader({"--banner-extra", "ab\\x00cd\n" + std::string(300, 'x') + "\n"});
  MakeForm();
  Run(2, Image(2, 1));
  EXPECT_TRUE(HasLine(Log(), "abcd"));
  EXPECT_TRUE(HasLine(Log(), std::string(255, 'x')));
  EXPECT_TRUE(HasLine(Log(), std::string(45, 'x')));
  EXPECT_EQ(Complete(), kCompleteDone);
}

TEST_F(SerialRoadTest, XmodemSendsShortBlocksWithoutHeader) {
  StartLoader();
  MakeForm();
  // Modem type 1 selects XMODEM.
  SetSerialSetting("ModemType", "1");
  Run(1, Image(1, 1));
  const std::string got = loader_->ReceivedImage();
  ASSERT_GE(got.size(), image_.size());
  EXPECT_EQ(got.substr(0, image_.size()), image_);
  // Padding of the last 128-byte block may add fewer than 128 bytes after the image.
  EXPECT_LT(got.size() - image_.size(), 128u);
  EXPECT_FALSE(loader_->TraceHas("header"));
  EXPECT_EQ(Complete(), kCompleteDone);
}

TEST_F(SerialRoadTest, CorruptImageSendsNoByte) {
  StartLoader();
  MakeForm();
  const std::string path = Image(3, 2);
  // Flipping the low bit of byte 5 changes the first data segment, so its sum no longer matches.
  image_[5] = static_cast<char>(image_[5] ^ 1);
  tree_.WriteFile("IMAGE.B81", image_);
  Run(3, path);
  EXPECT_EQ(Log().at(1), "Checking " + path + " for upload to 481 ... file corrupt.");
  EXPECT_EQ(Complete(), kCompleteError);
  EXPECT_EQ(form_->gbxResults.caption, caption::kError);
  EXPECT_EQ(Log().back(), "Please verify your connections and retry.");
  EXPECT_FALSE(loader_->TraceHas("opened"));
}

TEST_F(SerialRoadTest, VerifyChecksWithoutOpeningThePort) {
  StartLoader();
  MakeForm();
  Run(0, Image(0, 4), Sender::VerifyButton);
  EXPECT_EQ(Complete(), kCompleteVerified);
  EXPECT_EQ(form_->gbxResults.caption, caption::kVerified);
  EXPECT_TRUE(form_->btnBegin.enabled);
  EXPECT_FALSE(loader_->TraceHas("opened"));
}

TEST_F(SerialRoadTest, NameBeyondEightDotThreeIsRefusedBeforeAnything) {
  MakeForm();
  image_ = MakeSerialImage(2, 1);
  const std::string path = tree_.WriteFile("LONGIMAGE.B80", image_).string();
  // A stale Complete of 3 is stored first. Because the refusal comes before anything else, the log
  // holds only that one line.
  form_->IniCtrlStatus.WriteInteger("Status", "Complete", 3);
  Run(2, path);
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0], "File name is too long. " + path +
                          " cannot be processed. The file needs to have a name no longer then 8 "
                          "character with an extension of 3 characters. Please rename the file and try again.");
  EXPECT_EQ(form_->gbxResults.caption, caption::kError);
  // The refused name is cleared from the file field.
  EXPECT_EQ(form_->edFlashFile.caption, "");
  EXPECT_FALSE(form_->TimerEnabled);
  EXPECT_FALSE(form_->btnCancel.enabled);
}

TEST_F(SerialRoadTest, PortThatCannotBeOpenedEndsWithItsReason) {
  tree_.SetInstallation("Ports", "COM1", (tree_.Folder() / "no-such-port").string());
  MakeForm();
  Run(2, Image(2, 1));
  EXPECT_TRUE(HasLineStarting(Log(), "*** ERROR: Can not open port 1: "));
  EXPECT_EQ(Complete(), kCompleteError);
  EXPECT_EQ(form_->gbxResults.caption, caption::kError);
  EXPECT_FALSE(form_->TimerEnabled);
  EXPECT_FALSE(form_->btnCancel.enabled);
}

TEST_F(SerialRoadTest, SettingThatIsNotANumberEndsWithItsReason) {
  // Begin reloads the dialog from the settings file, where a bad stored value
  // falls back to its default; the road still refuses a dialog holding one.
  MakeForm();
  form_->cbBrenvikType.itemIndex = 2;
  form_->edFlashFile.caption = Image(2, 1);
  form_->AdvCommSettingsForm.edRetries = "ten";
  // RunSerialFlash is called directly rather than btnBeginClick, so no reload from the settings
  // file replaces "ten".
  RunSerialFlash(*form_, Sender::BeginButton);
  EXPECT_TRUE(HasLine(Log(), "*** ERROR: Retries setting 'ten' is not a number."));
  EXPECT_EQ(Complete(), kCompleteError);
  EXPECT_FALSE(form_->TimerEnabled);
}

// options go to the simulator, succeeds says whether the flash should end done, and traceHas is a
// line the fault must leave in the trace.
struct FaultCase {
  const char* name;
  std::vector<std::string> options;
  bool succeeds;
  const char* traceHas;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class SerialFaults : public SerialRoadTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SerialFaults, EndsAsTheLoaderAllows) {
  const FaultCase& c = GetParam();
  StartLoader(c.options);
  MakeForm();
  // The short timeout keeps the failing cases quick, and 4 retries let the recovering faults
  // finish.
  SetSerialSetting("Timeout", "100");
  SetSerialSetting("Retries", "4");
  Run(2, Image(2, 1));
  EXPECT_TRUE(loader_->TraceHas(c.traceHas)) << loader_->Trace();
  if (c.succeeds) {
    EXPECT_EQ(loader_->ReceivedImage(), image_);
    EXPECT_TRUE(HasLine(Log(), "Transmission completed."));
    EXPECT_EQ(Complete(), kCompleteDone);
  } else {
    EXPECT_TRUE(HasLine(Log(), "Transmission FAILED."));
    EXPECT_FALSE(HasLine(Log(), "Transmission completed."));
    EXPECT_EQ(Complete(), kCompleteError);
    EXPECT_EQ(form_->gbxResults.caption, caption::kError);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Loader, SerialFaults,
    ::testing::Values(
        FaultCase{"NakStorm", {"--nak-all"}, false, "nak n=0 asked"},
        FaultCase{"TwoNaks", {"--nak-at", "2", "--nak-count", "2"}, true, "nak n=2 asked"},
        FaultCase{"CorruptAck", {"--corrupt-ack-at", "1"}, true, "dup n=1"},
        FaultCase{"LostAck", {"--lose-ack-at", "3"}, true, "dup n=3"},
        FaultCase{"LineNoise", {"--line-error-at", "2"}, true, "nak n=2 crc"},
        FaultCase{"Silence", {"--silent-after-wake"}, false, "ignored n=0"},
        FaultCase{"LoaderCancels", {"--cancel-at", "4"}, false, "cancel n=4"},
        FaultCase{"DroppedLink", {"--drop-at", "5"}, false, "drop n=5"},
        FaultCase{"EotRefused", {"--nak-eot"}, false, "nak eot"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialRoadTest, ResendsAreCountedInTheRetryBox) {
  StartLoader({"--nak-at", "2", "--nak-count", "3"});
  MakeForm();
  Run(2, Image(2, 1));
  // Three NAKs at frame 2 mean three resends, and the retry box shows that count.
  EXPECT_EQ(form_->edRetryProgress.caption, "3");
  EXPECT_EQ(Complete(), kCompleteDone);
}

struct CancelCase {
  const char* name;
  std::vector<std::string> loaderOptions;
  // True once the run has reached the point where Cancel is pressed.
  std::function<bool(const TMainForm&, const LoaderSimulator&)> reached;
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class SerialCancel : public SerialRoadTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(SerialCancel, NothingFromTheEngineAfterCancel) {
  StartLoader(GetParam().loaderOptions);
  MakeForm();
  bool cancelled = false;
  // onPump runs at each message pump, and Cancel is pressed once, at the first pump where the
  // case's point is reached.
  host_.onPump = [&] {
    if (!cancelled && GetParam().reached(*form_, *loader_)) {
      cancelled = true;
      form_->btnCancelClick();
    }
  };
  Run(2, Image(2, 3));
  // Fails if the run ended before the case's point was ever reached.
  ASSERT_TRUE(cancelled);
  const auto& log = Log();
  const auto at = std::find(log.begin(), log.end(), "*** Process Cancelled");
  ASSERT_NE(at, log.end());
  // After Cancel's lines only the timer's close.
  EXPECT_EQ(std::vector<std::string>(at, log.end()),
            (std::vector<std::string>{"*** Process Cancelled",
                                      "\tFirmware may not be properly loaded and device may not run",
                                      "\tReload firmware again", ""}));
  EXPECT_EQ(Complete(), kCompleteCancelled);
  EXPECT_EQ(form_->gbxResults.caption, caption::kCanceled);
  EXPECT_FALSE(form_->btnCancel.enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Road, SerialCancel,
    ::testing::Values(
        CancelCase{"WakeUp", {"--no-esc"},
                   [](const TMainForm& f, const LoaderSimulator&) {
                     // WakeUp: the loader never escapes, so the run is waiting after asking for
                     // switch 4.
                     return HasLineStarting(f.redStatus.lines, "Set switch 4");
                   }},
        CancelCase{"WaitForC", {"--wake", "Z", "--withhold-c"},
                   [](const TMainForm&, const LoaderSimulator& l) { return l.TraceHas("withheld"); }},
        CancelCase{"Transfer", {},
                   [](const TMainForm& f, const LoaderSimulator&) { return f.ProgressBar.position >= 20; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialRoadTest, BatchRunReadsTheSettingsFileAndSetsExitBits) {
  StartLoader({"--nak-all"});
  MakeForm();
  tree_.SetSetting("Default", "Timeout", "50");
  tree_.SetSetting("Default", "Retries", "2");
  // In batch mode Timeout and Retries come from the settings file, so Retries 2 must give exactly
  // two asks for frame 0.
  form_->FBatchMode = true;
  Run(2, Image(2, 1));
  EXPECT_EQ(loader_->TraceCount("nak n=0 asked"), 2);
  EXPECT_EQ(form_->FExitBits, kFlashingError);
}

TEST_F(SerialRoadTest, BatchRunFallsBackFromAStoredBadValue) {
  StartLoader();
  MakeForm();
  // A stored non-number falls back to its default, and the run must still succeed with no exit
  // bits.
  tree_.SetSetting("Default", "Retries", "many");
  form_->FBatchMode = true;
  Run(2, Image(2, 1));
  EXPECT_EQ(loader_->ReceivedImage(), image_);
  EXPECT_EQ(Complete(), kCompleteDone);
  EXPECT_EQ(form_->FExitBits, 0u);
}

TEST_F(SerialRoadTest, BatchRunWithACorruptImageSetsTheCheckBit) {
  MakeForm();
  form_->FBatchMode = true;
  const std::string path = Image(1, 1);
  // Adding one to a middle byte changes the bytes the sums cover while keeping the length.
  image_[image_.size() / 2] = static_cast<char>(image_[image_.size() / 2] + 1);
  tree_.WriteFile("IMAGE.B71", image_);
  Run(1, path);
  EXPECT_EQ(form_->FExitBits, kVerificationError);
}

TEST_F(SerialRoadTest, SigtermCancelsABatchRunWaitingForTheLoader) {
  StartLoader({"--no-esc"});
  MakeForm();
  form_->FBatchMode = true;
  int pumps = 0;
  host_.onPump = [&] {
    // The 50th pump raises SIGTERM in this process while the run waits on the silent loader, and
    // the road must end as cancelled.
    if (++pumps == 50) std::raise(SIGTERM);
  };
  Run(2, Image(2, 1));
  EXPECT_EQ(Complete(), kCompleteCancelled);
  EXPECT_EQ(form_->FExitBits, kFlashingError);
}
