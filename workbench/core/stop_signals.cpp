#include "stop_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <system_error>
#include <thread>

namespace tq {

namespace {

volatile std::sig_atomic_t g_stopRequested = 0;
volatile std::sig_atomic_t g_stopSignal = 0;
// Handlers may run on two threads at once: the count must be lock-free.
std::atomic<int> g_stops{0};
static_assert(std::atomic<int>::is_always_lock_free);
// The handler's only way out: one byte per signal to the watch thread.
int g_wakeFd = -1;
bool g_installed = false;
struct sigaction g_formerInt {};
struct sigaction g_formerTerm {};
sigset_t g_formerMask;

// Never destroyed: the watch thread may still use it while the process exits.
struct HardStop {
  std::mutex mutex;
  std::function<void()> stop;
};
HardStop& TheHardStop() {
  static auto* hardStop = new HardStop;
  return *hardStop;
}

extern "C" void OnStopSignal(int sig) {
  const int savedErrno = errno;
  g_stopSignal = sig;
  g_stopRequested = 1;
  g_stops.fetch_add(1);
  const char byte = 1;
  (void)!::write(g_wakeFd, &byte, 1);
  errno = savedErrno;
}

void WatchStops(int fd) {
  for (;;) {
    char byte = 0;
    const ssize_t n = ::read(fd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    if (g_stops.load() < 2) continue;
    HardStop& hardStop = TheHardStop();
    const std::lock_guard lock(hardStop.mutex);
    if (hardStop.stop) hardStop.stop();
  }
}

// The watch thread, started once; it lives as long as the process.
void StartWatch() {
  if (g_wakeFd >= 0) return;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  // A full pipe already holds a wake-up: the handler never blocks.
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  // The thread takes no stop signal itself, so it never runs the handler.
  sigset_t stops, former;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, &former);
  bool started = true;
  try {
    std::thread(WatchStops, fds[0]).detach();
  } catch (const std::system_error&) {
    // No hard stop then; the first stop still cancels.
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &former, nullptr);
  if (!started) {
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  g_wakeFd = fds[1];
}

}  // namespace

void InstallBatchStopHandlers() {
  StartWatch();
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGINT);
  sigaddset(&sa.sa_mask, SIGTERM);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, &g_formerInt);
  sigaction(SIGTERM, &sa, &g_formerTerm);
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_UNBLOCK, &stops, &g_formerMask);
  g_installed = true;
}

void RestoreStopSignals() {
  SetHardStop(nullptr);
  sigaction(SIGINT, &g_formerInt, nullptr);
  sigaction(SIGTERM, &g_formerTerm, nullptr);
  pthread_sigmask(SIG_SETMASK, &g_formerMask, nullptr);
  g_installed = false;
  if (g_stopRequested) std::raise(g_stopSignal);
}

bool BatchStopHandlersInstalled() { return g_installed; }
bool BatchStopRequested() { return g_stopRequested != 0; }

void ClearBatchStopRequest() {
  g_stopRequested = 0;
  g_stops.store(0);
}

void SetHardStop(std::function<void()> stop) {
  HardStop& hardStop = TheHardStop();
  const std::lock_guard lock(hardStop.mutex);
  hardStop.stop = std::move(stop);
}

}  // namespace tq
