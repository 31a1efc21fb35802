// Time from starting a batch run to its first line on standard output (a
// USB flash onto the simulated adapter, settings unchanged since the run
// before), against the same for a minimal Qt program; medians of
// alternating runs. Prints the figures, the ratio and the goal; it never
// fails.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "program_runner.h"
#include "usb_fixture.h"

namespace {

using namespace tq::test;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 30;
constexpr double kGoalRatio = 2.0;

// Milliseconds from the start to the first whole line; nullopt without one.
std::optional<double> FirstLineMs(const std::filesystem::path& program, const std::vector<std::string>& args,
                                  const ProgramOptions& base) {
  ProgramOptions opts = base;
  std::optional<Clock::time_point> firstLine;
  opts.signalWhen = [&](const std::string& out) {
    if (!firstLine && out.find('\n') != std::string::npos) firstLine = Clock::now();
    return false;
  };
  const auto start = Clock::now();
  RunProgram(program, args, opts);
  if (!firstLine) return std::nullopt;
  return std::chrono::duration<double, std::milli>(*firstLine - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main() {
  InstallTree tree("startup-bench");
  tree.SetInstallation("USB", "AdapterLibrary", TQ_USB_ADAPTER_SIM);
  const auto first = WriteHexSet(tree, "B7200_X", 3, 4096);
  ProgramOptions opts;
  opts.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
  opts.env["TQ_USB_ADAPTER_SCENARIO"] = WriteScenario(tree, 64 * 1024).string();
  opts.timeout = std::chrono::seconds(30);
  const std::vector<std::string> args = {"-m:7200", "-f:" + first.string()};
  // The first run records the file in the settings; the measured ones
  // start with nothing to change.
  RunProgram(tree.Program(), args, opts);

  std::vector<double> torquelle, minimal;
  for (int i = 0; i < kRuns; ++i) {
    if (auto ms = FirstLineMs(tree.Program(), args, opts)) torquelle.push_back(*ms);
    if (auto ms = FirstLineMs(TQ_MINIMAL_QT_PROGRAM, {}, opts)) minimal.push_back(*ms);
  }
  const double t = Median(torquelle), m = Median(minimal);
  std::printf("start to first line, median of %d runs\n", kRuns);
  std::printf("  Torquelle batch USB flash: %.1f ms (%zu runs with a line)\n", t, torquelle.size());
  std::printf("  minimal Qt program:        %.1f ms\n", m);
  std::printf("  ratio %.2f (goal: at most %.1f)\n", m > 0 ? t / m : 0.0, kGoalRatio);
  return 0;
}
