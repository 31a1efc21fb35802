#include "road_fixture.h"

#include <csignal>
#include <cstring>
#include <fstream>

namespace tq::test {
namespace fs = std::filesystem;

namespace {

std::string TestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string("ftp-road-") + info->test_suite_name() + "-" + info->name() : "ftp-road";
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

void Touch(const fs::path& path, const std::string& bytes = "earlier") {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

std::string BootImageBytes(float version) {
  std::string bytes(64, '\x5a');
  std::memcpy(bytes.data() + 4, &version, sizeof version);
  return bytes;
}

std::string ConfigBytes(const std::string& versionText) {
  std::string bytes = "bdf" + std::string(160, '\0') + "configuration records";
  std::memcpy(bytes.data() + 29, versionText.data(), versionText.size());
  return bytes;
}

sim::FtpInstrumentOptions Runs(const std::string& firmware, const std::string& configVersion,
                               std::vector<std::string> faults) {
  sim::FtpInstrumentOptions o;
  o.firmware = firmware;
  o.configVersion = configVersion;
  o.faults = std::move(faults);
  return o;
}

FtpRoadTest::FtpRoadTest() : tree_(TestName()) {
  tree_.SetInstallation("FTP", "IdleTimeoutMs", "3000");
  tree_.SetInstallation("FTP", "ShortIdleTimeoutMs", "3000");
  tree_.SetInstallation("FTP", "ErasePollMs", "20");
  tree_.SetInstallation("FTP", "ResetStepMs", "100");
  tree_.SetInstallation("FTP", "EndOfRunPauseMs", "0");
  // Eight steps of the reset wait outlast the instrument's restart.
  tree_.SetSetting("Default", "B8x00ResetTimeout", "8");
}

FtpRoadTest::~FtpRoadTest() {
  if (HasFailure()) tree_.Keep();
}

void FtpRoadTest::StartInstrument(sim::FtpInstrumentOptions options, const std::vector<std::string>& earlierBin,
                                  const std::vector<std::string>& earlierConfig) {
  if (options.resetSeconds == sim::FtpInstrumentOptions{}.resetSeconds) options.resetSeconds = 0.3;
  const fs::path root = tree_.Folder() / "instrument";
  fs::create_directories(root / "bin");
  fs::create_directories(root / "config");
  for (const auto& f : earlierBin) Touch(root / "bin" / f);
  for (const auto& f : earlierConfig) Touch(root / "config" / f);
  instrument_ = std::make_unique<sim::FtpInstrument>(root, options);
  ASSERT_TRUE(instrument_->Running());
}

void FtpRoadTest::AddRegisterLibrary(int versionNumber) {
  const std::string name = "B8x00_FR" + std::to_string(versionNumber) + ".so";
  const fs::path target = tree_.Folder() / "Registers" / name;
  const fs::path standIn = fs::path(TQ_STAND_IN_DIR) / name;
  fs::remove(target);
  if (fs::exists(standIn))
    fs::copy_file(standIn, target);
  else
    Touch(target, "placeholder");
}

fs::path FtpRoadTest::WriteImage(float version, const std::string& name) {
  return tree_.WriteFile(name, BootImageBytes(version));
}

RoadResult FtpRoadTest::Run(const std::vector<std::string>& args, int signalAfterMs) {
  ProgramOptions opts;
  if (signalAfterMs >= 0) {
    opts.signalAfterMs = signalAfterMs;
    opts.signal = SIGTERM;
  }
  return RunWith(args, opts);
}

RoadResult FtpRoadTest::Run(const std::vector<std::string>& args,
                            std::function<bool(const std::string& out)> signalWhen) {
  ProgramOptions opts;
  opts.signalWhen = std::move(signalWhen);
  opts.signal = SIGTERM;
  return RunWith(args, opts);
}

RoadResult FtpRoadTest::RunWith(const std::vector<std::string>& args, ProgramOptions opts) {
  const fs::path output = tree_.Folder() / "output.txt";
  fs::remove(output);
  std::vector<std::string> all = {"-i:127.0.0.1", "-s:" + std::to_string(instrument_->Port()), "-p:pw",
                                  "-o:" + output.string()};
  all.insert(all.end(), args.begin(), args.end());
  opts.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
  fs::create_directories(TempFolder());
  opts.env = {{"QT_QPA_PLATFORM", "offscreen"}, {"TMPDIR", TempFolder().string()}};
  opts.timeout = std::chrono::seconds(60);
  opts.workingDir = tree_.Folder();
  const ProgramResult r = RunProgram(tree_.Program(), all, opts);
  EXPECT_FALSE(r.timedOut) << r.out;
  RoadResult result{r.exitCode, "", r.out + r.err};
  for (char c : ReadFileBytes(output))
    if (c != '\r') result.log += c;
  return result;
}

bool FtpRoadTest::Logged(const RoadResult& r, const std::string& line) {
  return ("\n" + r.log).find("\n" + line + "\n") != std::string::npos;
}

bool FtpRoadTest::LoggedInOrder(const RoadResult& r, const std::vector<std::string>& lines) {
  const std::string out = "\n" + r.log;
  size_t at = 0;
  for (const auto& line : lines) {
    at = out.find("\n" + line + "\n", at);
    if (at == std::string::npos) return false;
    at += line.size() + 1;
  }
  return true;
}

size_t FtpRoadTest::Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace tq::test
