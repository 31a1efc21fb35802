#pragma once
// Command-line mode: one job run unattended, its log on standard output and
// its outcome in the exit code.
#include <string>
#include <vector>

#include "form_host.h"
#include "stop_signals.h"

namespace tq {
class TMainForm;

// One argument: the letter is its second character, the value runs from the
// fourth; the first and third characters are not examined.
struct CommandLineOption {
  char letter = '\0';  // '\0' for an argument of one character
  std::string value;
};
CommandLineOption ParseOption(const std::string& arg);

// Whether the arguments name a file (e, v or f): only then is this a batch
// run; otherwise the window opens.
bool HasFileOption(const std::vector<std::string>& args);

bool IsDottedIPv4(const std::string& text);

// Writes the collected log lines, each ended by CR LF, replacing the file
// through a temporary beside it. Returns false with a reason on failure.
bool SaveOutputFile(const std::string& path, const std::vector<std::string>& lines,
                    std::string& error);
// Whether SaveOutputFile could write there now, asked before the run.
bool CanWriteOutputFile(const std::string& path, std::string& error);

// The host of a batch run: no window, and its pump turns a stop signal into
// the Cancel button, once.
class BatchFormHost : public IFormHost {
 public:
  void Attach(TMainForm* form) { form_ = form; }
  void ProcessMessages() override;
  void MessageBox(const std::string&, MsgIcon) override {}

 private:
  TMainForm* form_ = nullptr;
};

}  // namespace tq
