#pragma once
// The loader simulator as a child process: its pseudo-terminal, the image it
// received and its trace.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tq::test {

class LoaderSimulator {
 public:
  // folder holds the received image and the trace.
  LoaderSimulator(const std::filesystem::path& folder, const std::vector<std::string>& options);
  ~LoaderSimulator();
  LoaderSimulator(const LoaderSimulator&) = delete;
  LoaderSimulator& operator=(const LoaderSimulator&) = delete;

  const std::string& PortPath() const { return port_; }
  // Waits for the simulator to end (it ends when the program closes the port).
  void Wait(int timeoutMs = 10000);
  // Waits for the end of a simulator the program opened; one it never opened
  // is stopped at once, as the run that could have opened it is over.
  void Finish(int timeoutMs = 10000);
  std::string ReceivedImage() const;
  std::string Trace() const;
  bool TraceHas(const std::string& text) const { return Trace().find(text) != std::string::npos; }
  int TraceCount(const std::string& text) const;

 private:
  std::filesystem::path image_, trace_;
  pid_t pid_ = -1;
  std::string port_;
};

}  // namespace tq::test
