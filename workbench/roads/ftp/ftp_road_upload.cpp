// The middle of an FTP run: the instrument's copy is erased, the file and
// its companions go up, the option markers tell the boot loader what to do
// and the reset marker restarts the instrument.
#include <filesystem>

#include "ftp_road_run.h"

namespace tq {

namespace {

// The option markers in the order the boot loader expects them.
constexpr BootOption kMarkerOrder[] = {
    BootOption::RestoreM4,      BootOption::RestoreM0,      BootOption::RestoreWEB, BootOption::M4,
    BootOption::WEB,            BootOption::Full,           BootOption::M0,         BootOption::RM4,
    BootOption::RM0,            BootOption::BLD,            BootOption::RWEB,       BootOption::LOG,
    BootOption::MAP,            BootOption::TAB,            BootOption::ALE,        BootOption::AIC,
    BootOption::ARF,            BootOption::AAC,            BootOption::ALL,        BootOption::FirmwareSaveM4,
    BootOption::FirmwareSaveM0, BootOption::FirmwareSaveWEB, BootOption::CFG,
};

bool UploadFile(FtpRoadRun& run, const std::string& localPath, const std::string& remoteName) {
  if (!MayChangeInstrument(run)) return false;
  return run.form.FtpUploadFile(run.client, run.progress, localPath, remoteName, 100, true);
}

bool WriteMarker(FtpRoadRun& run, const std::string& name, uint16_t step) {
  if (!MayChangeInstrument(run)) return false;
  return run.form.FtpUploadFile(run.client, run.progress, "", name, step, false);
}

// Whether the instrument took the marker just written. A marker's upload
// may end without its final reply (the instrument acts on it at once); a
// refusal means it did not act, which the run must not take for done.
bool MarkerTaken(FtpRoadRun& run, const std::string& name) {
  const FtpFailure failure = run.client.LastFailure();
  if (failure == FtpFailure::None || failure == FtpFailure::MissingReply) return true;
  run.form.ReportFtpError("Unable to upload " + name, run.client.FailureDetail());
  return false;
}

// A reset request answered "421" or by a lost connection: the instrument
// went down to restart, which the reset wait and Verify then confirm.
bool RestartBegan(const FtpRoadRun& run) {
  switch (run.client.LastFailure()) {
    case FtpFailure::MissingReply:
    case FtpFailure::Transfer:
    case FtpFailure::NotConnected:
      return true;
    case FtpFailure::Refused:
      return run.client.LastReplyCode() == 421;
    default:
      return false;
  }
}

// Stores a marker in its own folder, where the instrument looks for it;
// true when the instrument took it. One it did not take is noted for the
// run's decision.
bool StoreMarker(FtpRoadRun& run, const std::string& marker, const char* folder, uint16_t step) {
  bool taken = false;
  if (run.client.CurrentRemoteDir() != folder) {
    if (!run.Cancelled()) run.form.ReportFtpError("Directory not found", run.client.FailureDetail());
  } else {
    // False only after a Cancel: the run stops there.
    run.stageResult = WriteMarker(run, marker, step);
    taken = run.stageResult && MarkerTaken(run, marker);
  }
  if (!taken && !run.Cancelled()) run.word.markersNotTaken.push_back(marker + " stored in " + folder);
  return taken;
}

bool MoveTo(FtpRoadRun& run, const char* folder) {
  run.client.ChangeRemoteDir("../");
  return run.client.ChangeRemoteDir(folder);
}

// The same, for a folder the run cannot go on without: a refusal is said.
bool EnterFolder(FtpRoadRun& run, const char* folder) {
  if (MoveTo(run, folder)) return true;
  if (!run.Cancelled()) run.form.ReportFtpError("Directory not found", run.client.FailureDetail());
  return false;
}

// Erases the instrument's copy; false when the run goes to its closing steps.
bool EraseImage(FtpRoadRun& run) {
  TMainForm& form = run.form;
  const std::string& type = run.record.typeText;
  form.LogLine("Checking for existing " + type + " binary");
  if (!run.client.ChangeRemoteDir(run.record.kind == FileKind::ConfigRestore ? "config" : "bin")) {
    if (!run.Cancelled()) form.ReportFtpError("Directory not found", run.client.FailureDetail());
    return run.stageResult = false;
  }
  form.SetProgress(0);
  const bool alreadyErased = Listed(run, run.erasedMarker);
  if (!alreadyErased) {
    if (!MayChangeInstrument(run)) return run.stageResult = false;
    form.LogLine("Erasing existing " + type + " binary");
    if (!run.client.DeleteRemoteFile(run.remoteName)) {
      form.ReportFtpError("Unable to erase " + type + " binary", run.client.FailureDetail());
      return run.stageResult = false;
    }
  }
  const bool erased = form.WaitForRemoteErase(run.client, alreadyErased, form.FEraseOnly, form.FNoWait,
                                              run.erasedMarker, run.erasingPrefix);
  if (form.FEraseOnly) {
    form.LogLine("");
    if (erased)
      form.LogLine(form.FNoWait ? "Erase Started" : "Erase Successful");
    else
      form.ReportFtpError("Unable to complete " + type + " binary erase", run.client.FailureDetail());
    // A cancelled erase-only run fails in the closing steps.
    return false;
  }
  if (!erased) {
    form.ReportFtpError("Unable to complete " + type + " binary erase", run.client.FailureDetail());
    return run.stageResult = false;
  }
  return true;
}

void UploadImage(FtpRoadRun& run) {
  TMainForm& form = run.form;
  const std::string& type = run.record.typeText;
  if (form.FBatchMode) form.LogLine("");
  form.LogLine("Uploading " + type + " binary");
  form.SetProgress(0);
  const std::string local = run.restoreConverted ? run.WorkFile(kConfigUploadFile) : form.edFlashFile.caption;
  const bool valid = UploadFile(run, local, run.remoteName) && Listed(run, run.validMarker);
  if (valid) {
    form.LogLine("Valid " + type + " File Uploaded");
    if (run.record.kind == FileKind::ConfigRestore) run.word.configurationSent = true;
    return;
  }
  form.LogLine("*** ERROR: Invalid " + type + " File");
  run.stageResult = false;
}

// The rebuilt map or logic program; a failure leaves the run as it was.
bool UploadCompanion(FtpRoadRun& run, const char* file, const std::string& what) {
  TMainForm& form = run.form;
  form.LogLine("Uploading " + what + " binary");
  if (!UploadFile(run, run.WorkFile(file), file)) return false;
  const std::string base = std::filesystem::path(file).stem().string();
  form.LogLine(Listed(run, base + "_Valid") ? "Valid Upgraded " + what + " Uploaded"
                                            : "Warning: " + what + " uploaded but not yet validated");
  return true;
}

void UploadConfigurationWithImage(FtpRoadRun& run) {
  TMainForm& form = run.form;
  if (form.FConfigSecondPass) {
    if (form.FConfigCarried) {
      form.LogLine("*** WARNING: Unable to upload Configuration File with Firmware.");
      form.LogLine("***          Will attempt upload after firmware install.");
      form.LogLine("***          Please manually verify when process is complete.");
    }
    form.FConfigCarried = false;
    return;
  }
  if (!form.FConfigCarried) return;
  form.LogLine("Uploading Configuration Restore binary");
  // The configuration goes into "config" or nowhere.
  const bool inConfig = MoveTo(run, "config");
  if (!inConfig && !run.Cancelled()) form.ReportFtpError("Directory not found", run.client.FailureDetail());
  // A configuration the instrument did not confirm is not asked for: the
  // boot loader would otherwise apply it unchecked.
  form.FConfigCarried = inConfig && UploadFile(run, run.WorkFile(kConfigUploadFile), kConfigUploadFile) &&
                        Listed(run, "B8600_Config_Upload_Valid");
  if (form.FConfigCarried) {
    form.LogLine("Valid Upgraded Configuration File Uploaded");
    run.word.configurationSent = run.word.configurationConverted = true;
    run.word.configurationVersion = run.newVersion;
    run.record.Set(BootOption::CFG, true);
  } else {
    form.LogLine("*** ERROR: Invalid Upgraded Configuration File");
    form.LogLine("***        Old Configuration may be lost");
  }
  if (!EnterFolder(run, "bin")) run.stageResult = false;
}

void WriteOptionMarkers(FtpRoadRun& run) {
  TMainForm& form = run.form;
  B8500_Boot_Image& record = run.record;
  const uint16_t step = record.optionCount > 0 ? static_cast<uint16_t>(100 / record.optionCount) : 100;
  if (record.Has(BootOption::AAC) && !form.FNewNotBelow2000) {
    record.Set(BootOption::AAC, false);
    --record.optionCount;
  }
  if (record.kind == FileKind::ConfigRestore) run.stageResult = EnterFolder(run, "bin");
  if (record.kind == FileKind::BootImage) {
    form.SetProgress(0);
    form.LogLine("Configuring Options");
  }
  for (BootOption option : kMarkerOrder) {
    if (!record.Has(option) || !run.stageResult) continue;
    const bool inConfig = option == BootOption::CFG;
    // Every folder change counts: a marker goes into its own folder or
    // nowhere.
    if (inConfig) MoveTo(run, "config");
    const bool taken = StoreMarker(run, OptionInfo(option).markerFile, inConfig ? "config" : "bin", step);
    // The instrument takes the configuration back with its marker.
    if (inConfig) run.word.configurationTaken = taken;
    if (inConfig) run.stageResult = EnterFolder(run, "bin") && run.stageResult;
  }
}

void ResetInstrument(FtpRoadRun& run) {
  TMainForm& form = run.form;
  const std::string listing = ListFolder(run);
  const std::string expected = form.MakeUpdateFlagsName(run.record);
  if (form.FBatchMode) form.LogLine("");
  const std::string& type = run.record.typeText;
  const bool listed = listing.find(expected) != std::string::npos;
  form.LogLine(listed ? "Valid " + type + " Options Set"
                      : "*** WARNING: Invalid " + type + " Options - May need to reflash");
  if (!listed) run.word.flagsNotListed = expected;
  form.SetProgress(0);
  // The instrument looks for the request in "bin" only.
  if (run.client.CurrentRemoteDir() != "bin") {
    if (!run.Cancelled()) form.ReportFtpError("Directory not found", run.client.FailureDetail());
    run.stageResult = false;
    return;
  }
  // A reset request that did not go out (Cancel) resets nothing.
  if (!WriteMarker(run, kSoftResetMarker, 100)) return;
  // A refused request leaves the old firmware running; a dropped session
  // is the restart itself.
  if (!RestartBegan(run) && !MarkerTaken(run, kSoftResetMarker)) {
    run.stageResult = false;
    return;
  }
  run.word.resetRequested = true;
  form.LogLine("Brenvik Resetting");
}

}  // namespace

void UploadStage(FtpRoadRun& run) {
  // After a Cancel, or without a copy of the configuration, the road goes
  // straight to its end.
  const auto halted = [&run] {
    if (run.Halted()) run.stageResult = false;
    return run.Halted();
  };
  if (halted() || !EraseImage(run) || halted()) return;
  UploadImage(run);
  if (!halted() && run.mapRebuilt) run.mapRebuilt = UploadCompanion(run, kMapBinaryFile, "Protocol Map");
  if (!halted() && run.logicRebuilt) run.logicRebuilt = UploadCompanion(run, kLogicBinaryFile, "Brenvik Logic");
  if (halted()) return;
  UploadConfigurationWithImage(run);
  if (halted() || !run.stageResult) return;
  WriteOptionMarkers(run);
  if (halted() || !run.stageResult) return;
  if (run.record.SoftReset) ResetInstrument(run);
  if (halted()) return;
  run.form.SetProgress(100);
}

}  // namespace tq
