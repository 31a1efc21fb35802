// Time from starting a batch run to its first line on standard output (a
// USB flash onto the simulated adapter, settings unchanged since the run
// before), against the same for minimal Qt programs (Qt Core only, and
// linked with Qt Widgets as Torquelle is); medians of alternating runs.
// Prints the figures, the ratios and the goal; it never fails.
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

  std::vector<double> torquelle, core, widgets;
  for (int i = 0; i < kRuns; ++i) {
    if (auto ms = FirstLineMs(tree.Program(), args, opts)) torquelle.push_back(*ms);
    if (auto ms = FirstLineMs(TQ_MINIMAL_QT_CORE, {}, opts)) core.push_back(*ms);
    if (auto ms = FirstLineMs(TQ_MINIMAL_QT_WIDGETS, {}, opts)) widgets.push_back(*ms);
  }
  const double t = Median(torquelle), c = Median(core), w = Median(widgets);
  std::printf("start to first line, median of %d runs\n", kRuns);
  std::printf("  Torquelle batch USB flash:      %.1f ms (%zu runs with a line)\n", t, torquelle.size());
  std::printf("  minimal Qt Core program:        %.1f ms, ratio %.2f\n", c, c > 0 ? t / c : 0.0);
  std::printf("  minimal Qt Widgets program:     %.1f ms, ratio %.2f\n", w, w > 0 ? t / w : 0.0);
  std::printf("  goal: a ratio of at most %.1f\n", kGoalRatio);
  return 0;
}
