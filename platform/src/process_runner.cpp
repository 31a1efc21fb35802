#include "tq/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace tq {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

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

}  // namespace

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
    while (i < n && !IsBlank(command[i])) out.program += command[i++];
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

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so a terminal's Ctrl+C reaches the program only
  // through the caller's Cancel.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, command.program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    outcome.error = ProcessError::StartFailed;
    outcome.startErrno = rc;
    return outcome;
  }

  const int pidfd = PidFd(pid);
  int status = 0;
  Reaped state = Reap(pid, WNOHANG, status);
  while (state == Reaped::Running) {
    Sleep(pidfd, wait.wakeInterval);
    state = Reap(pid, WNOHANG, status);
    if (state != Reaped::Running) break;
    if (wait.onWake && !wait.onWake()) {
      // The whole group: helpers the tool started must not go on writing
      // into the working folder after a cancel.
      if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
      state = Reap(pid, 0, status);
      outcome.terminated = true;
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  if (state != Reaped::Ended) {
    outcome.error = ProcessError::WaitFailed;
    outcome.exitCode = kTerminatedCode;
    return outcome;
  }
  outcome.exitCode = outcome.terminated ? kTerminatedCode : ExitCodeOf(status);
  return outcome;
}

}  // namespace tq
