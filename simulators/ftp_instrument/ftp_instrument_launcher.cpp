/*
 * Runs the FTP instrument as a child Python process whose command-line flags come from the
 * options, reads the port it reports on its standard output, and kills it again on Stop or
 * destruction. After the constructor there is either a running child with a positive port, or,
 * when the pipe, the fork or the port report fails, no usable instrument with the port at 0. The
 * trace file the child writes under the root can be read back and scanned for command forms the
 * instrument's server would not take.
 */
#include "ftp_instrument_launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace tq::sim {
namespace fs = std::filesystem;

FtpInstrument::FtpInstrument(const fs::path& root, const FtpInstrumentOptions& o) : root_(root) {
  fs::create_directories(root_);
  std::vector<std::string> args = {TQ_FTP_INSTRUMENT_PYTHON, TQ_FTP_INSTRUMENT_SCRIPT,
                                    "--root", root_.string(),
                                    "--trace", TracePath().string(),
                                    "--user", o.user,
                                    "--password", o.password,
                                    "--firmware", o.firmware,
                                    "--model-code", o.modelCode,
                                    "--reset-seconds", std::to_string(o.resetSeconds)};
  if (o.oldCfgBit) args.push_back("--old-cfg-bit");
  if (!o.configVersion.empty()) {
    args.push_back("--config-version");
    args.push_back(o.configVersion);
  }
  // Each fault goes out under a flag chosen by its prefix, with the prefix cut off: "file=a.brf"
  // becomes --fault-file a.brf, "refuse=CWD config@3" becomes --refuse-nth CWD config@3, and
  // anything else is passed as --fault unchanged.
  for (const auto& f : o.faults) {
    const bool aimed = f.rfind(kFaultFilePrefix, 0) == 0;
    const bool once = f.rfind(kRefuseNthPrefix, 0) == 0;
    args.push_back(aimed ? "--fault-file" : once ? "--refuse-nth" : "--fault");
    args.push_back(aimed ? f.substr(std::string(kFaultFilePrefix).size())
                   : once ? f.substr(std::string(kRefuseNthPrefix).size())
                          : f);
  }
  std::vector<char*> argv;
  // execv wants mutable, null-terminated char pointers; these point into args, which must stay
  // alive until the exec call.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  // O_CLOEXEC keeps both pipe ends from leaking into the exec'd program; dup2 onto fd 1 clears the
  // flag for the child's stdout only.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  const std::string errLog = (root_ / "instrument.err").string();
  pid_ = ::fork();
  if (pid_ < 0) return;
  // In the child, stdout goes to the pipe, stderr to instrument.err under the root, and stdin
  // comes from /dev/null; exit status 127 means the script could not be started.
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    int err = ::open(errLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) ::dup2(err, 2);
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The first line is "PORT <n>".
  std::string line;
  // Reads until the first newline or for up to 20 seconds, polling in 100 ms steps so the deadline
  // is checked even while the child is silent; end of file or a read error ends the wait early.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[64];
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  // A line that does not start with "PORT " or names no positive number leaves the port at 0, and
  // the child is then stopped.
  if (line.rfind("PORT ", 0) == 0) port_ = std::atoi(line.c_str() + 5);
  if (port_ <= 0) Stop();
}

FtpInstrument::~FtpInstrument() { Stop(); }

void FtpInstrument::Stop() {
  // Sends SIGTERM and polls for the exit 50 times, 20 ms apart, about one second in all; a child
  // still alive then gets SIGKILL and is waited for, so no zombie is left behind.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      ::usleep(20000);
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  // Both fields are cleared in every case, so calling Stop again, or from the destructor, does
  // nothing more.
  pid_ = -1;
  port_ = 0;
}

// Reads the trace as it stands at the moment of the call; a missing file gives empty text.
std::string FtpInstrument::Trace() const {
  std::ifstream in(TracePath(), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> FtpInstrument::ForeignCommandForms(const std::string& trace) {
  static const char* const kNameCommands[] = {"DELE", "STOR", "RETR", "SIZE", "MDTM", "APPE", "NLST", "LIST"};
  std::vector<std::string> foreign;
  std::istringstream lines(trace);
  // Every "REFUSED " line is kept as it is; "CMD " lines are split into command and argument and
  // kept only when in a foreign form.
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("REFUSED ", 0) == 0) foreign.push_back(line);
    if (line.rfind("CMD ", 0) != 0) continue;
    const std::string command = line.substr(4, line.find(' ', 4) == std::string::npos ? std::string::npos
                                                                                        : line.find(' ', 4) - 4);
    // The argument is everything after the command and one space, e.g. "CMD STOR a b" gives
    // command STOR and argument "a b".
    const std::string arg = line.size() > 5 + command.size() ? line.substr(5 + command.size()) : "";
    bool bad = false;
    // CWD passes with "../" or a single name without a slash; an empty argument, "..", or any
    // other path with a slash is foreign, e.g. "CMD CWD a/b".
    if (command == "CWD") bad = arg != "../" && (arg.empty() || arg.find('/') != std::string::npos || arg == "..");
    // LIST passes only with exactly the pattern "*".
    if (command == "LIST" && arg != "*") bad = true;
    for (const char* name : kNameCommands)
      if (command == name && arg.find('/') != std::string::npos) bad = true;
    if (bad) foreign.push_back(line);
  }
  return foreign;
}

}  // namespace tq::sim
