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
  if (hardStopCleanup_) hardStopCleanup_([this](const std::string& line) { BatchLogLine(line); });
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

namespace {

// A batch job as its options give it: what runs, on which file, and what
// was wrong with the options.
struct BatchJob {
  Action action = Action::Begin;
  bool fileTaken = false;
  std::string takenFile;
  // "Error: Invalid value for option ..." lines: nothing runs then.
  std::vector<std::string> invalid;
  // The bit a run that failed without one of its own sets.
  uint32_t failedBit = kFlashingError;
};

void RefuseValue(BatchJob& job, const CommandLineOption& o) {
  job.invalid.push_back(std::string("Error: Invalid value for option ") + o.letter + ": " + o.value);
}

// Pass 1, one option: model, connection, credentials, flags; the last of
// each wins.
void TakeSetting(TMainForm& form, BatchJob& job, const CommandLineOption& o) {
  long n = 0;
  switch (o.letter) {
    case 'm':
      if (!form.SelectModelByText(o.value)) RefuseValue(job, o);
      break;
    case 'c':
      if (ParseWhole(o.value, 0, static_cast<long>(form.cbCOMPort.items.size()) - 1, n))
        form.cbCOMPort.itemIndex = static_cast<int>(n);
      else
        RefuseValue(job, o);
      break;
    case 'i':
      if (IsDottedIPv4(o.value)) form.edtIPAddress.caption = o.value;
      else RefuseValue(job, o);
      break;
    case 'u':
      form.edtUserName.caption = o.value;
      break;
    case 's':
      if (ParseWhole(o.value, 1, 65535, n)) form.edtFTPPort.caption = o.value;
      else RefuseValue(job, o);
      break;
    case 'p':
      form.edtPassword.caption = o.value;
      break;
    case 'n':
      form.FNoWait = true;
      break;
    case 'o':
      form.FOutputFileName = o.value;
      form.FSaveOutput = true;
      break;
    default:
      break;
  }
}

void TakeFile(TMainForm& form, BatchJob& job, const std::string& path) {
  form.SetFlashFileText(path);
  form.FileOpenDialog.initialDir = FolderPart(path);
  job.takenFile = path;
  job.fileTaken = true;
}

// f: a map database or logic file is built first, into the working folder.
void TakeFlashOption(TMainForm& form, BatchJob& job, std::string value) {
  for (const ToolOption* tool : {&kMapTool, &kLogicTool}) {
    if (UpperExtension(value) != tool->extension) continue;
    const bool installed = (form.*tool->group).enabled;
    if (installed && !form.EnsureWorkFolder()) {
      // The build's output has nowhere to go; the error is logged.
      form.SetErrorBit(tool->bit);
      job.action = Action::Nothing;
    } else if (installed) {
      (form.*tool->group).checked = true;
      (form.*tool->edit).caption = value;
      value = form.FWorkFolder + tool->binary;
      job.action = tool->action;
    } else {
      form.LogLine(tool->notInstalled);
      form.SetErrorBit(tool->bit, tool->notInstalled);
      job.action = Action::Nothing;
    }
  }
  if (job.action != Action::Nothing) TakeFile(form, job, value);
  job.fileTaken = true;
}

// d and l: a build to go with a plain flash.
void TakeBuildOption(TMainForm& form, const BatchJob& job, const ToolOption& tool, const std::string& value) {
  if (job.action != Action::Begin) return;
  if (!(form.*tool.group).enabled) {
    form.LogLine(tool.notInstalled);
    form.SetErrorBit(tool.bit, tool.notInstalled);
  } else if (UpperExtension(value) == tool.extension) {
    (form.*tool.group).checked = true;
    (form.*tool.edit).caption = value;
  } else {
    form.LogLine(std::string(tool.notValidPrefix) + value + tool.notValidSuffix);
  }
}

// Pass 2, one option: the model again and the file options; the first of
// e, v and f counts.
void TakeJobOption(TMainForm& form, BatchJob& job, const CommandLineOption& o) {
  switch (o.letter) {
    case 'm':
      // A model change loads that model's remembered file; the file the
      // command line named stays the one that is run.
      if (form.SelectModelByText(o.value) && job.fileTaken && job.action != Action::Nothing)
        form.SetFlashFileText(job.takenFile);
      break;
    case 'e':
      if (job.fileTaken) break;
      TakeFile(form, job, o.value);
      form.FEraseOnly = true;
      break;
    case 'v':
      if (job.fileTaken) break;
      TakeFile(form, job, o.value);
      job.action = Action::Verify;
      break;
    case 'f':
      if (!job.fileTaken) TakeFlashOption(form, job, o.value);
      break;
    case 'd':
      TakeBuildOption(form, job, kMapTool, o.value);
      break;
    case 'l':
      TakeBuildOption(form, job, kLogicTool, o.value);
      break;
    default:
      break;
  }
}

// The options, in their two passes. Bad values of the first are reported
// once the output file (which may come later) is known.
BatchJob ReadBatchOptions(TMainForm& form, const std::vector<std::string>& args) {
  BatchJob job;
  for (const auto& arg : args) TakeSetting(form, job, ParseOption(arg));
  // An output file that cannot be written is known before anything runs,
  // not after the job, when its log would be lost.
  std::string outputError;
  if (form.FSaveOutput && !CanWriteOutputFile(form.FOutputFileName, outputError)) {
    form.FSaveOutput = false;
    job.invalid.push_back("Error: Invalid value for option o: " + form.FOutputFileName);
  }
  for (const auto& line : job.invalid) form.LogLine(line);
  for (const auto& arg : args) TakeJobOption(form, job, ParseOption(arg));
  return job;
}

// What the options ask cannot be done: nothing runs, with the reason.
void CheckBatchJob(TMainForm& form, BatchJob& job) {
  const int model = form.ModelIndex();
  const auto refuse = [&](uint32_t bit, const std::string& line) {
    if (!line.empty()) form.LogLine(line);
    job.action = Action::Nothing;
    form.SetErrorBit(bit, line);
  };
  if (!job.invalid.empty())
    refuse(kFlashingError, "");
  else if (form.FEraseOnly && !IsFtpModel(model))
    refuse(kFlashingError,
           "Error: Option e erases only the image of an FTP model (8600, Dorvex Display); nothing was run");
  else if (job.action == Action::Verify && !IsSerialModel(model) && !IsFtpModel(model))
    refuse(kVerificationError, "Error: The " + ModelDisplayName(model) + " has no verification; nothing was flashed");
  if (job.action == Action::Verify && IsSerialModel(model)) job.failedBit = kVerificationError;
}

// The job itself; false when nothing ran.
bool RunBatchJob(TMainForm& form, BatchJob& job) {
  // A stop signal that came before the run cancels it before it starts.
  form.ProcessMessages();
  if (form.FCancelRequested && job.action != Action::Nothing) {
    job.action = Action::Nothing;
    form.SetErrorBit(kFlashingError, "cancelled before the run");
  }
  switch (job.action) {
    case Action::Verify:
      form.btnVerifyClick(Sender::CommandLine);
      return true;
    case Action::Begin:
      form.btnBeginClick(Sender::CommandLine);
      return true;
    case Action::MapBuild:
    case Action::LogicBuild: {
      const ToolOption& tool = job.action == Action::MapBuild ? kMapTool : kLogicTool;
      if (BuildWithTool(form, tool)) {
        form.btnBeginClick(Sender::CommandLine);
      } else {
        form.LogLine(tool.buildFailed);
        form.SetErrorBit(tool.bit, tool.buildFailed);
      }
      return true;
    }
    case Action::Nothing:
      return false;
  }
  return false;
}

}  // namespace

bool TMainForm::RunCommandLine(const std::vector<std::string>& args) {
  FBatchMode = true;
  RunVerdictScope ended(*this, RunEnding::Batch);
  ReportUnreadableSettings();
  FExitBits = 0;
  grpbxTrovella.checked = false;
  edtDatabaseFile.caption.clear();
  grpbxBLogic.checked = false;
  edtBLogicFile.caption.clear();

  BatchJob job = ReadBatchOptions(*this, args);
  if (!job.fileTaken) {
    FBatchMode = false;
    LogLine("Error: No flash file included");
    return false;
  }
  CheckBatchJob(*this, job);

  // From here a second stop ends the run at once, whatever it is waiting for.
  SetHardStop([this, outputFile = FOutputFileName, failedBit = job.failedBit] {
    EndBatchRunNow(outputFile, failedBit);
  });
  struct Disarm {
    ~Disarm() { SetHardStop(nullptr); }
  } disarm;
  const bool ran = RunBatchJob(*this, job);

  // A run that failed or was cancelled without a bit of its own still
  // fails the job.
  RunVerdict& verdict = ended.verdict();
  if (ran && verdict.Bits() == 0 && (verdict.NestedFailed() || FCancelRequested))
    verdict.Fail(job.failedBit, "the run did not succeed");
  ended.End();
  return true;
}

}  // namespace tq
