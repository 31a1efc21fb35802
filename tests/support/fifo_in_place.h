#pragma once
// A FIFO where a file is expected. Whoever opens it for reading without
// O_NONBLOCK waits for a writer; once its patience is up, this plays that
// writer for every reader it finds, so code that would hang there fails its
// test instead of hanging it.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace tq::test {

class FifoInPlace {
 public:
  FifoInPlace(std::filesystem::path path, std::chrono::milliseconds patience);
  ~FifoInPlace();
  FifoInPlace(const FifoInPlace&) = delete;
  FifoInPlace& operator=(const FifoInPlace&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // How many readers were found waiting and let go.
  int ReadersReleased() const { return released_; }

 private:
  std::filesystem::path path_;
  std::atomic<bool> stop_{false};
  std::atomic<int> released_{0};
  std::thread watcher_;
};

}  // namespace tq::test
