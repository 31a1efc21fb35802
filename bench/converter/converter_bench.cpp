// Median wall and CPU time of a 3.000 -> 3.005 conversion through the
// library's export, against a plain read + CRC-32 + write of the same file
// done the way the converter writes (temporary file, fsync, rename), in
// alternating runs of the same process. Prints the figures, the ratios and
// the goals; it never fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "b8x00_registers.h"
#include "tq/dynamic_library.h"

namespace {

namespace fs = std::filesystem;

// Runs per side; each run alternates a conversion with a baseline copy, so both meet the same
// load.
constexpr int kRuns = 60;
// The printed verdict checks two goals: a median conversion wall time of at most 10 ms, and at
// most 10 times the baseline's wall time.
constexpr double kGoalMs = 10.0;
constexpr double kGoalRatio = 10.0;

double WallNow() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
double CpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  // Process CPU time in milliseconds: 1 s plus 500000000 ns gives 1500.
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Times {
  std::vector<double> wall, cpu;
  double Median(std::vector<double> v) const {
    std::sort(v.begin(), v.end());
    // Takes the upper median for an even count: of 60 sorted runs, index 30 (the 31st) is used.
    return v.empty() ? 0.0 : v[v.size() / 2];
  }
};

template <class F>
void Measure(Times& t, F&& work) {
  const double w0 = WallNow(), c0 = CpuNow();
  work();
  t.cpu.push_back(CpuNow() - c0);
  t.wall.push_back(WallNow() - w0);
}

bool ReadCrcWrite(const fs::path& from, const fs::path& to) {
  std::ifstream in(from, std::ios::binary);
  // Reads the whole file. The CRC is stored in a volatile, so the computation is kept even though
  // its result is unused.
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  volatile uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  (void)crc;
  const std::string temporary = to.string() + ".tmp";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && fsync(fd) == 0;
  close(fd);
  // The rename happens only after a full write and a successful fsync. A failed write leaves the
  // temporary file behind and returns false.
  return ok && std::rename(temporary.c_str(), to.c_str()) == 0;
}

}  // namespace

int main() {
  const fs::path folder = TQ_BENCH_FOLDER;
  fs::create_directories(folder);
  // A missing module or export ends the run with a message and exit code 0, so the benchmark never
  // fails.
  auto module = tq::platform::LoadModule(fs::path(TQ_BIN_DIR) / "Registers" / "B8x00_FR3005.so");
  auto convert = module == nullptr
                     ? nullptr
                     : reinterpret_cast<tq::regs::ConvertFn>(tq::platform::FindExport(module, "ConvertToB8600FM3005"));
  if (convert == nullptr) {
    std::printf("converter_bench: B8x00_FR3005 not found\n");
    return 0;
  }
  const fs::path source = TQ_BENCH_SAMPLE, converted = folder / "converted.BRF", copied = folder / "copied.BDF";
  char error[tq::regs::kConversionErrorTextSize] = {};
  // The first conversion of a process also builds the tables' indexes.
  const double first0 = WallNow();
  // This run is timed apart from the loop, so the medians leave out its one-off work. A result
  // other than 1 counts as a failure and ends the run.
  if (convert(source.c_str(), converted.c_str(), "3.005", error) != 1) {
    std::printf("converter_bench: conversion failed: %s\n", error);
    return 0;
  }
  const double firstWall = WallNow() - first0;
  Times conversion, baseline;
  for (int i = 0; i < kRuns; ++i) {
    Measure(conversion, [&] { convert(source.c_str(), converted.c_str(), "3.005", error); });
    Measure(baseline, [&] { ReadCrcWrite(source, copied); });
  }
  const double convWall = conversion.Median(conversion.wall), convCpu = conversion.Median(conversion.cpu);
  const double baseWall = baseline.Median(baseline.wall), baseCpu = baseline.Median(baseline.cpu);
  std::printf("3.000 -> 3.005 conversion: median %.2f ms wall, %.2f ms CPU (goal <= %.0f ms)\n", convWall, convCpu,
              kGoalMs);
  std::printf("first conversion of the process: %.2f ms wall\n", firstWall);
  std::printf("read + CRC-32 + write:     median %.2f ms wall, %.2f ms CPU\n", baseWall, baseCpu);
  std::printf("ratio: %.1fx wall, %.1fx CPU (goal <= %.0fx)\n", convWall / baseWall, convCpu / baseCpu, kGoalRatio);
  // Both goals must hold: 12 ms against a 2 ms baseline meets the ratio goal (6) but misses the
  // time goal, so it prints "goals NOT met".
  std::printf("%s\n", convWall <= kGoalMs && convWall / baseWall <= kGoalRatio ? "goals met" : "goals NOT met");
  // Removes the converted and copied outputs along with their folder; the earlier returns leave
  // the folder in place.
  fs::remove_all(folder);
  return 0;
}
