// The start of an FTP run: what is being flashed, the new firmware and the
// companion files rebuilt for it.
#include <boost/algorithm/string/case_conv.hpp>
#include <filesystem>

#include "firmware_version.h"
#include "ftp_road_run.h"
#include "model_catalogue.h"

namespace tq {
namespace fs = std::filesystem;

namespace {

// Files the instrument knows by name, whatever their own extension.
std::string ExtensionOfWellKnownName(const std::string& lowerName, const std::string& extension) {
  struct Row {
    const char* name;
    const char* extension;
  };
  static constexpr Row kNames[] = {{"bootimage.bin", ".BIN"},
                                   {"webimage.bin", ".WEBI"},
                                   {"protocolmap.bin", ".PMAP"},
                                   {"thermotables.bin", ".TTAB"},
                                   {"logiccontroller.bin", ".BLBIN"}};
  for (const auto& row : kNames)
    if (lowerName == row.name) return row.extension;
  return extension;
}

bool NewFirmwareRun(const FtpRoadRun& run) {
  return run.record.kind == FileKind::BootImage && run.form.ModelIndex() == kModel8600;
}

}  // namespace

bool PrepareFtpRun(FtpRoadRun& run) {
  TMainForm& form = run.form;
  // A Cancel of an earlier run never ends this one; the second pass runs
  // inside the first and inherits its Cancel.
  if (OutermostFtpRun()) form.ClearCancelForNewRun();
  form.FNewNotBelow2000 = false;
  form.FConfigCarried = false;
  form.FConfigSecondPass = false;
  form.FOldBelow1236 = false;
  form.FConfigRestored = false;
  // Every file of the run lives in the working folder; without one the
  // run fails before it starts (the error is logged).
  if (!form.EnsureWorkFolder()) return false;

  const fs::path file(form.edFlashFile.caption);
  run.extension = boost::algorithm::to_upper_copy(file.extension().string());
  const std::string lowerName = boost::algorithm::to_lower_copy(file.filename().string());
  form.SetBusyState(true);

  if (run.extension == ".BDF" && !form.ConvertConfigToBrf()) {
    form.SetBusyState(false);
    return false;
  }
  run.extension = ExtensionOfWellKnownName(lowerName, run.extension);
  run.record = form.BuildBootImageRecord(run.extension);
  run.mapRebuilt = run.logicRebuilt = run.restoreConverted = false;
  if (NewFirmwareRun(run)) form.FConfigCarried = form.IniCtrlMain.ReadBool("Default", "B8x00UpgradeConfig", true);

  const std::string& base = run.record.name;
  run.remoteName = base + (run.record.kind == FileKind::ConfigRestore ? ".brf" : ".bin");
  run.erasedMarker = base + "_Erased";
  run.erasingPrefix = base + "_Erasing_";
  run.validMarker = base + "_Valid";
  return true;
}

bool ReadNewFirmware(FtpRoadRun& run) {
  TMainForm& form = run.form;
  const auto refuse = [&form, &run](const std::string& line) {
    form.LogLine("*** ERROR: " + line);
    run.verdict.Fail(kFlashingError, "*** ERROR: " + line);
    form.FConfigCarried = false;
    return false;
  };
  if (run.record.kind == FileKind::ConfigRestore) {
    // A restore file of no known version cannot be converted for the
    // instrument's firmware: it is refused before anything is sent.
    const VersionRead read = ReadConfigVersion(form.edFlashFile.caption);
    if (!read.ok()) return refuse("Invalid " + run.record.typeText + " File: " + VersionErrorText(read.error));
    run.fileVersion = read.version;
  }
  if (NewFirmwareRun(run)) {
    // A boot image without a version would flash blind: the run stops here.
    const VersionRead read = ReadBootImageVersion(form.edFlashFile.caption);
    if (!read.ok()) return refuse(VersionErrorText(read.error));
    run.newVersion = read.version;
    form.ConfigNeedsConversion(-1, -1, run.newVersion);
    run.mapRebuilt = form.BuildProtocolMap(run.newVersion);
    run.logicRebuilt = form.BuildLogicController(run.newVersion);
  }
  form.CreateOptionMarkerFiles(run.record);
  return true;
}

}  // namespace tq
