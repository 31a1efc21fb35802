// Throughput of the serial transfer over a modelled 19200 baud line with a
// 2 ms turnaround, against the stop-and-wait limit and against lrzsz.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>

#include "frm_main.h"
#include "install_tree.h"
#include "loader_simulator.h"
#include "program_runner.h"
#include "roads/serial/serial_session.h"

using namespace tq;
using namespace tq::test;

namespace {

constexpr int kBaud = 19200;
constexpr double kTurnaroundMs = 2.0;
constexpr std::size_t kPayload = 32 * 1024;

std::string RandomBytes(std::size_t n) {
  std::mt19937 rng(42);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() % 255);  // never a blank block
  return s;
}

// Seconds of each "ack n=" line of the trace, in order.
std::vector<std::pair<double, int>> Acks(const std::string& trace) {
  std::vector<std::pair<double, int>> out;
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    double t;
    int n;
    if (std::sscanf(line.c_str(), "%lf ack n=%d", &t, &n) == 2) out.emplace_back(t, n);
  }
  return out;
}

double TraceValue(const std::string& trace, const std::string& key) {
  const auto at = trace.find(key);
  return at == std::string::npos ? -1.0 : std::stod(trace.substr(at + key.size()));
}

}  // namespace

TEST(SerialThroughput, NearTheStopAndWaitLimitAndAgainstLrzsz) {
  InstallTree tree("serial-bench");
  LoaderSimulator loader(tree.Folder(), {"--baud", std::to_string(kBaud), "--turnaround-ms",
                                         std::to_string(kTurnaroundMs), "--timeout", "120"});
  tree.SetInstallation("Ports", "COM1", loader.PortPath());
  const std::string image = RandomBytes(kPayload);
  const auto path = tree.WriteFile("BENCH.B80", image);

  NullFormHost host;
  TMainForm form(tree.Folder(), &host);
  form.FImageName = path.string();
  form.FImageFile = image;
  form.FSerialPort = MakeSerialPort(form.Installation());
  ASSERT_EQ(form.FSerialPort->Open(1, kBaud, PortParity::None, 8), "");
  serial::SerialSession session(form, *form.FSerialPort, serial::EngineWaits{0, 0});
  ASSERT_EQ(session.WakeDevice(), 'C');
  ASSERT_TRUE(session.TransmitImage(static_cast<int64_t>(image.size())));
  form.FSerialPort->Close();
  loader.Wait(10000);
  ASSERT_EQ(loader.ReceivedImage(), image);

  const std::string trace = loader.Trace();
  const auto acks = Acks(trace);
  ASSERT_GE(acks.size(), 3u);
  ASSERT_EQ(acks.front().second, 0);
  // Data phase: from the header's ACK to the last block's ACK.
  const double dataSeconds = acks.back().first - acks.front().first;
  const double dataBytes = 1024.0 * static_cast<double>(acks.size() - 1);
  const double byteTime = 10.0 / kBaud;
  const double limit = 1024.0 / ((1024 + 5 + 1) * byteTime + kTurnaroundMs / 1000.0);
  const double rate = dataBytes / dataSeconds;
  const double whole = static_cast<double>(image.size()) / TraceValue(trace, "transfer seconds=");

  InstallTree lr("serial-bench-lrzsz");
  const auto in = lr.WriteFile("payload.bin", image);
  const auto out = lr.Folder() / "received.bin";
  ProgramOptions opts;
  opts.timeout = std::chrono::seconds(120);
  const auto r = RunProgram(TQ_SYSTEM_PYTHON,
                            {TQ_SOURCE_DIR "/bench/serial/modelled_link.py", "--baud", std::to_string(kBaud),
                             "--turnaround-ms", std::to_string(kTurnaroundMs), "--file", in.string(),
                             "--out", out.string()},
                            opts);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(ReadFileBytes(out).substr(0, image.size()), image);
  const double lrzsz = static_cast<double>(image.size()) / std::stod(r.out);

  std::printf("stop-and-wait limit      %8.1f bytes/s\n", limit);
  std::printf("transfer phase           %8.1f bytes/s  ratio to limit %.4f (goal 0.98)\n", rate,
              rate / limit);
  std::printf("whole transfer           %8.1f bytes/s\n", whole);
  std::printf("lrzsz sx -k into rx      %8.1f bytes/s  Torquelle / lrzsz %.4f\n", lrzsz, whole / lrzsz);
  EXPECT_GE(rate / limit, 0.98);
}
