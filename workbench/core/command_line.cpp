// Command-line mode: a batch job run inside the window's start.
#include "command_line.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "frm_main.h"
#include "model_catalogue.h"
#include "program_folder.h"
#include "tq/atomic_file.h"
#include "tq/console_writer.h"

namespace tq {
namespace fs = std::filesystem;

namespace {

// A whole decimal number within [lo, hi].
bool ParseWhole(const std::string& text, long lo, long hi, long& out) {
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
    return false;
  out = std::stol(text);
  return out >= lo && out <= hi;
}

enum class Action { Verify, Begin, MapBuild, LogicBuild, Nothing };

// The two external builds a file option can ask for.
struct ToolOption {
  const char* extension;
  CheckGroup TMainForm::*group;
  Control TMainForm::*edit;
  const char* binary;
  Action action;
  uint32_t bit;
  const char* notInstalled;
  const char* notValidPrefix;
  const char* notValidSuffix;
  const char* buildFailed;
};

const ToolOption kMapTool{".TVL",
                          &TMainForm::grpbxTrovella,
                          &TMainForm::edtDatabaseFile,
                          kMapBinaryFile,
                          Action::MapBuild,
                          kTrovellaError,
                          "Error: Trovella is not installed",
                          "Error: ",
                          " is not a valid Trovella Database file",
                          "Error: Unable to create Trovella binary"};
const ToolOption kLogicTool{".BLOGIC",
                            &TMainForm::grpbxBLogic,
                            &TMainForm::edtBLogicFile,
                            kLogicBinaryFile,
                            Action::LogicBuild,
                            kBLogicIdeError,
                            "Error: Brenvik Logic IDE is not installed",
                            "Error: ",
                            " is not a valid Brenvik Logic file",
                            "Error: Unable to create Brenvik Logic binary"};

// A map database or logic file named by f: built with an unknown version,
// which takes the instrument's own firmware.
bool BuildWithTool(TMainForm& form, const ToolOption& tool) {
  return tool.action == Action::MapBuild ? form.BuildProtocolMap(0.0f) : form.BuildLogicController(0.0f);
}

// A relative name is taken from the current folder as it is when asked.
fs::path OutputFilePath(const std::string& path) {
  return fs::path(path).is_absolute() ? fs::path(path) : CurrentFolder() / path;
}

// How long a hard stop waits for the run's thread to finish a console line.
constexpr std::chrono::seconds kHardStopConsoleWait{2};

// The output file: the log so far, an empty line and the summary for bits.
// False with the reason (also said on standard error) when it could not be
// written.
bool SaveLogWithSummary(const std::string& outputFile, std::vector<std::string> lines, uint32_t bits,
                        std::string& error) {
  lines.push_back("");
  lines.push_back(BatchSummaryLine(bits));
  if (SaveOutputFile(outputFile, lines, error)) return true;
  std::fprintf(stderr, "Error: Unable to write the output file %s: %s\n", outputFile.c_str(), error.c_str());
  return false;
}

}  // namespace

CommandLineOption ParseOption(const std::string& arg) {
  CommandLineOption opt;
  if (arg.size() >= 2) opt.letter = arg[1];
  if (arg.size() > 3) opt.value = arg.substr(3);
  return opt;
}

bool HasFileOption(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) {
    const char l = ParseOption(a).letter;
    return l == 'e' || l == 'v' || l == 'f';
  });
}

bool IsDottedIPv4(const std::string& text) {
  in_addr addr{};
  return inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

bool SaveOutputFile(const std::string& path, const std::vector<std::string>& lines,
                    std::string& error) {
  if (path.empty()) {
    error = "no file name given";
    return false;
  }
  std::string bytes;
  for (const auto& line : lines) {
    // A logged message box holds line breaks of its own.
    for (char c : line) {
      if (c == '\n') bytes += '\r';
      bytes += c;
    }
    bytes += "\r\n";
  }
  const fs::path file = OutputFilePath(path);
  return WriteFileAtomically(file, bytes, ModeKeptOrNew(file), error);
}

bool CanWriteOutputFile(const std::string& path, std::string& error) {
  if (path.empty()) {
    error = "no file name given";
    return false;
  }
  return CanWriteFileAtomically(OutputFilePath(path), error);
}

void TMainForm::EndBatchRunNow(const std::string& outputFile, uint32_t failedBit) {
  std::unique_lock lock(batchLog_, std::defer_lock);
  // The run's thread may be stuck writing to a console nobody reads.
  if (!lock.try_lock_for(kHardStopConsoleWait)) ::_exit(static_cast<int>(failedBit));
  if (batchEnding_) return;
  if (!cancelLinesLogged_)
    for (const char* line : kCancelLines) BatchLogLine(line);
  const uint32_t bits = FExitBits != 0 ? FExitBits : failedBit;
  std::string error;
  const uint32_t ended =
      FSaveOutput && !SaveLogWithSummary(outputFile, FOutputList, bits, error) ? bits | kResultsFileError : bits;
  WriteConsole("\n" + BatchSummaryLine(ended) + "\n");
  std::fflush(stdout);
  ::_exit(static_cast<int>(ended));
}

void TMainForm::WriteBatchEnd(RunVerdict& verdict) {
  {
    // The run writes its own end; a hard stop from now on leaves it be.
    const std::lock_guard lock(batchLog_);
    batchEnding_ = true;
  }
  // The file holds the summary, so it is written first; a file that could
  // not be written adds its own reason and bit, after the run's own lines.
  if (FSaveOutput) {
    FSaveOutput = false;
    std::string error;
    if (!SaveLogWithSummary(FOutputFileName, FOutputList, verdict.Bits(), error)) {
      verdict.Fail(kResultsFileError, ResultsFileReason(error));
      LogLine("Error: " + ResultsFileReason(error));
    }
  }
  LogLine("");
  LogLine(BatchSummaryLine(verdict.Bits()));
  std::fflush(stdout);
}

void BatchFormHost::ProcessMessages() {
  // A stop asks for a Cancel once: the run's cancel state then holds it.
  if (!form_ || form_->FCancelRequested || !BatchStopRequested()) return;
  form_->btnCancelClick();
}

void TMainForm::ProgressBarChange() {
  // Dots only on the console of a batch run, never in the output file.
  if (!FBatchMode || ProgressBar.position == 0) return;
  WriteConsoleText(ProgressBar.position == 100 ? "\n" : ".");
}

bool TMainForm::SelectModelByText(const std::string& text) {
  const auto& items = cbBrenvikType.items;
  const auto it = std::find(items.begin(), items.end(), text);
  if (it == items.end()) return false;
  cbBrenvikType.itemIndex = static_cast<int>(it - items.begin());
  cbBrenvikTypeChange(Sender::CommandLine);
  return true;
}

bool TMainForm::RunCommandLine(const std::vector<std::string>& args) {
  FBatchMode = true;
  RunVerdictScope job(*this, RunEnding::Batch);
  ReportUnreadableSettings();
  std::string& outputFile = FOutputFileName;
  FExitBits = 0;
  grpbxTrovella.checked = false;
  edtDatabaseFile.caption.clear();
  grpbxBLogic.checked = false;
  edtBLogicFile.caption.clear();

  // Pass 1: model, connection, credentials, flags. Bad values are reported
  // once the output file (which may come later) is known.
  std::vector<std::string> invalid;
  auto refuse = [&](const CommandLineOption& o) {
    invalid.push_back(std::string("Error: Invalid value for option ") + o.letter + ": " + o.value);
  };
  for (const auto& arg : args) {
    const CommandLineOption o = ParseOption(arg);
    long n = 0;
    switch (o.letter) {
      case 'm':
        if (!SelectModelByText(o.value)) refuse(o);
        break;
      case 'c':
        if (ParseWhole(o.value, 0, static_cast<long>(cbCOMPort.items.size()) - 1, n))
          cbCOMPort.itemIndex = static_cast<int>(n);
        else
          refuse(o);
        break;
      case 'i':
        if (IsDottedIPv4(o.value)) edtIPAddress.caption = o.value;
        else refuse(o);
        break;
      case 'u':
        edtUserName.caption = o.value;
        break;
      case 's':
        if (ParseWhole(o.value, 1, 65535, n)) edtFTPPort.caption = o.value;
        else refuse(o);
        break;
      case 'p':
        edtPassword.caption = o.value;
        break;
      case 'n':
        FNoWait = true;
        break;
      case 'o':
        outputFile = o.value;
        FSaveOutput = true;
        break;
      default:
        break;
    }
  }
  // An output file that cannot be written is known before anything runs,
  // not after the job, when its log would be lost.
  std::string outputError;
  if (FSaveOutput && !CanWriteOutputFile(outputFile, outputError)) {
    FSaveOutput = false;
    invalid.push_back("Error: Invalid value for option o: " + outputFile);
  }
  for (const auto& line : invalid) LogLine(line);

  // Pass 2: the model again and the file options; the first of e, v, f counts.
  Action action = Action::Begin;
  bool fileTaken = false;
  std::string takenFile;
  auto takeFile = [&](const std::string& path) {
    SetFlashFileText(path);
    FileOpenDialog.initialDir = FolderPart(path);
    takenFile = path;
    fileTaken = true;
  };
  auto optionalBuild = [&](const ToolOption& tool, const std::string& value) {
    if (action != Action::Begin) return;
    if (!(this->*tool.group).enabled) {
      LogLine(tool.notInstalled);
      SetErrorBit(tool.bit);
    } else if (UpperExtension(value) == tool.extension) {
      (this->*tool.group).checked = true;
      (this->*tool.edit).caption = value;
    } else {
      LogLine(std::string(tool.notValidPrefix) + value + tool.notValidSuffix);
    }
  };
  for (const auto& arg : args) {
    const CommandLineOption o = ParseOption(arg);
    switch (o.letter) {
      case 'm':
        // A model change loads that model's remembered file; the file the
        // command line named stays the one that is run.
        if (SelectModelByText(o.value) && fileTaken && action != Action::Nothing)
          SetFlashFileText(takenFile);
        break;
      case 'e':
        if (fileTaken) break;
        takeFile(o.value);
        FEraseOnly = true;
        break;
      case 'v':
        if (fileTaken) break;
        takeFile(o.value);
        action = Action::Verify;
        break;
      case 'f': {
        if (fileTaken) break;
        std::string value = o.value;
        for (const ToolOption* tool : {&kMapTool, &kLogicTool}) {
          if (UpperExtension(value) != tool->extension) continue;
          if ((this->*tool->group).enabled && !EnsureWorkFolder()) {
            // The build's output has nowhere to go; the error is logged.
            SetErrorBit(tool->bit);
            action = Action::Nothing;
          } else if ((this->*tool->group).enabled) {
            (this->*tool->group).checked = true;
            (this->*tool->edit).caption = value;
            value = FWorkFolder + tool->binary;
            action = tool->action;
          } else {
            LogLine(tool->notInstalled);
            SetErrorBit(tool->bit);
            action = Action::Nothing;
          }
        }
        if (action != Action::Nothing) takeFile(value);
        fileTaken = true;
        break;
      }
      case 'd':
        optionalBuild(kMapTool, o.value);
        break;
      case 'l':
        optionalBuild(kLogicTool, o.value);
        break;
      default:
        break;
    }
  }

  if (!fileTaken) {
    FBatchMode = false;
    LogLine("Error: No flash file included");
    return false;
  }

  const int model = ModelIndex();
  if (!invalid.empty()) {
    action = Action::Nothing;
    SetErrorBit(kFlashingError);
  } else if (FEraseOnly && !IsFtpModel(model)) {
    LogLine("Error: Option e erases only the image of an FTP model (8600, Dorvex Display); nothing was run");
    action = Action::Nothing;
    SetErrorBit(kFlashingError);
  } else if (action == Action::Verify && !IsSerialModel(model) && !IsFtpModel(model)) {
    LogLine("Error: The " + ModelDisplayName(model) + " has no verification; nothing was flashed");
    action = Action::Nothing;
    SetErrorBit(kVerificationError);
  }

  // From here a second stop ends the run at once, whatever it is waiting for.
  const uint32_t failedBit =
      action == Action::Verify && IsSerialModel(model) ? kVerificationError : kFlashingError;
  SetHardStop([this, outputFile, failedBit] { EndBatchRunNow(outputFile, failedBit); });
  struct Disarm {
    ~Disarm() { SetHardStop(nullptr); }
  } disarm;

  // A stop signal that came before the run cancels it before it starts.
  ProcessMessages();
  if (FCancelRequested && action != Action::Nothing) {
    action = Action::Nothing;
    SetErrorBit(kFlashingError);
  }

  const bool ran = action != Action::Nothing;
  switch (action) {
    case Action::Verify:
      btnVerifyClick(Sender::CommandLine);
      break;
    case Action::Begin:
      btnBeginClick(Sender::CommandLine);
      break;
    case Action::MapBuild:
    case Action::LogicBuild: {
      const ToolOption& tool = action == Action::MapBuild ? kMapTool : kLogicTool;
      if (BuildWithTool(*this, tool)) {
        btnBeginClick(Sender::CommandLine);
      } else {
        LogLine(tool.buildFailed);
        SetErrorBit(tool.bit);
      }
      break;
    }
    case Action::Nothing:
      break;
  }
  // A run that failed or was cancelled without a bit of its own still
  // fails the job.
  if (ran && job.verdict().Bits() == 0 && (job.verdict().NestedFailed() || FCancelRequested))
    job.verdict().Fail(failedBit, "the run did not succeed");
  job.End();
  return true;
}

}  // namespace tq
