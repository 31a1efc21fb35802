// The end of an FTP run: disconnect, the reset wait, the automatic
// verification, the second pass of a configuration that could not go with
// the firmware, and the clean-up of the working folder.
#include <chrono>
#include <filesystem>
#include <thread>

#include "ftp_road_run.h"
#include "model_catalogue.h"
#include "program_folder.h"
#include "tq/atomic_file.h"

namespace tq {
namespace fs = std::filesystem;

namespace {

constexpr int kResetSecondsPerOption = 40;

// Local marker files the end of a run removes; the others stay.
constexpr const char* kRemovedMarkers[] = {
    "ExecuteBootLoad.M4",  "ExecuteBootLoad.ALE", "ExecuteBootLoad.AAC", "ExecuteBootLoad.AIC",
    "ExecuteBootLoad.ARF", "ExecuteBootLoad.WEB", "ExecuteBootLoad.MAP", "ExecuteBootLoad.CFG",
    "ExecuteBootLoad.BLD", kSoftResetMarker};

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Owner-only: the log holds the whole FTP conversation (the password masked).
void SaveSessionLog(const std::string& text) {
  std::string error;
  WriteFileAtomically(CurrentFolder() / "sessionLog.txt", text,
                      fs::perms::owner_read | fs::perms::owner_write, error);
}

// A copy that fails is logged and fails the run instead of ending it.
bool CopyReplacing(TMainForm& form, const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (!ec) return true;
  form.gbxResults.caption = caption::kError;
  form.LogLine("*** ERROR: Unable to copy " + from.string() + " to " + to.string() + ": " + ec.message());
  form.SetErrorBit(kFlashingError);
  form.PlayResultSound(false);
  return false;
}

void ResetWait(FtpRoadRun& run) {
  TMainForm& form = run.form;
  form.LogLine("");
  form.LogLine("Waiting to verify version.");
  form.SetProgress(0);
  const int count = form.FOptionCountOverride > 0 ? form.FOptionCountOverride : run.record.optionCount;
  std::string note;
  const int passes = ResetWaitSeconds(form.IniCtrlMain, count, run.resetMultiplier, &note);
  if (!note.empty()) form.LogLine(note);
  const double increment = 100.0 / passes;
  double total = 0.0;
  for (int pass = 1;; ++pass) {
    SleepMs(run.waits.resetStepMs);
    form.ProcessMessages();
    if (pass >= passes || form.FResultCode == -99) break;
    total += increment;
    form.SetProgress(std::min(100, static_cast<int>(total)));
  }
  if (passes < 1) form.SetProgress(100);
}

enum class VerifyOutcome { Passed, Failed, CopyFailed };

// Verify as the road calls it, with the retry and the copy of a converted
// configuration that could not go up.
VerifyOutcome VerifyNewFirmware(FtpRoadRun& run) {
  TMainForm& form = run.form;
  form.FStandaloneVerify = false;
  form.btnVerifyClick(run.sender);
  VerifyOutcome outcome = VerifyOutcome::Passed;
  if (run.record.kind == FileKind::BootImage && form.FConfigSecondPass && !form.FVerifyPassed) {
    form.LogLine("");
    form.LogLine("Verification Failed - Trying Again");
    form.btnVerifyClick(run.sender);
    std::error_code ec;
    if (!form.FVerifyPassed && fs::exists(run.WorkFile(kConfigUploadFile), ec)) {
      const fs::path target = fs::path(form.edFlashFile.caption).parent_path() /
                              ("B8600_Config_Upload_" + std::to_string(form.VersionToNumber(run.newVersion)) + ".brf");
      form.LogLine("");
      form.LogLine("*** VERIFICATION WARNING: Unabled to upload old configuration");
      form.LogLine("");
      form.LogLine("Please check IP Address and then manually attempt to upload configuration file at: ");
      form.LogLine(target.string());
      if (!CopyReplacing(form, run.WorkFile(kConfigUploadFile), target)) {
        form.FStandaloneVerify = true;
        return VerifyOutcome::CopyFailed;
      }
    }
    if (!form.FVerifyPassed) outcome = VerifyOutcome::Failed;
  }
  form.FStandaloneVerify = true;
  return outcome;
}

// The converted configuration goes up as a restore file once the new
// firmware runs; false when it could not be prepared.
bool SecondPass(FtpRoadRun& run) {
  TMainForm& form = run.form;
  std::error_code ec;
  // Nothing was converted: there is nothing to carry.
  if (!fs::exists(run.WorkFile(kConfigUploadFile), ec)) return true;
  form.LogLine("Upload Old Configuration");
  const std::string flashFile = form.edFlashFile.caption;
  if (!CopyReplacing(form, run.WorkFile(kConfigUploadFile), run.WorkFile(kConfigUploadTmpFile))) return false;
  form.SetFlashFileText(run.WorkFile(kConfigUploadTmpFile));
  form.SetProgress(0);
  form.FOptionCountOverride = run.record.optionCount + 1;
  form.btnBeginClick(Sender::MainWindow);
  form.FOptionCountOverride = 0;
  form.SetFlashFileText(flashFile);
  return true;
}

}  // namespace

int ResetWaitSeconds(const IniStore& settings, int optionCount, int multiplier, std::string* note) {
  bool clamped = false;
  const int seconds = settings.ReadIntegerInRange("Default", "B8x00ResetTimeout", optionCount * kResetSecondsPerOption,
                                                  0, kMaxResetSeconds, clamped);
  if (clamped && note)
    *note = "Warning: stored setting B8x00ResetTimeout \"" + settings.ReadString("Default", "B8x00ResetTimeout", "") +
            "\" is outside 0 to " + std::to_string(kMaxResetSeconds) + "; using " + std::to_string(seconds);
  return seconds * multiplier;
}

void CloseFtpRun(FtpRoadRun& run) {
  TMainForm& form = run.form;
  if (form.FShowExtraDetails) SaveSessionLog(run.client.SessionLog());
  run.client.Disconnect();
  form.LogLine("Disconnected");
  if (form.FResultCode == -99) run.stageResult = false;
  if (!run.stageResult) form.SetErrorBit(kFlashingError);
  if (form.FNoWait || form.FEraseOnly) return;
  if (!run.stageResult) {
    form.PlayResultSound(false);
    if (form.FResultCode == -99) form.gbxResults.caption = caption::kCancelled;
    return;
  }
  if (run.record.SoftReset) {
    ResetWait(run);
    const VerifyOutcome outcome = VerifyNewFirmware(run);
    if (outcome == VerifyOutcome::CopyFailed) return;
    if (outcome == VerifyOutcome::Failed) run.stageResult = false;
  }
  form.SetProgress(100);
  form.gbxResults.caption = caption::kDone;
  if (run.stageResult && run.record.kind == FileKind::BootImage && form.FConfigSecondPass && !SecondPass(run))
    return;
  form.PlayResultSound(true);
}

void EndFtpRun(FtpRoadRun& run) {
  TMainForm& form = run.form;
  form.SetBusyState(false);
  form.SetProgress(100);
  SleepMs(run.waits.endOfRunPauseMs);
  std::error_code ec;
  for (const char* name : kRemovedMarkers) fs::remove(run.WorkFile(name), ec);
  if (form.IniCtrlMain.ReadInteger("Debug", "PreserveConfigFiles", 0) == 0)
    for (const char* name : {kConfigCurrentFile, kConfigUploadFile, kConfigUploadTmpFile})
      fs::remove(run.WorkFile(name), ec);
  run.client.Disconnect();
}

}  // namespace tq
