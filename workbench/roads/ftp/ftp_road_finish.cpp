// The end of an FTP run: disconnect, the reset wait, the automatic
// verification, the second pass of a configuration that could not go with
// the firmware, and the clean-up of the working folder.
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "configuration_copy.h"
#include "firmware_version.h"
#include "ftp_road_run.h"
#include "model_catalogue.h"
#include "sys_info.h"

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
  return run.conversionFailed || (run.configurationDue && !run.word.configurationTaken);
}

// The copy of the instrument's configuration is needed no more only after a
// run that set no exit bit and left the instrument with the configuration
// it meant it to hold: carried over or restored and verified, or untouched.
bool SavedConfigurationNeeded(const FtpRoadRun& run) {
  const bool succeeded = run.verdict.Succeeded() && run.verdict.Bits() == 0 && run.stageResult && !run.Cancelled();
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

// The files the program itself may leave in its working folder, each also
// as a download cut short, and the folder; not recursive: anything else in
// it keeps the folder.
bool RemoveWorkFolderAt(const std::string& folder) {
  std::error_code ec;
  const auto removeFile = [&](const std::string& name) {
    fs::remove(folder + name, ec);
    fs::remove(folder + name + kPartialDownloadSuffix, ec);
  };
  for (int i = 0; i < kBootOptionCount; ++i) removeFile(OptionInfo(static_cast<BootOption>(i)).markerFile);
  for (const char* name : {kMapToolSettingsFile, kMapBinaryFile, kLogicIdeSettingsFile, kLogicBinaryFile,
                           kSoftResetMarker, kSysInfoFile, kConfigCurrentFile, kConfigUploadFile, kConfigUploadTmpFile})
    removeFile(name);
  return fs::remove(folder, ec);
}

// A hard stop clears the folder while the run still goes on beside it: the
// folder is moved aside first, so nothing the run writes from then on can
// land in it. Where it cannot be moved it is cleared where it is.
void RemoveWorkFolderUnderTheRun(const std::string& folder) {
  const fs::path at = fs::path(folder).parent_path();
  fs::path aside = at;
  aside += ".stopped";
  std::error_code ec;
  fs::rename(at, aside, ec);
  RemoveWorkFolderAt(ec ? folder : aside.string() + "/");
}

bool PreserveConfigFiles(TMainForm& form) {
  return form.IniCtrlMain.ReadInteger("Debug", "PreserveConfigFiles", 0) != 0;
}

void RemoveWorkFolder(TMainForm& form) {
  if (form.FWorkFolder.empty() || PreserveConfigFiles(form)) return;
  if (RemoveWorkFolderAt(form.FWorkFolder)) form.FWorkFolder.clear();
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

// What the instrument did not confirm of what the run meant, decided from
// its own word alone. Verify's reading counts only when the road ran it.
struct InstrumentVerdict {
  // Verify read no version, or another one, where one was flashed: its
  // line, a verification error.
  std::string versionError;
  // The rest, named in one line: a flashing error.
  std::vector<std::string> notConfirmed;
  bool Confirmed() const { return versionError.empty() && notConfirmed.empty(); }
};

InstrumentVerdict DecideFromInstrument(const FtpRoadRun& run, bool verified) {
  const TMainForm& form = run.form;
  const InstrumentWord& word = run.word;
  InstrumentVerdict verdict;
  for (const std::string& marker : word.markersNotTaken) verdict.notConfirmed.push_back("marker " + marker);
  if (!word.flagsNotListed.empty()) verdict.notConfirmed.push_back("options " + word.flagsNotListed);
  if (!verified) return verdict;
  const bool configurationInvolved = run.configurationDue;
  if (word.resetRequested && !form.FVerifyPassed) {
    // Verify has said so itself; a configuration left on an instrument that
    // did not come back is the flash's failure too.
    if (configurationInvolved) verdict.notConfirmed.push_back("its return after the reset");
    return verdict;
  }
  const VersionRead running = ParseVersionText(form.FVerifiedFirmware);
  if (run.record.kind == FileKind::BootImage && run.newVersion != 0.0f) {
    const std::string flashed = FirmwareVersionText(run.newVersion);
    if (!running.ok())
      verdict.versionError = "*** ERROR: Verification Error - the firmware version could not be read, firmware " +
                             flashed + " was flashed";
    else if (FirmwareVersionText(running.version) != flashed)
      verdict.versionError = "*** ERROR: Verification Error - the instrument runs firmware " +
                             FirmwareVersionText(running.version) + ", firmware " + flashed + " was flashed";
    if (!verdict.versionError.empty() && configurationInvolved)
      verdict.notConfirmed.push_back("firmware " + flashed + " running");
  }
  if (word.configurationSent && word.configurationTaken) {
    const double sent = word.configurationVersion;
    if (!running.ok()) {
      verdict.notConfirmed.push_back("a configuration of its firmware (no firmware version could be read)");
    } else {
      // A file never converted down may be newer than the firmware.
      const std::string runningText = FirmwareVersionText(running.version);
      const bool fits = FirmwareVersionText(word.configurationVersion) == runningText ||
                        (!word.configurationConverted && sent > static_cast<double>(running.version));
      if (!fits)
        verdict.notConfirmed.push_back("a configuration of its firmware " + runningText + " (" +
                                       FirmwareVersionText(word.configurationVersion) + " was sent)");
    }
  }
  return verdict;
}

// Says what the instrument did not confirm and fails the run's verdict,
// which then keeps the copy; true when it confirmed everything.
bool ApplyInstrumentVerdict(FtpRoadRun& run, const InstrumentVerdict& verdict) {
  if (verdict.Confirmed()) return true;
  TMainForm& form = run.form;
  if (!verdict.versionError.empty()) {
    form.LogLine("");
    form.LogLine(verdict.versionError);
    run.verdict.Fail(kVerificationError, verdict.versionError);
  }
  if (!verdict.notConfirmed.empty()) {
    std::string items;
    for (const std::string& item : verdict.notConfirmed) items += (items.empty() ? "" : "; ") + item;
    const std::string line = "*** ERROR: The instrument did not confirm: " + items;
    form.LogLine("");
    form.LogLine(line);
    run.verdict.Fail(kFlashingError, line);
  }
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
  run.word.configurationTaken = run.configurationRestored = form.FConfigRestored;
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

void ArmHardStop(FtpRoadRun& run) {
  TMainForm& form = run.form;
  if (!form.FBatchMode || !OutermostFtpRun() || form.FWorkFolder.empty()) return;
  const std::string folder = form.FWorkFolder;
  const bool preserve = PreserveConfigFiles(form);
  const std::string saved = run.savedConfiguration;
  form.SetHardStopCleanup([folder, preserve, saved](const std::function<void(const std::string&)>& log) {
    if (!saved.empty()) {
      RunVerdict stopped(RunEnding::Ftp);
      stopped.ConfigurationNotConfirmed(saved);
      for (const std::string& line : KeptCopyLines(stopped)) log(line);
    }
    if (!preserve) RemoveWorkFolderUnderTheRun(folder);
  });
}

void EndCancelledRun(FtpRoadRun& run) { run.verdict.Cancel(kFlashingError); }

namespace {

// A failed stage: cancelled, or an upload that did not complete.
void EndFailedRun(FtpRoadRun& run) {
  if (run.Cancelled())
    EndCancelledRun(run);
  else
    run.verdict.Fail(kFlashingError, "the upload did not complete");
}

// A Cancel stops the run where it is; true when it did.
bool StoppedByCancel(FtpRoadRun& run) {
  if (!run.Cancelled()) return false;
  run.stageResult = false;
  EndCancelledRun(run);
  return true;
}

// -n and -e: no wait, no verification and no signs of the road's own.
void EndWithoutWaiting(FtpRoadRun& run) {
  if (run.stageResult && !run.form.FEraseOnly) {
    if (!ApplyInstrumentVerdict(run, DecideFromInstrument(run, false))) return;
    // Ended before the configuration could go back (a second pass was due).
    if (ConfigurationLeftBehind(run)) {
      FailLeftBehind(run);
      return;
    }
  }
  if (!run.stageResult) EndFailedRun(run);
  run.verdict.EndQuietly();
}

// The reset wait and Verify, and the instrument's word on them; false when
// the run ended there.
bool WaitAndVerify(FtpRoadRun& run) {
  ResetWait(run);
  // A Cancel in the wait stops the run: no Verify, no second pass.
  if (StoppedByCancel(run)) return false;
  const VerifyOutcome outcome = VerifyNewFirmware(run);
  if (outcome == VerifyOutcome::CopyFailed) return false;
  if (outcome == VerifyOutcome::Failed) run.stageResult = false;
  // A Cancel during the verification: no second pass.
  if (StoppedByCancel(run)) return false;
  if (!ApplyInstrumentVerdict(run, DecideFromInstrument(run, true))) return false;
  run.configurationRestored = run.word.configurationTaken && run.form.FVerifyPassed;
  return true;
}

// Once the firmware runs: the second pass that is due, and a failure when
// the configuration is not back.
void PutConfigurationBack(FtpRoadRun& run) {
  TMainForm& form = run.form;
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

}  // namespace

void CloseFtpRun(FtpRoadRun& run) {
  TMainForm& form = run.form;
  if (form.FShowExtraDetails) form.SaveSessionLog(run.client.SessionLog());
  run.client.Disconnect();
  form.LogLine("Disconnected");
  if (run.Cancelled()) run.stageResult = false;
  if (form.FNoWait || form.FEraseOnly) {
    EndWithoutWaiting(run);
    return;
  }
  if (!run.stageResult) {
    EndFailedRun(run);
    return;
  }
  const bool confirmed =
      run.record.SoftReset ? WaitAndVerify(run) : ApplyInstrumentVerdict(run, DecideFromInstrument(run, false));
  if (!confirmed) return;
  form.SetProgress(100);
  PutConfigurationBack(run);
}

void EndFtpRun(FtpRoadRun& run) {
  TMainForm& form = run.form;
  form.SetBusyState(false);
  form.SetProgress(100);
  SleepMs(run.waits.endOfRunPauseMs);
  std::error_code ec;
  for (const char* name : kRemovedMarkers) fs::remove(run.WorkFile(name), ec);
  if (!PreserveConfigFiles(form))
    for (const char* name : {kConfigCurrentFile, kConfigUploadFile, kConfigUploadTmpFile})
      fs::remove(run.WorkFile(name), ec);
  run.client.Disconnect();
  // From here the run writes its own end.
  if (OutermostFtpRun()) form.SetHardStopCleanup(nullptr);
  KeepOrRemoveSavedConfiguration(run);
  if (OutermostFtpRun()) RemoveWorkFolder(form);
}

}  // namespace tq
