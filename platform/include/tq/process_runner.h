#pragma once
// Starts another program with an argument list (never through a shell),
// without a window and with its standard streams on /dev/null, and waits
// for it while the caller keeps its own window alive. The program runs in a
// process group of its own under a small watch process that takes in every
// helper the program leaves behind, whatever group or session the helper
// moved to. The group and every such helper are killed when the program
// ends, on a terminating wake and when the caller ends, however it ends.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tq {

// A desktop open command ("program" args...) split into the program and its
// leading arguments without a shell: a program path in double quotes (a
// doubled quote inside stands for one); unquoted, the longest run of words
// that names an existing file by an absolute path (as the desktop reads
// "/opt/My Tools/tool -x"), else the first word; then the rest split at
// blanks. Nothing is expanded.
struct ProgramCommand {
  std::string program;
  std::vector<std::string> arguments;
};
ProgramCommand SplitProgramCommand(const std::string& command);

// The file a program name stands for: a name with a folder as it is; a bare
// name from the absolute folders of the search path (never the current
// folder), the first executable file of that name. Nothing when none holds it.
std::optional<std::string> FindProgram(const std::string& program, const std::string& searchPath);

enum class ProcessError { None, EmptyProgram, NotFound, StartFailed, WaitFailed };
std::string ProcessErrorText(ProcessError e);

struct ProcessOutcome {
  ProcessError error = ProcessError::None;
  int startErrno = 0;
  // The program's exit status read as a signed byte (exit(-13) gives -13);
  // 128 + the signal when a signal ended it; kTerminatedCode when the wait
  // ended it on the caller's request.
  int exitCode = 0;
  bool terminated = false;
  bool started() const { return error == ProcessError::None; }
};

inline constexpr int kTerminatedCode = 1;

struct ProcessWait {
  // Called on each wake-up while the program runs; answering false
  // terminates the program.
  std::function<bool()> onWake;
  std::chrono::milliseconds wakeInterval{100};
};

ProcessOutcome RunProgramAndWait(const ProgramCommand& command, const ProcessWait& wait);

}  // namespace tq
