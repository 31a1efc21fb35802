/*
 * Runs the serial loader simulator as a forked Python child and exposes its port, the image it
 * received and its trace. The constructor starts the script with the image and trace paths inside
 * the folder, then reads the child's first stdout line as the port path. The destructor kills and
 * reaps any child not yet reaped. Wait polls for the child's end, Finish chooses between waiting
 * and stopping it, and the readers reread the files on each call.
 */
#include "loader_simulator.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "install_tree.h"

namespace tq::test {

LoaderSimulator::LoaderSimulator(const std::filesystem::path& folder,
                                 const std::vector<std::string>& options)
    : image_(folder / "received.bin"), trace_(folder / "loader-trace.txt") {
  std::vector<std::string> args = {TQ_SYSTEM_PYTHON,
                                   TQ_SOURCE_DIR "/simulators/serial_loader/serial_loader.py",
                                   "--image-out", image_.string(), "--trace", trace_.string()};
  args.insert(args.end(), options.begin(), options.end());
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // Reads one byte at a time up to the newline, so nothing past the port line is taken from the
  // pipe.
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') port_.push_back(c);
  ::close(out[0]);
  if (port_.empty()) throw std::runtime_error("the loader simulator gave no port");
}

LoaderSimulator::~LoaderSimulator() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

void LoaderSimulator::Wait(int timeoutMs) {
  if (pid_ <= 0) return;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    // On timeout pid_ stays set, so the destructor still kills and reaps the child.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void LoaderSimulator::Finish(int timeoutMs) {
  if (pid_ <= 0) return;
  if (TraceHas("opened")) {
    Wait(timeoutMs);
    return;
  }
  ::kill(pid_, SIGTERM);  // it traces its exit and ends
  Wait(timeoutMs);
}

std::string LoaderSimulator::ReceivedImage() const {
  std::error_code ec;
  return std::filesystem::exists(image_, ec) ? ReadFileBytes(image_) : std::string();
}

std::string LoaderSimulator::Trace() const {
  std::error_code ec;
  return std::filesystem::exists(trace_, ec) ? ReadFileBytes(trace_) : std::string();
}

int LoaderSimulator::TraceCount(const std::string& text) const {
  const std::string t = Trace();
  int n = 0;
  // Each search restarts one past the last hit, so overlapping matches count: "aa" in "aaa" gives
  // 2.
  for (auto p = t.find(text); p != std::string::npos; p = t.find(text, p + 1)) ++n;
  return n;
}

}  // namespace tq::test
