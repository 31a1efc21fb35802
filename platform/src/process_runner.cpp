#include "tq/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace tq {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsExecutableFile(const std::string& path) {
  return IsRegularFile(path) && ::access(path.c_str(), X_OK) == 0;
}

// The unquoted program from position i: the longest blank-ended run of
// words that names an existing file by an absolute path, else the first
// word. Leaves i after the program.
std::string UnquotedProgram(const std::string& command, size_t& i) {
  const size_t n = command.size();
  std::vector<size_t> ends;
  for (size_t j = i; j < n; ++j)
    if (!IsBlank(command[j]) && (j + 1 == n || IsBlank(command[j + 1]))) ends.push_back(j + 1);
  if (ends.empty()) return {};
  for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
    const std::string candidate = command.substr(i, *it - i);
    if (candidate.front() == '/' && IsRegularFile(candidate)) {
      i = *it;
      return candidate;
    }
  }
  const size_t first = ends.front();
  std::string word = command.substr(i, first - i);
  i = first;
  return word;
}

int PidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// Sleeps up to the interval, waking early when the child ends (when the
// kernel offers a process descriptor).
void Sleep(int pidfd, std::chrono::milliseconds interval) {
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(interval.count()));
  } else {
    ::usleep(static_cast<useconds_t>(interval.count()) * 1000u);
  }
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return static_cast<signed char>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

enum class Reaped { Ended, Running, Failed };

Reaped Reap(pid_t pid, int flags, int& status) {
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, flags);
    if (r == pid) return Reaped::Ended;
    if (r == 0) return Reaped::Running;
    if (errno != EINTR) return Reaped::Failed;
  }
}

// Whether the program has ended, leaving it unreaped: while it waits to be
// reaped its number, and so its group's, cannot go to another process, so
// what is left of the group can still be ended by that number.
Reaped AwaitEnd(pid_t pid, int flags) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | flags) == 0)
      return info.si_pid == pid ? Reaped::Ended : Reaped::Running;
    if (errno != EINTR) return Reaped::Failed;
  }
}

std::string SearchPath() {
  const char* path = std::getenv("PATH");
  return path ? path : "/usr/local/bin:/usr/bin:/bin";
}

// Pipe ends closed by any exec, so only this process holds them.
struct Pipe {
  int read = -1;
  int write = -1;
  bool Open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  void Close() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
    read = write = -1;
  }
};

// Every descriptor but the standard three and `keep`.
void CloseAllBut(int keep) {
  const auto k = static_cast<unsigned>(keep);
  if ((k == 3 || ::syscall(SYS_close_range, 3u, k - 1u, 0u) == 0) &&
      ::syscall(SYS_close_range, k + 1u, ~0u, 0u) == 0)
    return;
  for (int fd = 3; fd < 65536; ++fd)
    if (fd != keep) ::close(fd);
}

// The child's side of Start: only calls that are safe between fork and exec.
[[noreturn]] void ExecChild(const char* file, char* const* argv, pid_t parent, int errorPipe, int go,
                            int goWrite) {
  // Its own process group, so a terminal's Ctrl+C reaches the program only
  // through the caller's Cancel; and it dies with the caller, even when the
  // caller is killed. A caller gone before the request took hold is checked.
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
  // The program starts as from a shell: no signal ignored or blocked.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const int in = ::open("/dev/null", O_RDONLY);
  const int out = ::open("/dev/null", O_WRONLY);
  if (in >= 0) ::dup2(in, 0);
  if (out >= 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
  }
  // Not before the group has its watch: a helper started earlier could
  // outlive the caller.
  ::close(goWrite);
  char byte = 0;
  ssize_t got;
  do got = ::read(go, &byte, 1);
  while (got < 0 && errno == EINTR);
  if (got != 1) ::_exit(127);
  ::execve(file, argv, environ);
  const int error = errno;
  (void)!::write(errorPipe, &error, sizeof error);
  ::_exit(127);
}

// The group's watch, a child of the caller outside the group: when the
// lifeline ends (the caller closed it once the program ended, or the caller
// itself ended, however) whatever is left of the group is killed.
[[noreturn]] void WatchGroup(int lifeline, pid_t group) {
  sigset_t all;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
  }
  // Nothing of the caller's stays open here: its sockets and files close
  // when the caller closes them.
  CloseAllBut(lifeline);
  char byte;
  ssize_t got;
  do got = ::read(lifeline, &byte, 1);
  while (got < 0 && errno == EINTR);
  ::kill(-group, SIGKILL);
  ::_exit(0);
}

// A started program: its process and the watch of its group.
struct Started {
  pid_t pid = -1;
  pid_t watch = -1;
  int lifeline = -1;  // closing it ends the group
};

void KillAndReap(pid_t pid) {
  int status = 0;
  ::kill(pid, SIGKILL);
  Reap(pid, 0, status);
}

// Forks and executes the file; answers 0 once the program runs, else the
// errno of the failed start (nothing is left running then).
int Start(const std::string& file, char* const* argv, Started& started) {
  Pipe error, go, lifeline;
  if (!error.Open() || !go.Open() || !lifeline.Open()) {
    const int e = errno;
    error.Close();
    go.Close();
    lifeline.Close();
    return e;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) ExecChild(file.c_str(), argv, parent, error.write, go.read, go.write);
  int e = errno;
  pid_t watch = -1;
  if (pid > 0) {
    // Set here too, so the group exists before the watch is told of it.
    ::setpgid(pid, pid);
    watch = ::fork();
    if (watch == 0) WatchGroup(lifeline.read, pid);
    e = errno;
  }
  ::close(go.read);
  ::close(error.write);
  ::close(lifeline.read);
  if (pid < 0 || watch < 0) {
    ::close(go.write);
    ::close(error.read);
    ::close(lifeline.write);
    if (pid > 0) KillAndReap(pid);
    return e;
  }
  const char byte = 1;
  (void)!::write(go.write, &byte, 1);
  ::close(go.write);
  // The pipe closes on a successful exec; an errno arrives when it failed.
  int execError = 0;
  ssize_t got;
  do got = ::read(error.read, &execError, sizeof execError);
  while (got < 0 && errno == EINTR);
  ::close(error.read);
  if (got == static_cast<ssize_t>(sizeof execError)) {
    int status = 0;
    AwaitEnd(pid, 0);
    ::close(lifeline.write);
    Reap(watch, 0, status);
    Reap(pid, 0, status);
    return execError != 0 ? execError : ECHILD;
  }
  started = {pid, watch, lifeline.write};
  return 0;
}

// After the program, before it is reaped: what it left of its group ends
// with it.
void EndGroup(const Started& started) {
  ::close(started.lifeline);
  int status = 0;
  Reap(started.watch, 0, status);
}

}  // namespace

std::optional<std::string> FindProgram(const std::string& program, const std::string& searchPath) {
  if (program.find('/') != std::string::npos) return program;
  if (program.empty()) return std::nullopt;
  size_t start = 0;
  while (start <= searchPath.size()) {
    size_t end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    const std::string folder = searchPath.substr(start, end - start);
    if (!folder.empty() && folder.front() == '/') {
      const std::string candidate = folder + (folder.back() == '/' ? "" : "/") + program;
      if (IsExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

ProgramCommand SplitProgramCommand(const std::string& command) {
  ProgramCommand out;
  size_t i = 0;
  const size_t n = command.size();
  while (i < n && IsBlank(command[i])) ++i;
  if (i < n && command[i] == '"') {
    for (++i; i < n; ++i) {
      if (command[i] != '"') {
        out.program += command[i];
      } else if (i + 1 < n && command[i + 1] == '"') {
        out.program += '"';
        ++i;
      } else {
        ++i;
        break;
      }
    }
  } else {
    out.program = UnquotedProgram(command, i);
  }
  while (i < n) {
    while (i < n && IsBlank(command[i])) ++i;
    std::string word;
    while (i < n && !IsBlank(command[i])) word += command[i++];
    if (!word.empty()) out.arguments.push_back(word);
  }
  return out;
}

std::string ProcessErrorText(ProcessError e) {
  switch (e) {
    case ProcessError::None:
      return "no error";
    case ProcessError::EmptyProgram:
      return "no program is named";
    case ProcessError::NotFound:
      return "no program of that name is on the search path";
    case ProcessError::StartFailed:
      return "the program could not be started";
    case ProcessError::WaitFailed:
      return "the program's end could not be awaited";
  }
  return "unknown error";
}

ProcessOutcome RunProgramAndWait(const ProgramCommand& command, const ProcessWait& wait) {
  ProcessOutcome outcome;
  if (command.program.empty()) {
    outcome.error = ProcessError::EmptyProgram;
    return outcome;
  }
  std::vector<std::string> words{command.program};
  words.insert(words.end(), command.arguments.begin(), command.arguments.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const auto file = FindProgram(command.program, SearchPath());
  if (!file) {
    outcome.error = ProcessError::NotFound;
    return outcome;
  }
  Started started;
  const int rc = Start(*file, argv.data(), started);
  const pid_t pid = started.pid;
  if (rc != 0) {
    outcome.error = ProcessError::StartFailed;
    outcome.startErrno = rc;
    return outcome;
  }

  const int pidfd = PidFd(pid);
  int status = 0;
  Reaped state = AwaitEnd(pid, WNOHANG);
  while (state == Reaped::Running) {
    Sleep(pidfd, wait.wakeInterval);
    state = AwaitEnd(pid, WNOHANG);
    if (state != Reaped::Running) break;
    if (wait.onWake && !wait.onWake()) {
      // The whole group: helpers the tool started must not go on writing
      // into the working folder after a cancel.
      if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
      state = AwaitEnd(pid, 0);
      outcome.terminated = true;
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  EndGroup(started);
  if (state == Reaped::Ended) state = Reap(pid, 0, status);
  if (state != Reaped::Ended) {
    outcome.error = ProcessError::WaitFailed;
    outcome.exitCode = kTerminatedCode;
    return outcome;
  }
  outcome.exitCode = outcome.terminated ? kTerminatedCode : ExitCodeOf(status);
  return outcome;
}

}  // namespace tq
