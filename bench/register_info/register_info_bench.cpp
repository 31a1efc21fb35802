// Messages per second of the decoder and the time of a full walk over the
// register tables, with the built-in tables (current-version pointer) and
// through a per-firmware library (a version text).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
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

using Message = std::array<unsigned char, tq::regs::kFirmwareMessageSize>;

// A received Set Slave Structure message from `source` to `destination`;
// the defaults are the worked message of the decoder's documentation.
Message MessageBetween(std::uint32_t source = 0x40F01000, std::uint32_t destination = 0x40F03000) {
  std::array<unsigned char, tq::regs::kFirmwareMessageSize> m{};
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) m[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  put32(0, 0x0000C0FF);
  put32(4, 0x21414952);
  put32(12, 0x00012000);
  put32(16, source);
  put32(20, destination);
  m[24] = 0x00;
  m[25] = 0x06;
  m[28] = 0x02;
  m[29] = 0xAF;
  return m;
}

// `goal` in lines a second, 0 for none; the ratio printed is rate / goal.
void Decode(benchmark::State& state, const char* version, std::uint16_t level, const Message& message,
            double goal = 0) {
  std::array<char, tq::regs::kCommandStringSize> line{};
  std::array<char, tq::regs::kSlaveTagSize> tag{};
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Lib().decode(version, message.data(), line.data(), tag.data(), level));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double rate = seconds > 0 ? static_cast<double>(state.iterations()) / seconds : 0;
  state.counters["lines/s"] = rate;
  if (goal > 0) {
    state.counters["goal"] = goal;
    state.counters["ratio"] = rate / goal;
  }
}

// The id of the last record of the table searched last (collections), so a
// walk finds it only after every other record.
std::uint32_t LastSearchedId() {
  const auto list = Lib().Get<tq::regs::ListFn<tq::regs::RegisterRecord>>("GetFirmwareCollectionList");
  const auto size = Lib().Get<tq::regs::SizeFn>("GetFirmwareCollectionListSize");
  const char* v = Lib().current();
  return list(v)[size(v) - 1].RegisterId;
}

// Ids that no table holds, one register and one class.
constexpr std::uint32_t kUnknownRegister = 0x7EE12345u;
constexpr std::uint32_t kUnknownClass = 0x2FF00000u;

void BM_DecodeBuiltIn(benchmark::State& state) { Decode(state, Lib().current(), 255, MessageBetween()); }
void BM_DecodeShortLineBuiltIn(benchmark::State& state) { Decode(state, Lib().current(), 1, MessageBetween()); }
void BM_DecodeThroughLibrary(benchmark::State& state) {
  static const std::string version = "3.005";
  Decode(state, version.c_str(), 255, MessageBetween());
}
void BM_DecodeWorkedMessageLevel2(benchmark::State& state) {
  Decode(state, Lib().current(), 2, MessageBetween(), 1'000'000);
}
void BM_DecodeWorkedMessageLevel2ThroughLibrary(benchmark::State& state) {
  static const std::string version = "3.005";
  Decode(state, version.c_str(), 2, MessageBetween(), 1'000'000);
}
void BM_DecodeLastRecordIds(benchmark::State& state) {
  const std::uint32_t id = LastSearchedId();
  Decode(state, Lib().current(), 2, MessageBetween(id, id), 500'000);
}
void BM_DecodeUnknownIds(benchmark::State& state) {
  Decode(state, Lib().current(), 2, MessageBetween(kUnknownRegister, kUnknownClass), 500'000);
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
BENCHMARK(BM_DecodeWorkedMessageLevel2);
BENCHMARK(BM_DecodeWorkedMessageLevel2ThroughLibrary);
BENCHMARK(BM_DecodeLastRecordIds);
BENCHMARK(BM_DecodeUnknownIds);
BENCHMARK(BM_FullTableWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
