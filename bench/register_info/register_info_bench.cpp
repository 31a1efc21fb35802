// Messages per second of the decoder and the time of a full walk over the
// register tables, with the built-in tables (current-version pointer) and
// through a per-firmware library (a version text).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "b8x00_registers.h"
#include "tq/dynamic_library.h"

namespace {

struct Registers {
  tq::platform::ModuleHandle module =
      tq::platform::LoadModule(std::filesystem::path(TQ_BIN_DIR) / "B8x00Registers.so");
  template <class F>
  F Get(const char* name) const {
    void* p = tq::platform::FindExport(module, name);
    if (p == nullptr) std::abort();
    return reinterpret_cast<F>(p);
  }
  tq::regs::VersionTextFn current = Get<tq::regs::VersionTextFn>("GetCurrentFirmwareVersion");
  tq::regs::CommandStringFn decode = Get<tq::regs::CommandStringFn>("GetFirmwareCommandString");
};

const Registers& Lib() {
  static const Registers lib;
  return lib;
}

// A received Set Slave Structure message: source and destination are both
// found late in the configuration table, the worst common case.
std::array<unsigned char, tq::regs::kFirmwareMessageSize> Message() {
  std::array<unsigned char, tq::regs::kFirmwareMessageSize> m{};
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) m[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  put32(0, 0x0000C0FF);
  put32(4, 0x21414952);
  put32(12, 0x00012000);
  put32(16, 0x40F01000);
  put32(20, 0x40F03000);
  m[24] = 0x00;
  m[25] = 0x06;
  m[28] = 0x02;
  m[29] = 0xAF;
  return m;
}

void Decode(benchmark::State& state, const char* version, std::uint16_t level) {
  const auto message = Message();
  std::array<char, tq::regs::kCommandStringSize> line{};
  std::array<char, tq::regs::kSlaveTagSize> tag{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(Lib().decode(version, message.data(), line.data(), tag.data(), level));
  }
  state.counters["messages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DecodeBuiltIn(benchmark::State& state) { Decode(state, Lib().current(), 255); }
void BM_DecodeShortLineBuiltIn(benchmark::State& state) { Decode(state, Lib().current(), 1); }
void BM_DecodeThroughLibrary(benchmark::State& state) {
  static const std::string version = "3.005";
  Decode(state, version.c_str(), 255);
}

// Walks every register record of the configuration, reference, calibration
// and collection tables to its terminator, as the converter does.
void BM_FullTableWalk(benchmark::State& state) {
  using Records = tq::regs::ListFn<tq::regs::RegisterRecord>;
  const char* v = Lib().current();
  const Records lists[] = {Lib().Get<Records>("GetFirmwareConfigList"), Lib().Get<Records>("GetFirmwareRefList"),
                           Lib().Get<Records>("GetFirmwareCalibrList"),
                           Lib().Get<Records>("GetFirmwareCollectionList")};
  std::int64_t records = 0;
  for (auto _ : state) {
    std::uint32_t acc = 0;
    for (Records list : lists) {
      for (const tq::regs::RegisterRecord* r = list(v); r->RegisterId != 0xFFFFFFFFu; ++r) {
        acc ^= r->MatchId + r->ImageOffset;
        ++records;
      }
    }
    benchmark::DoNotOptimize(acc);
  }
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_DecodeBuiltIn);
BENCHMARK(BM_DecodeShortLineBuiltIn);
BENCHMARK(BM_DecodeThroughLibrary);
BENCHMARK(BM_FullTableWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
