// Run control: Begin, Cancel, the busy state, the results log, the status
// timer, the result sounds and the exit bits.
#include <filesystem>

#include "frm_main.h"
#include "model_catalogue.h"
#include "roads/roads.h"
#include "run_guard.h"
#include "tq/console_writer.h"

namespace tq {
namespace fs = std::filesystem;

// Same order as the model table; any index outside it, -1 included, gives "Unknown".
std::string ModelDisplayName(int modelIndex) {
  static const char* const kNames[] = {
      "Brenvik 470",  "Brenvik 471",   "Brenvik 480", "Brenvik 481",
      "Brenvik 7200", "Brenvik 7300",  "Brenvik 7300W", "Brenvik 7400",
      "Brenvik 8600", "Ravix",         "Halvo Plus",  "WX 400",
      "QN 100",       "Y7",            "Dorvex Lumira Display", "Brenvik 490"};
  if (modelIndex < 0 || modelIndex >= static_cast<int>(std::size(kNames))) return "Unknown";
  return kNames[modelIndex];
}

// Pushes this scope's verdict under batchLog_, so SetErrorBit reports to the innermost open run.
// Scopes must end in reverse order, since the destructor pops the back entry.
RunVerdictScope::RunVerdictScope(TMainForm& form, RunEnding ending) : form_(form), verdict_(ending) {
  const std::lock_guard lock(form_.batchLog_);
  form_.verdicts_.push_back(&verdict_);
}

// After popping, folds this verdict's bits and reasons into the enclosing one, whose own outcome
// stays unchanged.
RunVerdictScope::~RunVerdictScope() {
  const std::lock_guard lock(form_.batchLog_);
  form_.verdicts_.pop_back();
  if (!form_.verdicts_.empty()) form_.verdicts_.back()->Absorb(verdict_);
}

void RunVerdictScope::End() { verdict_ = form_.EndRun(verdict_); }

// Sets the exit bit and reports to the innermost verdict without failing it; with no open run,
// only FExitBits changes.
void TMainForm::SetErrorBit(uint32_t bit, const std::string& reason) {
  const std::lock_guard lock(batchLog_);
  FExitBits |= bit;
  if (!verdicts_.empty()) verdicts_.back()->Report(bit, reason);
}

RunVerdict TMainForm::EndRun(RunVerdict verdict) {
  if (const auto text = ResultsCaption(verdict)) gbxResults.caption = *text;
  if (const auto sound = ResultSoundOf(verdict)) PlayResultSound(*sound == ResultSound::Success);
  for (const auto& line : KeptCopyLines(verdict)) LogLine(line);
  // Serial endings only. When the mailbox belongs to another run, the completion is shown without
  // being written. Otherwise Complete is written and the timer ticks at once, reading it back and
  // calling ShowCompletion.
  if (const auto complete = MailboxComplete(verdict); complete && verdict.MailboxLeft()) {
    if (TimerEnabled) ShowCompletion(*complete);
  } else if (complete) {
    IniCtrlStatus.WriteInteger("Status", "Complete", *complete);
    // The mailbox's last word reaches the log now rather than at the next tick.
    if (TimerEnabled) TimerTimer();
  }
  if (verdict.Ending() == RunEnding::Batch) WriteBatchEnd(verdict);
  const std::lock_guard lock(batchLog_);
  FExitBits |= verdict.Bits();
  return verdict;
}

// Every pump also polls the status timer, so any loop that logs or pumps keeps the mailbox read.
void TMainForm::ProcessMessages() {
  host_->ProcessMessages();
  PollTimer();
}

// With a 500 ms interval and a last tick 300 ms ago, this returns; once 500 ms have passed, it
// ticks.
void TMainForm::PollTimer() {
  if (!TimerEnabled) return;
  auto now = std::chrono::steady_clock::now();
  if (now - lastTimerTick_ < std::chrono::milliseconds(TimerIntervalMs)) return;
  lastTimerTick_ = now;
  TimerTimer();
}

// Callers hold batchLog_ here.
void TMainForm::BatchLogLine(const std::string& text) {
  if (FSaveOutput) FOutputList.push_back(text);
  WriteConsole(text + "\n");
}

void TMainForm::WindowLogLine(const std::string& text) {
  redStatus.lines.push_back(text);
  if (diag_->Enabled()) diag_->Send(text);
  redStatusChange();
}

// Each line pumps messages, so the window and the status timer run between log lines.
void TMainForm::LogLine(const std::string& text) {
  if (FBatchMode) {
    const std::lock_guard lock(batchLog_);
    BatchLogLine(text);
  } else {
    WindowLogLine(text);
  }
  ProcessMessages();
}

void TMainForm::redStatusChange() {
  // The view scrolls to the caret; the top line keeps the last line in view.
  redStatus.topLine = static_cast<int>(redStatus.lines.size());
}

void TMainForm::WriteConsoleText(const std::string& text) {
  const std::lock_guard lock(batchLog_);
  WriteConsole(text);
}

void TMainForm::ShowMessageBox(const std::string& text, MsgIcon icon) {
  if (FBatchMode) {
    // A batch run never blocks on a box: its text goes to the log and the
    // run counts as failed, under the bit its caller set if it set one.
    LogLine(text);
    {
      const std::lock_guard lock(batchLog_);
      // Only an innermost verdict with no bits yet is failed, and FExitBits is set only if empty.
      // A caller that set its bit first, as RefuseMissingFlashFile does, keeps that bit alone.
      if (!verdicts_.empty() && verdicts_.back()->Bits() == 0) verdicts_.back()->Fail(kFlashingError, text);
      if (FExitBits == 0) FExitBits = kFlashingError;
    }
    return;
  }
  host_->MessageBox(text, icon);
}

void TMainForm::ShowNoticeBox(const std::string& text, MsgIcon icon) {
  if (FBatchMode) {
    ShowMessageBox(text, icon);
    return;
  }
  host_->NoticeBox(text, icon);
}

// The notice stays open while a run is active; RunGuard calls this again when the outermost run
// ends.
void TMainForm::CloseRunNotice() {
  if (!RunActive()) host_->CloseNoticeBox();
}

void TMainForm::PlayResultSound(bool success) {
  if (sounds_) sounds_->Play(success ? ResultSound::Success : ResultSound::Failure);
}

// Clamps first (130 gives 100, -5 gives 0); an unchanged value skips ProgressBarChange.
void TMainForm::SetProgress(int percent) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  if (ProgressBar.position == percent) return;
  ProgressBar.position = percent;
  ProgressBarChange();
}


// Cancel is the only control enabled while busy. About additionally needs no run in progress.
void TMainForm::SetBusyState(bool busy) {
  const bool idle = !busy;
  btnVerify.enabled = idle;
  btnBegin.enabled = idle;
  pnlMainTop.enabled = idle;
  cbBrenvikType.enabled = idle;
  edFlashFile.enabled = idle;
  cbCOMPort.enabled = idle;
  edtIPAddressColor = idle ? ColorRole::Window : ColorRole::BtnFace;
  edtIPAddressFontColor = idle ? ColorRole::WindowText : ColorRole::GrayText;
  pnlPrimarySettings.enabled = idle;
  pnlSecurity.enabled = idle;
  if (idle) {
    btnBegin.caption = "&Begin";
  } else {
    btnBegin.caption = "WAIT";
    gbxResults.caption = caption::kProcessing;
  }
  mnuAdvancedCommSettings.enabled = idle;
  mnuAbout.enabled = idle && runDepth_ == 0;
  btnCancel.enabled = busy;
  if (idle) CloseRunNotice();
}

void TMainForm::btnBeginClick(Sender sender) {
  RunGuard guard(*this, sender);
  ReleaseHeldSettings();

  // Bit 0 sets no exit bit here; in a batch run, ShowMessageBox then fails the run as a flashing
  // error.
  if (RefuseMissingFlashFile(0)) return;
  // The dialogs do not exist in a batch run: the serial engine reads the
  // settings file itself then.
  if (!FBatchMode) LoadSerialSettings();
  edRetryProgress.enabled = true;
  edProgress.enabled = true;
  ProgressBoxesColor = ColorRole::Window;
  HourglassCursor hourglass(*this);
  gbxResults.caption = caption::kResultsLog;
  // Writing Running first keeps the timer from showing a Complete code left by an earlier run.
  IniCtrlStatus.WriteInteger("Status", "Complete", kCompleteRunning);
  ProgressBar.position = 0;
  redStatus.lines.clear();
  if (diag_->Enabled()) {
    diag_->Separator();
    diag_->Send("Begin " + ModelDisplayName(ModelIndex()) + " Upload");
    diag_->ResetSeparator();
    diag_->Separator();
  }
  // Same order as ClassOfModel: FTP, USB adapter, Y7, then serial for everything else.
  const int model = ModelIndex();
  if (IsFtpModel(model))
    RunFtpFlash(*this, sender);
  else if (IsUsbAdapterModel(model))
    RunUsbAdapterFlash(*this);
  else if (model == kModelY7)
    RunSocketFlash(*this);
  else
    RunSerialFlash(*this, sender);
  if (diag_->Enabled()) diag_->ResetSeparator();
}

bool TMainForm::RefuseMissingFlashFile(uint32_t bit) {
  std::error_code ec;
  // The error_code overload does not throw; a missing path and a directory are both refused.
  if (!edFlashFile.caption.empty() && fs::is_regular_file(fs::path(edFlashFile.caption), ec))
    return false;
  // The bit comes first: a batch run's box then adds no bit of its own.
  const char* text = "File Does not exist. Please select\nan existing file and try again.";
  if (bit != 0) SetErrorBit(bit, text);
  ShowMessageBox(text, MsgIcon::Error);
  // Clearing the box runs edFlashFileChange, which turns the buttons off for the empty name.
  SetFlashFileText("");
  return true;
}

void TMainForm::UserBegin() {
  if (!RefusedDuringRun()) btnBeginClick(Sender::BeginButton);
}

void TMainForm::UserVerify() {
  if (RefusedDuringRun()) return;
  // Verify pumps while it asks the instrument: it counts as a run.
  RunGuard guard(*this, Sender::VerifyButton);
  btnVerifyClick(Sender::VerifyButton);
}

void TMainForm::btnCancelClick() {
  FCancelRequested = true;
  btnCancel.enabled = false;
  if (FBatchMode) {
    // At once, so a hard stop finds the three lines logged or none of them.
    {
      const std::lock_guard lock(batchLog_);
      for (const char* line : kCancelLines) BatchLogLine(line);
      cancelLinesLogged_ = true;
    }
    ProcessMessages();
  } else {
    // All three before the next pump: a close taken there finds them written.
    for (const char* line : kCancelLines) WindowLogLine(line);
    ProcessMessages();
  }
  // Serial models (indices 0-3) are stopped here and write Cancelled, which the status timer turns
  // into the Canceled caption.
  if (IsSerialModel(ModelIndex())) {
    FlushSerialPort();
    EndSerialRun();
    IniCtrlStatus.WriteInteger("Status", "Complete", kCompleteCancelled);
  }
}

void TMainForm::TimerTimer() {
  // LogLine pumps, and the pump polls this timer, so a tick can reach itself; Leave clears the
  // flag on every exit, exceptions included.
  if (inTimerTimer_) return;
  inTimerTimer_ = true;
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{inTimerTimer_};
  // Restarting the interval here makes PollTimer wait a full period after a direct call too.
  lastTimerTick_ = std::chrono::steady_clock::now();
  const int complete = IniCtrlStatus.ReadInteger("Status", "Complete", 0);
  const std::string text = IniCtrlStatus.ReadString("Status", "Text", "");
  if (!text.empty()) {
    LogLine(text);
    // Cleared after logging, so each status text is logged once.
    IniCtrlStatus.WriteString("Status", "Text", "");
  }
  // Running (0) and a missing key keep waiting.
  if (complete <= 0) return;
  ShowCompletion(complete);
}

void TMainForm::ShowCompletion(int complete) {
  TimerEnabled = false;
  SetBusyState(false);
  LogLine("");
  switch (complete) {
    case kCompleteDone:
      gbxResults.caption = caption::kDone;
      LogLine("Please reboot the " + FDeviceWord + " for changes to take effect.");
      break;
    case kCompleteVerified:
      btnBegin.enabled = true;
      gbxResults.caption = caption::kVerified;
      break;
    case kCompleteCancelled:
      gbxResults.caption = caption::kCanceled;
      break;
    // kCompleteError and any unknown code end here.
    default:
      btnBegin.enabled = false;
      gbxResults.caption = caption::kError;
      LogLine("Please verify your connections and retry.");
      redStatus.topLine = 0;  // show the log from its beginning
      break;
  }
}

}  // namespace tq
