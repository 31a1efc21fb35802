// Serial transfer time on a line modelled by the loader simulator (19200 baud,
// 2 ms turnaround), with the program folder on disk:
//   - the program and lrzsz's sx (XMODEM-1K) over the same pseudo-terminal
//     loader, on an image of 244 blocks (lrzsz numbers the block after 255
//     as 0, which the loader refuses), per frame and whole run;
//   - the program alone on a full 480 image against the stop-and-wait limit.
// Every time comes from the loader's trace, from the first data frame's ACK
// to the EOT's. The figures are printed with their goals; a shortfall is not
// a failure. An argument names another Torquelle executable to measure in
// place of this build's (an older build, for a before-and-after figure).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "install_tree.h"
#include "loader_simulator.h"
#include "program_runner.h"
#include "serial_images.h"

using namespace tq::test;

namespace {

constexpr int kBaud = 19200;
constexpr double kTurnaroundMs = 2.0;
constexpr int kModel480 = 2;
constexpr double kByteTime = 10.0 / kBaud;
// STX, number, complement, 1024 data, CRC; then the ACK and the turnaround.
constexpr double kFrameLimit = (1024 + 5 + 1) * kByteTime + kTurnaroundMs / 1000.0;
constexpr double kEotLimit = 2 * kByteTime + kTurnaroundMs / 1000.0;

// The ACK times of one transfer's data frames and of its EOT. Both senders
// are timed from the first data frame's ACK: what comes before it (the
// program's header block, lrzsz's start) is not the same work.
struct Acks {
  double eot = -1;
  std::vector<double> frames;

  bool Complete() const { return frames.size() >= 2 && eot > frames.back(); }
  std::vector<double> Intervals() const {
    std::vector<double> out;
    for (std::size_t i = 1; i < frames.size(); ++i) out.push_back(frames[i] - frames[i - 1]);
    return out;
  }
  double WholeRun() const { return eot - frames.front(); }
  // The same frames and EOT at the stop-and-wait limit.
  double Limit() const { return static_cast<double>(frames.size() - 1) * kFrameLimit + kEotLimit; }
};

Acks ParseTrace(const std::string& trace) {
  Acks acks;
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    double t = 0;
    int n = 0;
    char word[16] = {};
    if (std::sscanf(line.c_str(), "%lf ack n=%d", &t, &n) == 2) {
      if (n != 0) acks.frames.push_back(t);  // 0 is a header block
    } else if (std::sscanf(line.c_str(), "%lf ack %15s", &t, word) == 2 && std::string(word) == "eot") {
      acks.eot = t;
    }
  }
  return acks;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void PrintRun(const char* who, const Acks& a) {
  const auto iv = a.Intervals();
  const double mean = std::accumulate(iv.begin(), iv.end(), 0.0) / static_cast<double>(iv.size());
  std::printf("%-34s %4zu frames  per frame median %.2f ms  mean %.2f ms  max %.1f ms  whole run %.3f s\n",
              who, iv.size(), 1000 * Median(iv), 1000 * mean, 1000 * *std::max_element(iv.begin(), iv.end()),
              a.WholeRun());
}

class Bench {
 public:
  Bench(const std::string& name, const std::string& program) : tree_(name) {
    // A copy of its own, not a link to the build: a rebuild during the run
    // changes nothing measured.
    const std::filesystem::path own = tree_.Folder() / "Torquelle.measured";
    std::filesystem::copy_file(program.empty() ? tree_.Program().string() : program, own);
    std::filesystem::rename(own, tree_.Program());
    tree_.SetInstallation("Serial", "WakeAnswerWaitMs", "20");
    tree_.SetInstallation("Serial", "PortSwitchWaitMs", "20");
    tree_.SetSetting("Default", "BaudRate", "5");  // 19200
  }

  std::optional<Acks> RunProgram(const std::string& image) {
    LoaderSimulator loader(tree_.Folder(), LoaderOptions());
    tree_.SetInstallation("Ports", "COM1", loader.PortPath());
    const auto path = tree_.WriteFile("BENCH.B80", image);
    ProgramOptions opts;
    opts.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    opts.timeout = std::chrono::minutes(20);
    opts.workingDir = tree_.Folder();
    const auto r = tq::test::RunProgram(tree_.Program(), {"-m:480", "-c:0", "-f:" + path.string()}, opts);
    loader.Wait(10000);
    if (r.exitCode != 0 || loader.ReceivedImage() != image) {
      std::printf("the program's run failed (exit %d):\n%s\n", r.exitCode, r.out.c_str());
      return std::nullopt;
    }
    return ParseTrace(loader.Trace());
  }

  std::optional<Acks> RunLrzsz(const std::string& image) {
    LoaderSimulator loader(tree_.Folder(), LoaderOptions());
    const auto path = tree_.WriteFile("payload.bin", image);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(loader.PortPath().c_str(), O_RDWR | O_NOCTTY);
      const int null = ::open("/dev/null", O_WRONLY);
      if (fd < 0 || null < 0) ::_exit(126);
      ::dup2(fd, 0);
      ::dup2(fd, 1);
      ::dup2(null, 2);
      ::execl("/usr/bin/sx", "sx", "-k", "-q", path.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!loader.TraceHas(" ack eot") && std::chrono::steady_clock::now() < end) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    loader.Wait(10000);
    if (loader.ReceivedImage().substr(0, image.size()) != image) {
      std::printf("lrzsz's run failed (is lrzsz installed?)\n");
      return std::nullopt;
    }
    return ParseTrace(loader.Trace());
  }

 private:
  std::vector<std::string> LoaderOptions() const {
    return {"--baud", std::to_string(kBaud), "--turnaround-ms", std::to_string(kTurnaroundMs),
            "--timeout", "1200"};
  }

  InstallTree tree_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string program = argc > 1 ? argv[1] : "";
  std::printf("line: %d baud, %.0f ms turnaround; a frame at the stop-and-wait limit takes %.2f ms\n",
              kBaud, kTurnaroundMs, 1000 * kFrameLimit);
  // Both trees first: a rebuild during the run does not change what is measured.
  Bench side("serial-bench-side", program), full("serial-bench-full", program);

  // Two segments of a 480 image: 244 blocks, all of 1024 bytes.
  const std::string small = MakeSerialImage(kModel480, 2, 7);
  const auto ours = side.RunProgram(small);
  const auto theirs = side.RunLrzsz(small);
  if (ours && theirs && ours->Complete() && theirs->Complete()) {
    PrintRun("Torquelle", *ours);
    PrintRun("lrzsz sx -k", *theirs);
    std::printf("per frame  Torquelle / lrzsz %.4f (goal 0.99)\n",
                Median(theirs->Intervals()) / Median(ours->Intervals()));
    std::printf("whole run  Torquelle / lrzsz %.4f; to the limit: Torquelle %.4f, lrzsz %.4f\n",
                theirs->WholeRun() / ours->WholeRun(), ours->Limit() / ours->WholeRun(),
                theirs->Limit() / theirs->WholeRun());
  }

  const std::string image = MakeSerialImage(kModel480, 6, 9);
  if (const auto run = full.RunProgram(image); run && run->Complete()) {
    PrintRun("Torquelle, full 480 image", *run);
    std::printf("full 480 image: ratio to the stop-and-wait limit %.4f (goal 0.99)\n",
                run->Limit() / run->WholeRun());
  }
  // A report, not a test: the run succeeds whatever the figures.
  return 0;
}
