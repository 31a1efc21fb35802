#pragma once
// Blocking calls into an outside library, made on one worker thread while
// the window's thread keeps pumping its messages, so the window repaints,
// its clock runs and Cancel is taken during a call. The caller's sequence
// does not change: the result comes back on the caller's thread once the
// call has returned, and the next step starts only then. Every call of one
// worker runs on the same thread, as a library that keeps state per thread
// (its last error, a handle) needs. A batch run has no window to keep alive
// and makes the calls on its own thread.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "run_context.h"

namespace tq {

// How often the window's thread looks whether the call has returned.
inline constexpr std::chrono::milliseconds kWorkerCallPollStep{10};

class WorkerThread {
 public:
  WorkerThread() = default;
  // Only ever reached with no call under way (Call returns once its call
  // has), so the thread is idle and ends at once. A call that never returns
  // holds its caller in Call, and the process may still exit around it.
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // The call must not touch the run's context: it runs on the worker's
  // thread.
  template <class Fn>
  std::invoke_result_t<Fn&> Call(RunContext& run, Fn fn) {
    if (run.BatchRun()) return fn();
    using Result = std::invoke_result_t<Fn&>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(fn));
    auto result = task->get_future();
    Post([task] { (*task)(); });
    // A Cancel taken meanwhile stays in the run's cancel state; the call's
    // own status never replaces it.
    while (result.wait_for(kWorkerCallPollStep) != std::future_status::ready) run.Pump();
    return result.get();
  }

 private:
  void Post(std::function<void()> job);
  void Serve();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::function<void()> job_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tq
