// Map and logic builds through the external tools: the look-ups in the
// desktop's open commands, the settings file each tool reads, the hidden
// tool run that keeps the window alive, and the results-log lines.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "frm_main.h"
#include "roads/ftp/firmware_version.h"
#include "roads/ftp/sys_info.h"
#include "tq/atomic_file.h"
#include "tq/process_runner.h"
#include "tq/registry.h"

namespace tq {
namespace fs = std::filesystem;

namespace {

constexpr const char* kUnknownVersion = "0.000";
constexpr float kFirstLogicFirmware = 2.152f;

// What a look-up leaves in the path field: the open command without its
// argument part (a blank and "%1" in quotes), trimmed; the raw command when
// it is too short to hold one.
bool LookUpOpenCommand(const TMainForm& form, const char* keyPath, std::string& field) {
  const auto registry = ClassesRootRegistry::ForInstallation(form.Installation(), form.ProgramFolder());
  if (!registry.KeyExists(keyPath)) return false;
  field = registry.ReadValue(keyPath).value_or("");
  if (field.size() < 7) return false;
  field.erase(field.size() - 5);
  size_t first = 0;
  while (first < field.size() && static_cast<unsigned char>(field[first]) <= 32) ++first;
  size_t last = field.size();
  while (last > first && static_cast<unsigned char>(field[last - 1]) <= 32) --last;
  field = field.substr(first, last - first);
  return true;
}

// A settings line must stay one line: a break inside a value would hand the
// tool entries of the caller's choosing.
bool HoldsLineBreak(const std::string& s) {
  return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// The lines, each ended by CR LF, owner-only: they name the caller's files.
bool WriteSettingsLines(const fs::path& path, const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& line : lines) {
    if (HoldsLineBreak(line)) return false;
    bytes += line + "\r\n";
  }
  std::string error;
  return WriteFileAtomically(path, bytes, fs::perms::owner_read | fs::perms::owner_write, error);
}

void RemoveIfPresent(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// The instrument's model code is hexadecimal ("1A"); the logic IDE wants it
// in decimal. Nothing when it is not a hexadecimal number of 32 bits.
std::optional<std::string> HexModelCodeInDecimal(const std::string& code) {
  if (code.empty() || code.size() > 8) return std::nullopt;
  for (char c : code)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  const auto value = static_cast<uint32_t>(std::strtoul(code.c_str(), nullptr, 16));
  return std::to_string(static_cast<int32_t>(value));
}

bool NamesExistingFile(const Control& box) {
  std::error_code ec;
  return !box.caption.empty() && fs::is_regular_file(box.caption, ec);
}

// Runs a tool hidden and waits, pumping the window on each wake-up; a Cancel
// terminates it. Logs a tool that could not be run; the exit code
// is left for the caller's own failure line.
struct ToolRun {
  bool started = false;
  int exitCode = 0;
};

ToolRun RunTool(TMainForm& form, const std::string& toolPath, const std::vector<std::string>& parameters) {
  const int remembered = form.ProgressBar.position;
  if (!form.FBatchMode) form.SetProgress(0);
  ProgramCommand command = SplitProgramCommand(toolPath);
  command.arguments.insert(command.arguments.end(), parameters.begin(), parameters.end());
  int wakeUps = 0;
  ProcessWait wait;
  wait.wakeInterval = std::chrono::milliseconds(
      std::max(1, form.Installation().GetInt("Tools", "WakeIntervalMs", 100)));
  wait.onWake = [&]() {
    if (form.FCancelRequested) return false;
    form.ProcessMessages();
    if (form.FBatchMode) {
      form.WriteConsoleText(".");
    } else {
      ++wakeUps;
      form.SetProgress(wakeUps / 10);
    }
    return true;
  };
  const ProcessOutcome outcome = RunProgramAndWait(command, wait);
  if (form.FBatchMode && outcome.started() && !outcome.terminated) form.WriteConsoleText("\n");
  ToolRun run{outcome.started(), outcome.exitCode};
  if (outcome.error == ProcessError::NotFound) {
    form.LogLine("Error: Unable to start " + command.program);
  } else if (!outcome.started()) {
    std::string why = ProcessErrorText(outcome.error);
    if (outcome.startErrno != 0) why += " (" + std::string(std::strerror(outcome.startErrno)) + ")";
    form.LogLine("Error: Unable to run " + command.program + ": " + why);
  }
  if (!form.FBatchMode) {
    form.SetProgress(100);
    form.SetProgress(remembered);
  }
  return run;
}

}  // namespace

bool TMainForm::FindTrovellaTool() {
  return LookUpOpenCommand(*this, "TVL.File\\shell\\open\\command\\", FTrovellaToolPath);
}

bool TMainForm::FindLogicIde() {
  return LookUpOpenCommand(*this, "BLOGIC.File\\shell\\open\\command\\", FLogicIdePath);
}

bool TMainForm::WriteMapSettingsFile(const std::string& folder, const std::string& versionText) {
  Target target;
  if (!ReadTarget(target)) return false;
  const std::string firmware = versionText == kUnknownVersion ? target.M4Firmware : versionText;
  const fs::path settings = fs::path(folder + kMapToolSettingsFile);
  RemoveIfPresent(settings);
  RemoveIfPresent(folder + kMapBinaryFile);
  return WriteSettingsLines(settings, {"[Trovella]", "Firmware=" + firmware,
                                       "InputFile=" + edtDatabaseFile.caption,
                                       "OutputFile=" + folder + kMapBinaryFile, "MaxFileSize=256",
                                       "IncludeManual=1", "IncludeCustomNames=0", "ForceCheck=1"});
}

bool TMainForm::WriteLogicSettingsFile(const std::string& folder, const std::string& versionText) {
  Target target;
  if (!ReadTarget(target)) return false;
  const std::string firmware = versionText == kUnknownVersion ? target.M4Firmware : versionText;
  const auto model = HexModelCodeInDecimal(target.ModelCode);
  if (!model) {
    LogLine("Error: The instrument's model code " + target.ModelCode + " is not a hexadecimal number");
    return false;
  }
  const fs::path settings = fs::path(folder + kLogicIdeSettingsFile);
  RemoveIfPresent(settings);
  RemoveIfPresent(folder + kLogicBinaryFile);
  return WriteSettingsLines(settings, {"[BLOGIC]", "Action = BUILD",
                                       "InputFile = " + edtBLogicFile.caption,
                                       "OutputFile = " + folder + kLogicBinaryFile,
                                       "DeviceModel = " + *model, "Firmware = " + firmware,
                                       "IgnoreInputTargetChecks = True"});
}

bool TMainForm::RunTrovellaTool(const std::vector<std::string>& parameters) {
  const ToolRun run = RunTool(*this, FTrovellaToolPath, parameters);
  if (run.started && run.exitCode != 0)
    LogLine("Error: Trovella failed with error code: " + std::to_string(run.exitCode));
  return run.started && run.exitCode == 0;
}

bool TMainForm::RunLogicIde(const std::vector<std::string>& parameters) {
  const ToolRun run = RunTool(*this, FLogicIdePath, parameters);
  if (run.started && run.exitCode != 0)
    LogLine("*** BLogicIDE failed. Error: " + LogicIdeExitText(run.exitCode));
  return run.started && run.exitCode == 0;
}

std::string TMainForm::LogicIdeExitText(int32_t code) {
  switch (code) {
    case 0: return "Build succeeded";
    case -1: return "CONTENT UNDER DEVELOPMENT - Opening an BLOGIC file into the IDE editor is not yet supported";
    case -2: return "Unrecognized file extension";
    case -3: return "Config file parse failed";
    case -4: return "Config file not found";
    case -5: return "Brenvik target not supported by IDE";
    case -6: return "Input file not found";
    case -7: return "Script target not supported by IDE";
    case -8: return "Brenvik target does not match script file Target";
    case -9: return "Could not load LogicScriptSyntaxLanguage for target";
    case -10: return "Syntax errors must be corrected before compiling";
    case -11:
    case -13: return "Could not load IBLogicCompiler from target";
    case -12: return "Compiler failed";
    case -14: return "Script parsing failed: parsedata == null";
    case -15: return "Unhandled Action argument";
    case -16: return "Unknown command line argument(s)";
    case -17: return "Unexpected program exit";
    default: return "Unknown state: " + std::to_string(code);
  }
}

namespace {

// What sets the map build apart from the logic build.
struct ToolBuild {
  CheckGroup TMainForm::*group;
  Control TMainForm::*box;
  const char* upgradingPrefix;
  const char* compilingLine;
  bool (TMainForm::*writeSettings)(const std::string&, const std::string&);
  const char* settingsFailed;
  bool (TMainForm::*find)();
  bool (TMainForm::*run)(const std::vector<std::string>&);
  const char* settingsFile;
  const char* binary;
  const char* builtLine;
  const char* failedLine;
};

const ToolBuild kMapBuild{&TMainForm::grpbxTrovella,
                          &TMainForm::edtDatabaseFile,
                          "Upgrading Protocol Map to firmware ",
                          "Compiling Protocol Map  and uploading binary to Brenvik",
                          &TMainForm::WriteMapSettingsFile,
                          "Error: Unable to create Trovella settings file",
                          &TMainForm::FindTrovellaTool,
                          &TMainForm::RunTrovellaTool,
                          kMapToolSettingsFile,
                          kMapBinaryFile,
                          "Protocol Map Upgraded",
                          "Error: Trovella failed to upgrade Protocol Map file"};
const ToolBuild kLogicBuild{&TMainForm::grpbxBLogic,
                            &TMainForm::edtBLogicFile,
                            "Upgrading Brenvik Logic file to firmware ",
                            "Compiling Brenvik Logic file and uploading binary to Brenvik",
                            &TMainForm::WriteLogicSettingsFile,
                            "Error: Unable to create Brenvik Logic settings file",
                            &TMainForm::FindLogicIde,
                            &TMainForm::RunLogicIde,
                            kLogicIdeSettingsFile,
                            kLogicBinaryFile,
                            "Brenvik Logic file Upgraded",
                            "Error: Brenvik Logic IDE failed to upgrade Brenvik Logic file"};

// A build that is not asked for (group not ticked, no file) answers false
// and logs nothing.
bool Build(TMainForm& form, const ToolBuild& b, float version) {
  if (!(form.*b.group).checked || !NamesExistingFile(form.*b.box)) return false;
  if (form.FWorkFolder.empty() && !form.MakeWorkFolder()) return false;
  const std::string versionText = FirmwareVersionText(version);
  form.LogLine(version > 0 ? b.upgradingPrefix + versionText : b.compilingLine);
  if (!(form.*b.writeSettings)(form.FWorkFolder, versionText)) {
    form.LogLine(b.settingsFailed);
    return false;
  }
  // The look-up refreshes the path; a tool gone since the start fails to run.
  (form.*b.find)();
  std::error_code ec;
  const bool built = (form.*b.run)({form.FWorkFolder + b.settingsFile}) &&
                     fs::exists(form.FWorkFolder + b.binary, ec);
  form.LogLine(built ? b.builtLine : b.failedLine);
  return built;
}

}  // namespace

bool TMainForm::BuildProtocolMap(float version) { return Build(*this, kMapBuild, version); }

bool TMainForm::BuildLogicController(float version) {
  if (version > 0 && version < kFirstLogicFirmware) {
    LogLine("Error: Brenvik Logic not supported with this firmware");
    return false;
  }
  return Build(*this, kLogicBuild, version);
}

// The host shows the window's one file dialog; the tool boxes lend it their
// own title, filter and extension for the time it is open.
bool TMainForm::BrowseForToolFile(OpenDialogState& dialog, Control& box) {
  dialog.fileName = box.caption;
  std::swap(FileOpenDialog, dialog);
  std::string chosen = FileOpenDialog.fileName;
  const bool confirmed = host_->ExecuteOpenDialog(chosen);
  std::swap(FileOpenDialog, dialog);
  if (!confirmed) return false;
  dialog.fileName = chosen;
  box.caption = chosen;
  return true;
}

void TMainForm::edtDatabaseFileButtonClick() { BrowseForToolFile(dlgOpenTVL, edtDatabaseFile); }

void TMainForm::edtBLogicFileButtonClick() { BrowseForToolFile(dlgOpenBLogicFile, edtBLogicFile); }

}  // namespace tq
