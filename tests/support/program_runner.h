#pragma once
// Runs a program with an argument list (no shell), collects its standard
// output and error, and kills it when it overruns its time.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tq::test {

struct ProgramResult {
  int exitCode = -1;     // exit status, or -1 when killed or not started
  int killedBy = 0;      // the signal that ended it, 0 when it exited
  bool timedOut = false;
  std::string out;
  std::string err;
  std::chrono::milliseconds elapsed{0};        // from the start to the exit
  std::chrono::milliseconds signalledAt{-1};   // when the signal went out
  long peakMemoryKb = 0;  // the largest resident size, the forked copy of the caller included
  double cpuSeconds = 0;  // user and system time of the program (and its waited-for children)
  long contextSwitches = 0;  // voluntary and involuntary
};

struct ProgramOptions {
  std::chrono::milliseconds timeout{60000};
  std::map<std::string, std::string> env;   // added to or replacing the environment
  std::vector<std::string> unsetEnv;        // removed from the environment
  std::filesystem::path workingDir;         // empty: the current one
  // Above 0: no file the program writes grows past this many bytes (its
  // writes fail as on a full disk; SIGXFSZ is ignored).
  long fileSizeLimit = 0;
  int signalAfterMs = -1;                   // send `signal` after this long
  int signal = 0;
  // Send `signal` once this holds, asked with the standard output so far as
  // the program runs: the state the signal is meant to interrupt.
  std::function<bool(const std::string& out)> signalWhen;
  // Blocked in the program when it starts: one sent early waits for it.
  std::vector<int> blockedSignals;
  // Called with the process id while the program runs (every 50 ms at most
  // and on its output), to act on the state it has reached.
  std::function<void(pid_t)> whileRunning;
};

// Whether the process is gone, or a zombie nobody has reaped yet.
bool ProcessEnded(pid_t pid);
// Polls until the condition holds or the time is up; answers the condition.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit);

ProgramResult RunProgram(const std::filesystem::path& program,
                         const std::vector<std::string>& args,
                         const ProgramOptions& options = {});

// The program of that name in a folder of PATH; empty when none has it.
std::filesystem::path FindOnPath(const std::string& program);

// Runs the program under xvfb-run on a virtual screen ("1024x768x24"), its
// display number the first free one from firstDisplay on; nullopt when Xvfb
// is not installed. env is added to the program's environment.
std::optional<ProgramResult> RunOnVirtualDisplay(const std::filesystem::path& program, std::vector<std::string> args,
                                                 const std::string& screen, int firstDisplay,
                                                 std::chrono::milliseconds timeout,
                                                 const std::map<std::string, std::string>& env = {});

}  // namespace tq::test
