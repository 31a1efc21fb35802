// The end of an FTP run: disconnect, the reset wait, the automatic
// verification, the second pass of a configuration that could not go with
// the firmware, and the clean-up of the working folder.
#include <chrono>
#include <filesystem>
#include <thread>

#include "configuration_copy.h"
#include "firmware_version.h"
#include "ftp_road_run.h"
#include "model_catalogue.h"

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

void LogCopyFailure(FtpRoadRun& run, const fs::path& from, const fs::path& to, const std::string& reason) {
  const std::string line = "*** ERROR: Unable to copy " + from.string() + " to " + to.string() + ": " + reason;
  run.form.LogLine(line);
  run.verdict.Fail(kFlashingError, line);
}

// A copy inside the working folder; one that fails is logged and fails the
// run instead of ending it.
bool CopyReplacing(FtpRoadRun& run, const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (!ec) return true;
  LogCopyFailure(run, from, to, ec.message());
  return false;
}

// The configuration went back as meant only on the instrument's word.
void FailLeftBehind(FtpRoadRun& run) {
  run.verdict.Fail(kFlashingError, "the instrument's configuration did not go back");
}

// The configuration was due back on the instrument and did not get there,
// or a chosen restore file went up without the conversion it needed.
bool ConfigurationLeftBehind(const FtpRoadRun& run) {
  return run.conversionFailed || (run.configurationDue && !run.configurationUploaded);
}

// The copy of the instrument's configuration is needed no more only after a
// run that set no exit bit and left the instrument with the configuration
// it meant it to hold: carried over or restored and verified, or untouched.
bool SavedConfigurationNeeded(const FtpRoadRun& run) {
  const bool succeeded = run.verdict.Bits() == 0 && run.stageResult && !run.Cancelled();
  const bool asMeant = !run.configurationDue || (run.configurationRestored && !run.conversionFailed);
  return !(succeeded && asMeant);
}

// What became of the configuration: the copy goes only when it is needed
// no more; the end of the run says where a kept one is.
void KeepOrRemoveSavedConfiguration(FtpRoadRun& run) {
  if (run.savedConfiguration.empty()) return;
  if (SavedConfigurationNeeded(run)) {
    run.verdict.ConfigurationNotConfirmed(run.savedConfiguration);
    return;
  }
  if (run.configurationDue) run.verdict.ConfigurationReplaced();
  std::error_code ec;
  fs::remove(run.savedConfiguration, ec);
}

// Files the program itself may leave in the working folder.
void RemoveWorkFolder(TMainForm& form) {
  if (form.FWorkFolder.empty() || form.IniCtrlMain.ReadInteger("Debug", "PreserveConfigFiles", 0) != 0) return;
  std::error_code ec;
  for (int i = 0; i < kBootOptionCount; ++i)
    fs::remove(form.FWorkFolder + OptionInfo(static_cast<BootOption>(i)).markerFile, ec);
  for (const char* name : {kMapToolSettingsFile, kMapBinaryFile, kLogicIdeSettingsFile, kLogicBinaryFile})
    fs::remove(form.FWorkFolder + name, ec);
  // Not recursive: anything else in it keeps the folder.
  if (fs::remove(form.FWorkFolder, ec)) form.FWorkFolder.clear();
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
    if (pass >= passes || run.Cancelled()) break;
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
      // A new file: an earlier copy of the same name is never replaced.
      const std::string stem = "B8600_Config_Upload_" + std::to_string(form.VersionToNumber(run.newVersion));
      const ConfigurationCopy copy =
          KeepConfigurationCopy(run.WorkFile(kConfigUploadFile), form.edFlashFile.caption, stem);
      form.LogLine("");
      form.LogLine("*** VERIFICATION WARNING: Unabled to upload old configuration");
      if (!copy.ok()) {
        LogCopyFailure(run, run.WorkFile(kConfigUploadFile),
                       fs::path(form.edFlashFile.caption).parent_path() / (stem + ".brf"), copy.error);
        form.FStandaloneVerify = true;
        return VerifyOutcome::CopyFailed;
      }
      form.LogLine("");
      form.LogLine("Please check IP Address and then manually attempt to upload configuration file at: ");
      form.LogLine(copy.path.string());
    }
    if (!form.FVerifyPassed) outcome = VerifyOutcome::Failed;
  }
  form.FStandaloneVerify = true;
  return outcome;
}

// The instrument runs the firmware flashed, when Verify could read which it
// runs; otherwise the run fails with the verification error.
bool NewFirmwareRuns(FtpRoadRun& run) {
  TMainForm& form = run.form;
  if (run.record.kind != FileKind::BootImage || run.newVersion == 0.0f) return true;
  const VersionRead running = ParseVersionText(form.FVerifiedFirmware);
  if (!running.ok()) return true;
  const std::string flashed = FirmwareVersionText(run.newVersion);
  if (FirmwareVersionText(running.version) == flashed) return true;
  run.stageResult = false;
  const std::string line = "*** ERROR: Verification Error - the instrument runs firmware " +
                           FirmwareVersionText(running.version) + ", firmware " + flashed + " was flashed";
  form.LogLine("");
  form.LogLine(line);
  run.verdict.Fail(kVerificationError, line);
  return false;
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
  if (!CopyReplacing(run, run.WorkFile(kConfigUploadFile), run.WorkFile(kConfigUploadTmpFile))) return false;
  form.SetFlashFileText(run.WorkFile(kConfigUploadTmpFile));
  form.SetProgress(0);
  if (run.Cancelled()) {
    form.SetFlashFileText(flashFile);
    run.stageResult = false;
    EndCancelledRun(run);
    return false;
  }
  form.FOptionCountOverride = run.record.optionCount + 1;
  form.btnBeginClick(Sender::MainWindow);
  form.FOptionCountOverride = 0;
  form.SetFlashFileText(flashFile);
  run.configurationUploaded = run.configurationRestored = form.FConfigRestored;
  return true;
}

}  // namespace

int ResetWaitSeconds(const IniStore& settings, int optionCount, int multiplier, std::string* note) {
  bool clamped = false;
  const int seconds = settings.ReadIntegerInRange("Default", "B8x00ResetTimeout", optionCount * kResetSecondsPerOption,
                                                  0, kMaxResetSeconds, clamped);
  if (clamped && note)
    *note = settings.ClampedNote("setting B8x00ResetTimeout", "Default", "B8x00ResetTimeout", 0, kMaxResetSeconds,
                                 seconds);
  return seconds * multiplier;
}

void EndCancelledRun(FtpRoadRun& run) { run.verdict.Cancel(kFlashingError); }

void CloseFtpRun(FtpRoadRun& run) {
  TMainForm& form = run.form;
  if (form.FShowExtraDetails) form.SaveSessionLog(run.client.SessionLog());
  run.client.Disconnect();
  form.LogLine("Disconnected");
  if (run.Cancelled()) run.stageResult = false;
  const auto endFailed = [&run] {
    if (run.Cancelled())
      EndCancelledRun(run);
    else
      run.verdict.Fail(kFlashingError, "the upload did not complete");
  };
  if (form.FNoWait || form.FEraseOnly) {
    // Ended before the configuration could go back (a second pass was due).
    if (run.stageResult && !form.FEraseOnly && ConfigurationLeftBehind(run)) {
      FailLeftBehind(run);
      return;
    }
    // No wait, no verification and no signs of the road's own.
    if (!run.stageResult) endFailed();
    run.verdict.EndQuietly();
    return;
  }
  if (!run.stageResult) {
    endFailed();
    return;
  }
  if (run.record.SoftReset) {
    ResetWait(run);
    // A Cancel in the wait stops the run: no Verify, no second pass.
    if (run.Cancelled()) {
      run.stageResult = false;
      EndCancelledRun(run);
      return;
    }
    const VerifyOutcome outcome = VerifyNewFirmware(run);
    if (outcome == VerifyOutcome::CopyFailed) return;
    if (outcome == VerifyOutcome::Failed) run.stageResult = false;
    // A Cancel during the verification: no second pass.
    if (run.Cancelled()) {
      run.stageResult = false;
      EndCancelledRun(run);
      return;
    }
    if (form.FVerifyPassed && !NewFirmwareRuns(run)) return;
    run.configurationRestored = run.configurationUploaded && form.FVerifyPassed;
  }
  form.SetProgress(100);
  if (run.stageResult && run.record.kind == FileKind::BootImage && form.FConfigSecondPass && !SecondPass(run))
    return;
  // A Cancel inside the second pass ended that run as cancelled, with its
  // signs.
  if (run.Cancelled()) {
    EndCancelledRun(run);
    run.verdict.EndQuietly();
    return;
  }
  if (run.record.kind == FileKind::ConfigRestore) form.FConfigRestored = run.configurationRestored;
  if (ConfigurationLeftBehind(run)) FailLeftBehind(run);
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
  KeepOrRemoveSavedConfiguration(run);
  if (OutermostFtpRun()) RemoveWorkFolder(form);
}

}  // namespace tq
