/*
 * RunProgram builds the argument list and environment, forks and execs the program without a
 * shell, and collects standard output and error through two pipes. It polls every 50 ms, and on
 * each turn may send the signal, call whileRunning or kill the program at its timeout. Finally,
 * wait4 reaps the child and gives its resource use. The other helpers poll /proc or conditions,
 * search PATH, or run a program under xvfb-run through RunProgram.
 */
#include "program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "tq/process_runner.h"

extern char** environ;

namespace tq::test {

ProgramResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const ProgramOptions& options) {
  ProgramResult result;
  int outPipe[2], errPipe[2];
  // With close-on-exec, the program keeps only the copies on descriptors 1 and 2; if a pipe cannot
  // be made, the default result is returned, with exitCode -1.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return result;

  std::vector<std::string> envStore;
  // Inherited entries whose key is in env or unsetEnv are dropped, and env is then appended, so a
  // replaced key such as PATH appears only once.
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    std::string key = kv.substr(0, kv.find('='));
    bool drop = options.env.count(key) > 0;
    for (const auto& u : options.unsetEnv) drop = drop || u == key;
    if (!drop) envStore.push_back(kv);
  }
  for (const auto& [k, v] : options.env) envStore.push_back(k + "=" + v);
  std::vector<char*> envp;
  // These pointers point into envStore and argStore, which stay alive until the exec.
  for (auto& s : envStore) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStore{program.string()};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argStore) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) return result;
  if (pid == 0) {
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    // Standard input comes from /dev/null, so a program that reads it gets end of file instead of
    // waiting.
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    // Only the soft limit is lowered. With SIGXFSZ ignored, a write past the limit fails instead
    // of killing the program.
    if (options.fileSizeLimit > 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{};
      ::getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = static_cast<rlim_t>(options.fileSizeLimit);
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
    }
    // Exit codes 125, 126 and 127 tell a failed limit, chdir or exec apart from the program's own
    // exits.
    if (!options.workingDir.empty() && ::chdir(options.workingDir.c_str()) != 0) ::_exit(126);
    sigset_t blocked;
    sigemptyset(&blocked);
    // The blocked mask survives execve, so a signal sent before the program unblocks it stays
    // pending.
    for (int sig : options.blockedSignals) sigaddset(&blocked, sig);
    ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);

  const auto start = std::chrono::steady_clock::now();
  bool signalled = false;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  // The loop ends when both pipes reach end of file or the timeout kills the program.
  while (open > 0) {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // The signal is sent at most once, either after signalAfterMs or when signalWhen accepts the
    // output so far; signalledAt records the elapsed time.
    if (!signalled && ((options.signalAfterMs >= 0 && elapsed.count() >= options.signalAfterMs) ||
                       (options.signalWhen && options.signalWhen(result.out)))) {
      ::kill(pid, options.signal);
      signalled = true;
      result.signalledAt = elapsed;
    }
    if (options.whileRunning) options.whileRunning(pid);
    if (elapsed >= options.timeout) {
      ::kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    // The 50 ms poll lets the timeout and signal checks run even when the program is silent; EINTR
    // just starts another turn.
    if (::poll(fds, 2, 50) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // A hang-up reads 0 bytes, which closes that stream and counts it as finished.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // Only streams left open by a timeout reach this close.
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  result.peakMemoryKb = usage.ru_maxrss;
  result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  result.contextSwitches = usage.ru_nvcsw + usage.ru_nivcsw;
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // The exit code is kept only for a normal exit within the time; when a signal ended the program,
  // its number goes to killedBy.
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.killedBy = WTERMSIG(status);
  return result;
}

// The state letter follows the last ')', because the command name in parentheses may itself
// contain ')' or spaces; a stat file that cannot be read means the process is gone.
bool ProcessEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const auto paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z';
}

// The condition is checked before the first sleep, so a condition that already holds returns at
// once.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::filesystem::path FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  // An unset PATH is searched as an empty one.
  return tq::FindProgram(program, path ? path : "").value_or("");
}

std::optional<ProgramResult> RunOnVirtualDisplay(const std::filesystem::path& program, std::vector<std::string> args,
                                                 const std::string& screen, int firstDisplay,
                                                 std::chrono::milliseconds timeout,
                                                 const std::map<std::string, std::string>& env) {
  const std::filesystem::path xvfbRun = FindOnPath("xvfb-run");
  // xvfb-run needs Xvfb too; without both, the program is not run and nullopt is answered.
  if (xvfbRun.empty() || FindOnPath("Xvfb").empty()) return std::nullopt;
  ProgramOptions options;
  options.timeout = timeout;
  // These variables are removed so that they cannot send the program to a display other than the
  // virtual one.
  options.unsetEnv = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"};
  options.env = env;
  // -a takes the first free display from the one -n gives, and -s passes the screen geometry on to
  // the X server.
  args.insert(args.begin(), {"-a", "-n", std::to_string(firstDisplay), "-s", "-screen 0 " + screen, program.string()});
  return RunProgram(xvfbRun, args, options);
}

}  // namespace tq::test
