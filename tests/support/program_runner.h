#pragma once
// Runs a program with an argument list (no shell), collects its standard
// output and error, and kills it when it overruns its time.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tq::test {

struct ProgramResult {
  int exitCode = -1;     // exit status, or -1 when killed or not started
  bool timedOut = false;
  std::string out;
  std::string err;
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
};

ProgramResult RunProgram(const std::filesystem::path& program,
                         const std::vector<std::string>& args,
                         const ProgramOptions& options = {});

}  // namespace tq::test
