// A batch start (a USB flash onto the simulated adapter) with each settings
// file replaced by 1 GiB of junk (sparse after a line of text), against the
// same start with the files as they should be; medians of alternating runs.
// Prints the figures and the goal; it never fails.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "program_runner.h"
#include "usb_fixture.h"

namespace {

using namespace tq::test;
namespace fs = std::filesystem;

constexpr int kRuns = 5;
constexpr double kGoalMs = 1000.0;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Start {
  InstallTree tree;
  fs::path first;
  ProgramOptions opts;
  explicit Start(const std::string& name) : tree(name) {
    tree.SetInstallation("USB", "AdapterLibrary", TQ_USB_ADAPTER_SIM);
    first = WriteHexSet(tree, "B7200_X", 3, 4096);
    opts.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    opts.env["TQ_USB_ADAPTER_SCENARIO"] = WriteScenario(tree, 64 * 1024).string();
    opts.timeout = std::chrono::seconds(120);
  }
  // Milliseconds from the start to the exit.
  double Run() {
    const auto r = RunProgram(tree.Program(), {"-m:7200", "-f:" + first.string()}, opts);
    return r.timedOut ? 120000.0 : static_cast<double>(r.elapsed.count());
  }
};

void MakeJunk(const fs::path& file) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "[Default]\r\njunk=" << std::string(100, 'j') << "\r\n";
  fs::resize_file(file, std::uintmax_t{1} << 30);
}

}  // namespace

int main() {
  Start normal("large-settings-bench-normal");
  normal.Run();  // records the file: the measured starts change nothing
  const char* files[] = {"Torquelle.ini", "Status.ini", "Installation.ini", "Registry.ini"};
  std::vector<std::unique_ptr<Start>> junk;
  for (const char* file : files) {
    junk.push_back(std::make_unique<Start>(std::string("large-settings-bench-") + file));
    MakeJunk(junk.back()->tree.Folder() / file);
  }
  std::vector<double> normalMs;
  std::vector<std::vector<double>> junkMs(junk.size());
  for (int i = 0; i < kRuns; ++i) {
    normalMs.push_back(normal.Run());
    for (size_t j = 0; j < junk.size(); ++j) junkMs[j].push_back(junk[j]->Run());
  }
  const double n = Median(normalMs);
  std::printf("batch start to exit (USB flash), median of %d runs\n", kRuns);
  std::printf("  settings as they should be:          %.1f ms\n", n);
  for (size_t j = 0; j < junk.size(); ++j)
    std::printf("  %-17s of 1 GiB junk:      %.1f ms, %.2f x\n", files[j], Median(junkMs[j]),
                n > 0 ? Median(junkMs[j]) / n : 0.0);
  std::printf("  goal: each start with a junk file under %.0f ms\n", kGoalMs);
  return 0;
}
