// Before the image goes up: the earlier map and logic uploads are removed,
// and the instrument's configuration is fetched and converted for the new
// firmware (or a chosen restore file for the firmware the instrument runs).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "b8x00_registers.h"
#include "configuration_copy.h"
#include "firmware_version.h"
#include "ftp_road_run.h"
#include "sys_info.h"

namespace tq {
namespace fs = std::filesystem;

namespace {

constexpr double kCarryOverAbove = 1.235;
constexpr double kDoubleResetAbove = 2.201;
constexpr double kDoubleResetBelow = 2.202;
// The converter's largest source: a larger configuration could never be
// converted, and is not downloaded whole.
constexpr uint64_t kLargestConfiguration = 16u * 1024u * 1024u;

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

// The firmware the instrument runs, as its SysInfo.txt tells it; none when
// the file cannot be had or holds no version.
std::optional<float> RunningFirmware(FtpRoadRun& run) {
  if (!run.client.ChangeRemoteDir("bin")) return std::nullopt;
  const std::string local = run.WorkFile(kSysInfoFile);
  const bool fetched = run.client.GetFile(kSysInfoFile, local, kSysInfoBound);
  run.client.ChangeRemoteDir("../");
  if (!fetched) return std::nullopt;
  std::ifstream in(local, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  DeleteLocal(local);
  Target target;
  ParseTarget(InstrumentTextLines(text), target);
  const VersionRead read = ParseVersionText(target.M4Firmware);
  if (!read.ok()) return std::nullopt;
  return read.version;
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

// Nothing more on the instrument may change: the run fails here.
void HaltRun(FtpRoadRun& run, const std::string& line) {
  run.saveFailed = true;
  run.stageResult = false;
  run.verdict.Fail(kFlashingError, line);
}

// Without a copy of the instrument's configuration nothing on it may
// change.
void RefuseUnsavedConfiguration(FtpRoadRun& run, const std::string& reason) {
  TMainForm& form = run.form;
  const std::string line = "*** ERROR: Unable to save the instrument's configuration";
  form.LogLine(line);
  if (form.FShowExtraDetails && !reason.empty()) form.LogLine("*** ERROR: " + reason);
  HaltRun(run, line);
}

// A restore file's upload needs the folder "config" that could not be
// entered: nothing is changed. A second pass says where the copy its first
// pass saved stays; any other run could save none.
void RefuseWithoutConfigurationFolder(FtpRoadRun& run) {
  const FtpRoadRun* first = FirstPassAround();
  if (!first) {
    RefuseUnsavedConfiguration(run, "");
    return;
  }
  TMainForm& form = run.form;
  const std::string line =
      "*** ERROR: Unable to upload the configuration: the configuration folder could not be entered";
  form.LogLine(line);
  if (!first->savedConfiguration.empty())
    form.LogLine("***        The instrument's configuration stays saved at: " + first->savedConfiguration);
  HaltRun(run, line);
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

bool MayChangeInstrument(FtpRoadRun& run) { return !run.Halted(); }

bool SaveCurrentConfiguration(FtpRoadRun& run) {
  TMainForm& form = run.form;
  DeleteLocal(run.WorkFile(kConfigCurrentFile));
  DeleteLocal(run.WorkFile(kConfigUploadFile));
  form.LogLine("Downloading Current Configuration Restore file");
  const bool downloaded = form.FtpDownloadFile(run.client, run.progress, run.WorkFile(kConfigCurrentFile),
                                               kConfigCurrentFile, 15, kLargestConfiguration);
  if (!downloaded && run.client.LastFailure() == FtpFailure::TooLarge)
    form.LogLine("*** ERROR: The instrument's configuration is larger than " +
                 std::to_string(kLargestConfiguration / (1024 * 1024)) + " MiB");
  // The second pass puts back what the first run already saved; an erase
  // replaces no configuration and needs no copy.
  if (form.FOptionCountOverride > 0 || form.FEraseOnly) return downloaded;
  if (!downloaded) {
    // No copy: nothing on the instrument may change.
    run.saveFailed = true;
    run.stageResult = false;
    return false;
  }
  const ConfigurationCopy copy =
      KeepConfigurationCopy(run.WorkFile(kConfigCurrentFile), form.edFlashFile.caption,
                            SavedConfigurationStem(std::chrono::system_clock::now()));
  if (copy.ok()) {
    run.savedConfiguration = copy.path.string();
    form.LogLine("Configuration saved at: " + run.savedConfiguration);
    ArmHardStop(run);
    return true;
  }
  RefuseUnsavedConfiguration(run, copy.error);
  return false;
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
  form.FConfigCarried = SaveCurrentConfiguration(run) && !run.Halted();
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
  const float fileVersion = run.fileVersion;
  // A restore file puts a configuration onto the instrument: the run
  // succeeds only when it is there. An erase puts nothing there.
  run.configurationDue = !form.FEraseOnly;
  // The file goes up in the form of the firmware the instrument runs; the
  // header of its configuration tells it only when SysInfo.txt cannot.
  const std::optional<float> running = RunningFirmware(run);
  run.word.configurationVersion = fileVersion;
  if (!run.client.ChangeRemoteDir("config")) {
    if (!run.Cancelled()) form.ReportFtpError("Configuration Directory not found", run.client.FailureDetail());
    if (run.configurationDue && !run.Cancelled()) RefuseWithoutConfigurationFolder(run);
  } else {
    const bool saved = SaveCurrentConfiguration(run);
    float deviceVersion = running.value_or(0.0f);
    const bool deviceKnown =
        running.has_value() ||
        (saved && !run.Halted() && ReadConfigurationVersion(form, run.WorkFile(kConfigCurrentFile), deviceVersion));
    if (!running.has_value() && deviceKnown)
      form.LogLine("Warning: The instrument's firmware could not be read; its configuration's version " +
                   FirmwareVersionText(deviceVersion) + " is taken");
    if (deviceKnown && !run.Halted() && ConfigurationUpgrades(deviceVersion, fileVersion)) {
      form.LogLine("Upgrading Current Configuration Restore to firmware " + FirmwareVersionText(deviceVersion));
      if (form.ConfigNeedsConversion(-1, -1, deviceVersion)) form.FConfigSecondPass = form.FOldBelow1236 = true;
      if (!form.RegisterLibraryExists(fileVersion))
        LogUnsupported(form, fileVersion);
      else
        run.restoreConverted = Convert(form, form.edFlashFile.caption, run.WorkFile(kConfigUploadFile), deviceVersion);
      run.conversionFailed = !run.restoreConverted;
      if (run.restoreConverted) {
        run.word.configurationVersion = deviceVersion;
        run.word.configurationConverted = true;
      }
    }
    run.client.ChangeRemoteDir("../");
  }
  if (!run.restoreConverted && form.ConfigNeedsConversion(-1, -1, fileVersion))
    form.FConfigSecondPass = form.FOldBelow1236 = true;
}

}  // namespace tq
