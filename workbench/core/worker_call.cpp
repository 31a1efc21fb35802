#include "worker_call.h"

namespace tq {

WorkerThread::~WorkerThread() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void WorkerThread::Post(std::function<void()> job) {
  {
    const std::lock_guard lock(mutex_);
    job_ = std::move(job);
  }
  // Started by the first call, so a run that makes none starts no thread.
  if (!thread_.joinable()) thread_ = std::thread([this] { Serve(); });
  wake_.notify_one();
}

void WorkerThread::Serve() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || job_; });
      if (!job_) return;
      job = std::move(job_);
      job_ = nullptr;
    }
    job();
  }
}

}  // namespace tq
