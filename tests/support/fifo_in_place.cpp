#include "fifo_in_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace tq::test {

FifoInPlace::FifoInPlace(std::filesystem::path path, std::chrono::milliseconds patience)
    : path_(std::move(path)) {
  std::error_code ec;
  std::filesystem::remove(path_, ec);
  if (::mkfifo(path_.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + path_.string());
  watcher_ = std::thread([this, patience] {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (std::chrono::steady_clock::now() < until) continue;
      // Succeeds only while a reader has the FIFO open; its close then
      // gives that reader an end of file.
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      ::close(fd);
      ++released_;
    }
  });
}

FifoInPlace::~FifoInPlace() {
  stop_ = true;
  watcher_.join();
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

}  // namespace tq::test
