// A whole serial flash of a full-size image (the 481's 790,528 bytes) over a
// line modelled by the loader simulator (115200 baud, 2 ms turnaround), side
// by side with lrzsz's sx -k (XMODEM-1K) on the same image and line:
//   - the time per frame and of the whole transfer, and each against the
//     stop-and-wait limit of the frames it sent;
//   - the CPU time and the context switches of each whole process, and, for
//     the program, of a Verify run of the same image (start-up and check).
// Transfer times come from the loader's trace, from the first data frame's
// ACK to the EOT's. The loader takes lrzsz's block number 0 after 255, which
// the instruments' loader refuses. The figures are printed with their goals;
// a shortfall is not a failure. An argument names another Torquelle
// executable to measure in place of this build's (an older build, for a
// before-and-after figure).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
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

constexpr int kBaud = 115200;
constexpr double kTurnaroundMs = 2.0;
constexpr int kModel481 = 3;
constexpr int kRounds = 3;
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

// What one sender cost: the process's CPU and context switches.
struct Cost {
  double cpuSeconds = 0;
  long contextSwitches = 0;
};

struct Run {
  Acks acks;
  Cost cost;
};

Acks ParseTrace(const std::string& trace) {
  Acks acks;
  std::istringstream in(trace);
  std::string line;
  bool header = false;  // the ACK that follows a header line is the header's
  while (std::getline(in, line)) {
    double t = 0;
    int n = 0;
    char word[16] = {};
    if (std::sscanf(line.c_str(), "%lf %15s", &t, word) == 2 && std::string(word) == "header") {
      header = true;
    } else if (std::sscanf(line.c_str(), "%lf ack n=%d", &t, &n) == 2) {
      if (!header) acks.frames.push_back(t);
      header = false;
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

void PrintRun(const char* who, const Run& r) {
  const auto iv = r.acks.Intervals();
  const double mean = std::accumulate(iv.begin(), iv.end(), 0.0) / static_cast<double>(iv.size());
  std::printf("%-12s %4zu frames  per frame median %.2f ms  mean %.2f ms  max %.1f ms  whole run %.3f s"
              "  to the limit %.4f\n",
              who, iv.size() + 1, 1000 * Median(iv), 1000 * mean, 1000 * *std::max_element(iv.begin(), iv.end()),
              r.acks.WholeRun(), r.acks.Limit() / r.acks.WholeRun());
  std::printf("%-12s CPU %.3f s  context switches %ld\n", "", r.cost.cpuSeconds, r.cost.contextSwitches);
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
    // The list's highest (19200): a pseudo-terminal runs at the rate the
    // loader models, whatever the port is set to.
    tree_.SetSetting("Default", "BaudRate", "5");
  }

  std::optional<Run> RunProgram(const std::string& image) {
    LoaderSimulator loader(tree_.Folder(), LoaderOptions());
    tree_.SetInstallation("Ports", "COM1", loader.PortPath());
    const auto path = tree_.WriteFile("BENCH.B81", image);
    const auto r = tq::test::RunProgram(tree_.Program(), {"-m:481", "-c:0", "-f:" + path.string()}, Options());
    loader.Wait(10000);
    if (r.exitCode != 0 || loader.ReceivedImage() != image) {
      std::printf("the program's run failed (exit %d):\n%s\n", r.exitCode, r.out.c_str());
      return std::nullopt;
    }
    return Run{ParseTrace(loader.Trace()), {r.cpuSeconds, r.contextSwitches}};
  }

  // Start-up and the image check alone: a Verify run never opens the port.
  std::optional<Cost> VerifyProgram(const std::string& image) {
    const auto path = tree_.WriteFile("BENCH.B81", image);
    const auto r = tq::test::RunProgram(tree_.Program(), {"-m:481", "-c:0", "-v:" + path.string()}, Options());
    if (r.exitCode != 0) return std::nullopt;
    return Cost{r.cpuSeconds, r.contextSwitches};
  }

  std::optional<Run> RunLrzsz(const std::string& image) {
    LoaderSimulator loader(tree_.Folder(), LoaderOptions(true));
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
    int status = 0;
    rusage usage{};
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < end) {
      ended = ::wait4(pid, &status, WNOHANG, &usage) == pid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ended) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
    }
    loader.Wait(10000);
    if (!ended || loader.ReceivedImage().substr(0, image.size()) != image) {
      std::printf("lrzsz's run failed (is lrzsz installed?)\n");
      return std::nullopt;
    }
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return Run{ParseTrace(loader.Trace()), {cpu, usage.ru_nvcsw + usage.ru_nivcsw}};
  }

 private:
  // The same line for both; lrzsz's numbering for lrzsz alone.
  std::vector<std::string> LoaderOptions(bool lrzszNumbering = false) const {
    std::vector<std::string> options = {"--baud", std::to_string(kBaud), "--turnaround-ms",
                                        std::to_string(kTurnaroundMs), "--timeout", "1200"};
    if (lrzszNumbering) options.push_back("--zero-after-255");
    return options;
  }
  ProgramOptions Options() const {
    ProgramOptions opts;
    opts.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    opts.timeout = std::chrono::minutes(20);
    opts.workingDir = tree_.Folder();
    return opts;
  }

  InstallTree tree_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string program = argc > 1 ? argv[1] : "";
  std::printf("line: %d baud, %.0f ms turnaround; a frame at the stop-and-wait limit takes %.2f ms\n",
              kBaud, kTurnaroundMs, 1000 * kFrameLimit);
  Bench bench("serial-bench", program);
  // All six segments: 772 blocks of 1024 bytes.
  const std::string image = MakeSerialImage(kModel481, 6, 9);
  // Rounds in turn, so both meet the same load; each figure is the run of
  // median CPU time.
  std::vector<Run> programRuns, lrzszRuns;
  for (int round = 0; round < kRounds; ++round) {
    const auto ours = bench.RunProgram(image);
    const auto theirs = bench.RunLrzsz(image);
    if (!ours || !theirs || !ours->acks.Complete() || !theirs->acks.Complete()) return 0;
    programRuns.push_back(*ours);
    lrzszRuns.push_back(*theirs);
  }
  const auto median = [](std::vector<Run> runs) {
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.cost.cpuSeconds < b.cost.cpuSeconds; });
    return runs[runs.size() / 2];
  };
  const std::optional<Run> ours = median(programRuns), theirs = median(lrzszRuns);
  const auto verify = bench.VerifyProgram(image);
  std::printf("full 481 image, %zu bytes; median of %d runs each\n", image.size(), kRounds);
  PrintRun("Torquelle", *ours);
  PrintRun("lrzsz sx -k", *theirs);
  if (verify)
    std::printf("%-12s of which start-up and the image check (a Verify run): CPU %.3f s, context switches %ld\n",
                "", verify->cpuSeconds, verify->contextSwitches);
  std::printf("per frame  Torquelle / lrzsz %.4f; whole run to the limit %.4f (goal 0.99)\n",
              Median(theirs->acks.Intervals()) / Median(ours->acks.Intervals()),
              ours->acks.Limit() / ours->acks.WholeRun());
  std::printf("CPU        Torquelle %.3f s / lrzsz %.3f s = %.2f (goal at most 2)\n", ours->cost.cpuSeconds,
              theirs->cost.cpuSeconds, ours->cost.cpuSeconds / theirs->cost.cpuSeconds);
  // A report, not a test: the run succeeds whatever the figures.
  return 0;
}
