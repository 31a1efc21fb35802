// Before the image goes up: the earlier map and logic uploads are removed,
// and the instrument's configuration is fetched and converted for the new
// firmware (or a chosen restore file for the firmware the instrument runs).
#include <filesystem>

#include "b8x00_registers.h"
#include "configuration_copy.h"
#include "firmware_version.h"
#include "ftp_road_run.h"

namespace tq {
namespace fs = std::filesystem;

namespace {

constexpr double kCarryOverAbove = 1.235;
constexpr double kDoubleResetAbove = 2.201;
constexpr double kDoubleResetBelow = 2.202;

std::string BaseName(const std::string& file) { return fs::path(file).stem().string(); }

// The removal step of a companion file in "bin": true once the earlier
// upload is erased.
bool RemoveCompanion(FtpRoadRun& run, const std::string& file, const std::string& line,
                     const std::string& failureText) {
  if (run.Halted() || !run.client.ChangeRemoteDir("bin")) return false;
  const bool removed = RemoveRemoteFile(run, file, line, failureText);
  run.client.ChangeRemoteDir("../");
  return removed;
}

void DeleteLocal(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Fetches the instrument's current configuration into the working folder.
bool DownloadCurrentConfiguration(FtpRoadRun& run) {
  DeleteLocal(run.WorkFile(kConfigCurrentFile));
  DeleteLocal(run.WorkFile(kConfigUploadFile));
  run.form.LogLine("Downloading Current Configuration Restore file");
  return run.form.FtpDownloadFile(run.client, run.progress, run.WorkFile(kConfigCurrentFile), kConfigCurrentFile,
                                  15);
}

void LogUnsupported(TMainForm& form, float version) {
  form.LogLine("Warning: Unable to upgrade configuration.");
  form.LogLine("         Firmware version " + FirmwareVersionText(version) + " is not supported.");
}

void LogConversionFailure(TMainForm& form, const std::string& reason) {
  form.LogLine("Warning: Unable to upgrade configuration due to: " + reason);
  form.LogLine("         Newer version of Torquelle may be required.");
}

// A configuration whose header holds no version cannot be converted: it is
// treated as not carried.
bool ReadConfigurationVersion(TMainForm& form, const std::string& path, float& version) {
  const VersionRead read = ReadConfigVersion(path);
  if (!read.ok()) {
    LogConversionFailure(form, VersionErrorText(read.error));
    return false;
  }
  version = read.version;
  return true;
}

// B8x00Registers' conversion; on failure the library's text goes to the
// two warning lines.
bool Convert(TMainForm& form, const std::string& source, const std::string& destination, float version) {
  char errorText[regs::kConversionErrorTextSize + 1] = {};
  const std::string versionText = FirmwareVersionText(version);
  if (ConvertToFirmwareVersion(source.c_str(), destination.c_str(), versionText.c_str(), errorText) != 0)
    return true;
  errorText[regs::kConversionErrorTextSize] = '\0';
  LogConversionFailure(form, errorText);
  return false;
}

}  // namespace

bool ConfigurationUpgrades(float newVersion, float oldVersion) {
  const double n = newVersion, o = oldVersion;
  return n > kCarryOverAbove && n > o;
}

int ResetMultiplierFor(float newVersion, float oldVersion) {
  const double n = newVersion, o = oldVersion;
  return n > kDoubleResetAbove && o < kDoubleResetBelow ? 2 : 1;
}

bool MayChangeInstrument(FtpRoadRun& run) {
  if (run.Halted()) return false;
  run.instrumentChanged = true;
  return true;
}

void SaveDownloadedConfiguration(FtpRoadRun& run) {
  TMainForm& form = run.form;
  // The second pass puts back what the first run already saved.
  if (form.FOptionCountOverride > 0) return;
  const ConfigurationCopy copy =
      KeepConfigurationCopy(run.WorkFile(kConfigCurrentFile), form.edFlashFile.caption,
                            SavedConfigurationStem(std::chrono::system_clock::now()));
  if (copy.ok()) {
    run.savedConfiguration = copy.path.string();
    form.LogLine("Configuration saved at: " + run.savedConfiguration);
    return;
  }
  run.saveFailed = true;
  run.stageResult = false;
  form.gbxResults.caption = caption::kError;
  form.LogLine("*** ERROR: Unable to save the instrument's configuration");
  if (form.FShowExtraDetails) form.LogLine("*** ERROR: " + copy.error);
  form.SetErrorBit(kFlashingError);
  form.PlayResultSound(false);
}

std::string ListFolder(FtpRoadRun& run) { return run.client.GetTextDirListing().value_or(""); }

bool Listed(FtpRoadRun& run, const std::string& name) { return ListFolder(run).find(name) != std::string::npos; }

bool RemoveRemoteFile(FtpRoadRun& run, const std::string& file, const std::string& line,
                      const std::string& failureText) {
  TMainForm& form = run.form;
  const std::string base = BaseName(file);
  if (run.Halted()) return false;
  if (!Listed(run, base + "_Erased")) {
    if (!MayChangeInstrument(run)) return false;
    form.LogLine(line);
    if (!run.client.DeleteRemoteFile(file)) {
      form.ReportFtpError(failureText, run.client.FailureDetail());
      // A refused deletion ends the control connection; the run goes on
      // after it, so the session is taken up again where it stood.
      if (!run.client.IsConnected()) run.client.Reconnect();
      return false;
    }
  }
  return form.WaitForRemoteErase(run.client, false, form.FEraseOnly, form.FNoWait, base + "_Erased",
                                 base + "_Erasing_");
}

void RemoveEarlierCompanions(FtpRoadRun& run) {
  if (run.mapRebuilt)
    run.mapRebuilt = RemoveCompanion(run, kMapBinaryFile, "Erasing existing Uploaded Protocol Map binary",
                                     "Unable to erase Protocol Map binary");
  if (run.logicRebuilt)
    run.logicRebuilt = RemoveCompanion(run, kLogicBinaryFile, "Erasing existing Uploaded Brenvik Logic binary",
                                       "Unable to erase Brenvik Logic binary");
}

void CarryConfigurationOver(FtpRoadRun& run) {
  TMainForm& form = run.form;
  form.FConfigCarried = run.client.ChangeRemoteDir("config");
  if (!form.FConfigCarried) {
    if (!run.Cancelled()) form.ReportFtpError("Configuration Directory not found", run.client.FailureDetail());
    return;
  }
  form.FConfigCarried = DownloadCurrentConfiguration(run);
  if (form.FConfigCarried) SaveDownloadedConfiguration(run);
  if (run.Halted()) form.FConfigCarried = false;
  if (form.FConfigCarried) {
    form.FConfigCarried = ReadConfigurationVersion(form, run.WorkFile(kConfigCurrentFile), run.oldVersion);
    // A configuration of no known version may not survive the new firmware.
    run.configurationDue = !form.FConfigCarried;
  }
  if (form.FConfigCarried) {
    const std::string newText = FirmwareVersionText(run.newVersion);
    const int newCode = GetFirmwareBootLoaderFlagsVersion(newText.c_str());
    const int oldCode = GetFirmwareBootLoaderFlagsVersion(FirmwareVersionText(run.oldVersion).c_str());
    if (!ConfigurationUpgrades(run.newVersion, run.oldVersion)) {
      form.FConfigCarried = false;
    } else {
      run.configurationDue = true;
      form.LogLine("Upgrading Current Configuration Restore to firmware " + newText);
      if (form.ConfigNeedsConversion(oldCode, newCode, run.newVersion)) form.FConfigSecondPass = true;
      form.FOldBelow1236 = form.VersionToNumber(run.oldVersion) < kSeparateConfigUploadBelow;
      form.FConfigCarried = form.RegisterLibraryExists(run.oldVersion);
      if (!form.FConfigCarried) LogUnsupported(form, run.oldVersion);
    }
    if (form.FConfigCarried) {
      form.FConfigCarried =
          Convert(form, run.WorkFile(kConfigCurrentFile), run.WorkFile(kConfigUploadFile), run.newVersion);
      if (form.FConfigCarried) run.resetMultiplier = ResetMultiplierFor(run.newVersion, run.oldVersion);
    }
    if (form.FConfigCarried)
      form.FConfigCarried =
          RemoveRemoteFile(run, kConfigUploadFile, "Erasing existing Uploaded Configuration Restore binary",
                           "Unable to erase Uploaded Configuration Restore binary");
  }
  run.client.ChangeRemoteDir("../");
}

void ConvertRestoreFile(FtpRoadRun& run) {
  TMainForm& form = run.form;
  float fileVersion = 0.0f;
  // A restore file without a version goes up as it is.
  const bool fileVersionKnown = ReadConfigurationVersion(form, form.edFlashFile.caption, fileVersion);
  // A restore file puts a configuration onto the instrument: the run
  // succeeds only when it is there.
  run.configurationDue = true;
  if (!run.client.ChangeRemoteDir("config")) {
    if (!run.Cancelled()) form.ReportFtpError("Configuration Directory not found", run.client.FailureDetail());
  } else {
    float deviceVersion = 0.0f;
    const bool downloaded = fileVersionKnown && DownloadCurrentConfiguration(run);
    if (downloaded) SaveDownloadedConfiguration(run);
    if (downloaded && !run.Halted() &&
        ReadConfigurationVersion(form, run.WorkFile(kConfigCurrentFile), deviceVersion)) {
      if (ConfigurationUpgrades(deviceVersion, fileVersion)) {
        form.LogLine("Upgrading Current Configuration Restore to firmware " + FirmwareVersionText(deviceVersion));
        if (form.ConfigNeedsConversion(-1, -1, deviceVersion)) form.FConfigSecondPass = form.FOldBelow1236 = true;
        if (!form.RegisterLibraryExists(fileVersion))
          LogUnsupported(form, fileVersion);
        else
          run.restoreConverted =
              Convert(form, form.edFlashFile.caption, run.WorkFile(kConfigUploadFile), deviceVersion);
        run.conversionFailed = !run.restoreConverted;
      }
    }
    run.client.ChangeRemoteDir("../");
  }
  if (!run.restoreConverted && form.ConfigNeedsConversion(-1, -1, fileVersion))
    form.FConfigSecondPass = form.FOldBelow1236 = true;
}

}  // namespace tq
