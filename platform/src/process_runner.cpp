#include "tq/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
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

// Every descriptor above the standard three but those in keep (ascending).
void CloseAllBut(std::initializer_list<int> keep) {
  unsigned from = 3;
  bool ranges = true;
  for (const int k : keep) {
    const auto fd = static_cast<unsigned>(k);
    if (fd > from && ::syscall(SYS_close_range, from, fd - 1u, 0u) != 0) ranges = false;
    from = fd + 1u;
  }
  if (ranges && ::syscall(SYS_close_range, from, ~0u, 0u) == 0) return;
  for (int fd = 3; fd < 65536; ++fd)
    if (std::find(keep.begin(), keep.end(), fd) == keep.end()) ::close(fd);
}

bool WriteAll(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Whole or nothing: false at the end of the pipe.
bool ReadAll(int fd, void* data, size_t n) {
  auto* p = static_cast<char*>(data);
  while (n > 0) {
    const ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// The program's side: only calls that are safe between fork and exec.
[[noreturn]] void ExecChild(const char* file, char* const* argv, pid_t watch, int errorPipe) {
  // Its own process group, so a terminal's Ctrl+C reaches the program only
  // through the caller's Cancel; and it dies with its watch, however that
  // ends. A watch gone before the request took hold is checked.
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != watch) ::_exit(127);
  // The program starts as from a shell: no signal ignored or blocked.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(file, argv, environ);
  const int error = errno;
  (void)!::write(errorPipe, &error, sizeof error);
  ::_exit(127);
}

// Parses the decimal numbers of a text (blank separated) into pids; the
// count found, at most max.
size_t ParsePids(const char* text, size_t length, pid_t* pids, size_t max) {
  size_t count = 0;
  long value = -1;
  for (size_t i = 0; i <= length; ++i) {
    const char c = i < length ? text[i] : ' ';
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value * 10) + (c - '0');
    } else if (value >= 0) {
      if (count < max) pids[count++] = static_cast<pid_t>(value);
      value = -1;
    }
  }
  return count;
}

// SIGKILL to every child of this process: the kernel's list of them, or, where
// it keeps none, every process whose parent this is. False when there is none.
// Fork-safe: system calls and the stack only.
bool KillChildren(pid_t self) {
  char path[64] = "/proc/self/task/";
  char digits[16];
  int n = 0;
  for (long v = self; v > 0 && n < 15; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
  size_t at = std::strlen(path);
  while (n > 0) path[at++] = digits[--n];
  std::memcpy(path + at, "/children", 10);
  bool any = false;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char text[4096];
    pid_t pids[512];
    ssize_t got;
    size_t used = 0;
    while ((got = ::read(fd, text + used, sizeof text - used)) > 0) used += static_cast<size_t>(got);
    ::close(fd);
    const size_t count = ParsePids(text, used, pids, 512);
    for (size_t i = 0; i < count; ++i) any = ::kill(pids[i], SIGKILL) == 0 || any;
    return any;
  }
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return false;
  alignas(8) char entries[8192];
  long bytes;
  while ((bytes = ::syscall(SYS_getdents64, proc, entries, sizeof entries)) > 0) {
    for (long off = 0; off < bytes;) {
      const auto* reclen = reinterpret_cast<const unsigned short*>(entries + off + 16);
      const char* name = entries + off + 19;
      off += *reclen;
      pid_t pid = 0;
      if (ParsePids(name, std::strlen(name), &pid, 1) != 1 || pid == self) continue;
      char stat[64] = "/proc/";
      std::memcpy(stat + 6, name, std::min<size_t>(std::strlen(name), 40));
      std::memcpy(stat + 6 + std::min<size_t>(std::strlen(name), 40), "/stat", 6);
      const int sfd = ::open(stat, O_RDONLY | O_CLOEXEC);
      if (sfd < 0) continue;
      char text[512];
      const ssize_t len = ::read(sfd, text, sizeof text - 1);
      ::close(sfd);
      if (len <= 0) continue;
      // "pid (command) state ppid ...": the command may hold anything.
      const char* close = nullptr;
      for (ssize_t i = 0; i < len; ++i)
        if (text[i] == ')') close = text + i;
      if (!close || close + 4 >= text + len) continue;
      pid_t parent = 0;
      if (ParsePids(close + 4, static_cast<size_t>(text + len - (close + 4)), &parent, 1) == 1 && parent == self)
        any = ::kill(pid, SIGKILL) == 0 || any;
    }
  }
  ::close(proc);
  return any;
}

// The program's watch, the caller's child and the program's parent, in a
// session of its own so that a signal to the caller's group leaves it. It
// takes in every process that the program's line leaves without a parent
// (a child subreaper), so a helper that left the program's group or session
// comes back to it. When the program ends, or the lifeline does (the caller
// closed it, or ended, however), the program's group is killed and then
// every process it took in, until none is left; then the program's wait
// status goes to the caller. Fork-safe: system calls and the stack only.
[[noreturn]] void WatchProgram(const char* file, char* const* argv, int lifeline, int report, int errorPipe) {
  sigset_t all;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);
  ::setsid();
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
  }
  // Nothing of the caller's stays open here: its sockets and files close
  // when the caller closes them.
  int keep[3] = {lifeline, report, errorPipe};
  std::sort(keep, keep + 3);
  CloseAllBut({keep[0], keep[1], keep[2]});
  const pid_t self = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) ExecChild(file, argv, self, errorPipe);
  const int started[2] = {static_cast<int>(pid), pid < 0 ? errno : 0};
  ::close(errorPipe);
  (void)WriteAll(report, started, sizeof started);
  int status = 0;
  if (pid > 0) {
    ::setpgid(pid, pid);
    const int pidfd = PidFd(pid);
    pollfd waits[2] = {{lifeline, POLLIN, 0}, {pidfd, POLLIN, 0}};
    for (;;) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) == 0 && info.si_pid == pid)
        break;
      // Without a process descriptor the program's end is looked for now and then.
      const int n = ::poll(waits, pidfd >= 0 ? 2 : 1, pidfd >= 0 ? -1 : 50);
      if (n > 0 && waits[0].revents != 0) break;
    }
    // Unreaped until its group is gone: the group's number stays its own.
    // The program itself too, should it have joined another group.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (pidfd >= 0) ::close(pidfd);
  }
  for (;;) {
    const bool killed = KillChildren(self);
    int other = 0;
    const pid_t reaped = ::waitpid(-1, &other, killed ? 0 : WNOHANG);
    if (reaped < 0 && errno == ECHILD) break;
    if (!killed && reaped <= 0) {
      // Children that the list does not show yet: wait for one.
      if (::waitpid(-1, &other, 0) < 0 && errno == ECHILD) break;
    }
  }
  (void)WriteAll(report, &status, sizeof status);
  ::_exit(0);
}

// A started program: the watch that is its parent.
struct Started {
  pid_t watch = -1;
  int lifeline = -1;  // closing it ends the program and what it started
  int report = -1;    // the program's wait status arrives here
};

// Forks the watch, which executes the file; answers 0 once the program
// runs, else the errno of the failed start (nothing is left running then).
int Start(const std::string& file, char* const* argv, Started& started) {
  Pipe error, lifeline, report;
  if (!error.Open() || !lifeline.Open() || !report.Open()) {
    const int e = errno;
    error.Close();
    lifeline.Close();
    report.Close();
    return e;
  }
  const pid_t watch = ::fork();
  if (watch == 0) WatchProgram(file.c_str(), argv, lifeline.read, report.write, error.write);
  const int forkError = errno;
  ::close(lifeline.read);
  ::close(report.write);
  ::close(error.write);
  if (watch < 0) {
    ::close(lifeline.write);
    ::close(report.read);
    ::close(error.read);
    return forkError;
  }
  int e = 0;
  int startedPid[2] = {-1, 0};
  if (!ReadAll(report.read, startedPid, sizeof startedPid)) e = ECHILD;
  else if (startedPid[0] < 0) e = startedPid[1] != 0 ? startedPid[1] : ECHILD;
  // The pipe closes on a successful exec; an errno arrives when it failed.
  int execError = 0;
  if (e == 0 && ReadAll(error.read, &execError, sizeof execError)) e = execError != 0 ? execError : ECHILD;
  ::close(error.read);
  if (e != 0) {
    ::close(lifeline.write);
    ::close(report.read);
    int status = 0;
    Reap(watch, 0, status);
    return e;
  }
  started = {watch, lifeline.write, report.read};
  return 0;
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
  if (rc != 0) {
    outcome.error = ProcessError::StartFailed;
    outcome.startErrno = rc;
    return outcome;
  }

  // The report arrives once the program and all it started have ended.
  for (;;) {
    pollfd p{started.report, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(wait.wakeInterval.count()));
    if (n > 0) break;
    if (n < 0 && errno != EINTR) break;
    if (!outcome.terminated && wait.onWake && !wait.onWake()) {
      // Helpers the tool started must not go on writing into the working
      // folder after a cancel: the watch ends them all.
      ::close(started.lifeline);
      started.lifeline = -1;
      outcome.terminated = true;
    }
  }
  int status = 0;
  const bool reported = ReadAll(started.report, &status, sizeof status);
  ::close(started.report);
  if (started.lifeline >= 0) ::close(started.lifeline);
  int watchStatus = 0;
  const Reaped watch = Reap(started.watch, 0, watchStatus);
  if (!reported || watch != Reaped::Ended) {
    outcome.error = ProcessError::WaitFailed;
    outcome.exitCode = kTerminatedCode;
    return outcome;
  }
  outcome.exitCode = outcome.terminated ? kTerminatedCode : ExitCodeOf(status);
  return outcome;
}

}  // namespace tq
