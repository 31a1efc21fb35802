#pragma once
// One blocking call into an outside library, made on a worker thread while
// the window's thread keeps pumping its messages, so the window repaints,
// its clock runs and Cancel is taken during the call. The caller's sequence
// does not change: the result comes back on the caller's thread once the
// call has returned, and the next step starts only then. A batch run has no
// window to keep alive and makes the call on its own thread.
#include <chrono>
#include <future>
#include <type_traits>
#include <utility>

#include "frm_main.h"

namespace tq {

// How often the window's thread looks whether the call has returned.
inline constexpr std::chrono::milliseconds kWorkerCallPollStep{10};

// Marks a worker call under way: a Cancel taken meanwhile shows at once but
// its -99 is written at the first pump after the call, where the call's own
// status no longer replaces it.
class WorkerCallScope {
 public:
  explicit WorkerCallScope(TMainForm& form) : form_(form) { ++form_.workerCalls_; }
  ~WorkerCallScope() { --form_.workerCalls_; }
  WorkerCallScope(const WorkerCallScope&) = delete;
  WorkerCallScope& operator=(const WorkerCallScope&) = delete;

 private:
  TMainForm& form_;
};

// The call must not touch the form: it runs on another thread.
template <class Call>
std::invoke_result_t<Call&> CallOnWorker(TMainForm& form, Call call) {
  if (form.FBatchMode) return call();
  auto result = std::async(std::launch::async, std::move(call));
  {
    const WorkerCallScope scope(form);
    while (result.wait_for(kWorkerCallPollStep) != std::future_status::ready) form.ProcessMessages();
  }
  return result.get();
}

}  // namespace tq
