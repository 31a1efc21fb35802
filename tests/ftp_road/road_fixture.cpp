/*
 * Runs the flashing program against a simulated FTP instrument and reads back what it logged. The
 * constructor shortens the program's timeouts in the test tree. StartInstrument must come before
 * Run, which takes the simulator's port. Run builds the command line, runs the program and returns
 * its exit code, console output and output-file text. The line helpers match whole log lines, and
 * ExpectKeptCopy checks the saved configuration copy against what the instrument served.
 */
#include "road_fixture.h"

#include <csignal>
#include <cstring>
#include <fstream>

namespace tq::test {
namespace fs = std::filesystem;

namespace {

// Parameterised names such as "ResetRequestAnsweredByTheRestart/0" contain '/', which becomes '_'
// so the name stays one path component; outside a test the name is just "ftp-road".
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

// A 64-byte filler image with the float's raw bytes at offset 4, where the simulator and program
// read the version.
std::string BootImageBytes(float version) {
  std::string bytes(64, '\x5a');
  std::memcpy(bytes.data() + 4, &version, sizeof version);
  return bytes;
}

// The version text overwrites NULs from offset 29 on, inside the 160-byte run, so tests read it
// back with substr(29, 5).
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

// Short idle timeouts and 20 ms polls keep a failing run to about a second per wait.
FtpRoadTest::FtpRoadTest() : tree_(TestName()) {
  tree_.SetInstallation("FTP", "IdleTimeoutMs", "1000");
  tree_.SetInstallation("FTP", "ShortIdleTimeoutMs", "1000");
  tree_.SetInstallation("FTP", "ErasePollMs", "20");
  tree_.SetInstallation("FTP", "ResetStepMs", "20");
  tree_.SetInstallation("FTP", "EndOfRunPauseMs", "0");
  // Eight steps of the reset wait (160 ms) outlast the instrument's
  // restart (100 ms).
  tree_.SetSetting("Default", "B8x00ResetTimeout", "8");
}

// Only a failed test calls Keep on its tree.
FtpRoadTest::~FtpRoadTest() {
  if (HasFailure()) tree_.Keep();
}

void FtpRoadTest::StartInstrument(sim::FtpInstrumentOptions options, const std::vector<std::string>& earlierBin,
                                  const std::vector<std::string>& earlierConfig) {
  // An untouched default becomes 0.1 s, below the 160 ms reset wait; any other chosen value stays.
  if (options.resetSeconds == sim::FtpInstrumentOptions{}.resetSeconds) options.resetSeconds = 0.1;
  const fs::path root = tree_.Folder() / "instrument";
  fs::create_directories(root / "bin");
  fs::create_directories(root / "config");
  for (const auto& f : earlierBin) Touch(root / "bin" / f);
  for (const auto& f : earlierConfig) Touch(root / "config" / f);
  instrument_ = std::make_unique<sim::FtpInstrument>(root, options);
  // ASSERT here leaves only this method, not the calling test.
  ASSERT_TRUE(instrument_->Running());
}

void FtpRoadTest::AddRegisterLibrary(int versionNumber) {
  const std::string name = "B8x00_FR" + std::to_string(versionNumber) + ".so";
  const fs::path target = tree_.Folder() / "Registers" / name;
  const fs::path standIn = fs::path(TQ_STAND_IN_DIR) / name;
  fs::remove(target);
  // Without a converter of its own the library is another one's copy: a
  // whole shared object, as the program's test asks.
  fs::copy_file(fs::exists(standIn) ? standIn : fs::path(TQ_STAND_IN_DIR) / "B8x00_FR2300.so", target);
}

fs::path FtpRoadTest::WriteImage(float version, const std::string& name) {
  return tree_.WriteFile(name, BootImageBytes(version));
}

RoadResult FtpRoadTest::Run(const std::vector<std::string>& args, int signalAfterMs) {
  RunExtras extras;
  return Run(args, extras, signalAfterMs);
}

RoadResult FtpRoadTest::Run(const std::vector<std::string>& args, const RunExtras& extras) {
  return Run(args, extras, -1);
}

RoadResult FtpRoadTest::Run(const std::vector<std::string>& args,
                            std::function<bool(const std::string& out)> signalWhen) {
  RunExtras extras;
  extras.signalWhen = std::move(signalWhen);
  return Run(args, extras, -1);
}

// A missing folder yields an empty list through the error_code instead of throwing.
std::vector<fs::path> FtpRoadTest::SavedCopies(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind("B8600_Config_Saved_", 0) == 0) found.push_back(e.path());
  return found;
}

std::vector<fs::path> FtpRoadTest::WorkFoldersLeft() const {
  std::vector<fs::path> found;
  std::error_code ec;
  // The program's work folders are the TMPDIR entries whose names start with "{".
  for (const auto& e : fs::directory_iterator(TempFolder(), ec))
    if (e.path().filename().string().rfind("{", 0) == 0) found.push_back(e.path());
  return found;
}

RoadResult FtpRoadTest::Run(const std::vector<std::string>& args, const RunExtras& extras, int signalAfterMs) {
  const fs::path output = extras.outputFile.empty() ? tree_.Folder() / "output.txt" : extras.outputFile;
  // A default output file is removed first so an earlier run's log is never read as this one's.
  if (extras.outputFile.empty()) fs::remove(output);
  std::vector<std::string> all = {"-i:127.0.0.1", "-s:" + std::to_string(instrument_->Port()), "-p:pw",
                                  "-o:" + output.string()};
  all.insert(all.end(), args.begin(), args.end());
  ProgramOptions opts;
  // With no display variables and the offscreen platform, Qt runs headless; TMPDIR points at
  // TempFolder so WorkFoldersLeft sees the program's folders.
  opts.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
  fs::create_directories(TempFolder());
  const fs::path dataHome = extras.dataHome.empty() ? tree_.Folder() / "xdg" : extras.dataHome;
  opts.env = {{"QT_QPA_PLATFORM", "offscreen"}, {"TMPDIR", TempFolder().string()},
              {"XDG_DATA_HOME", dataHome.string()}};
  opts.timeout = std::chrono::seconds(60);
  opts.workingDir = tree_.Folder();
  opts.signal = extras.signal;
  if (signalAfterMs >= 0) opts.signalAfterMs = signalAfterMs;
  // An explicit signalWhen wins over signalOnTrace.
  if (extras.signalWhen)
    opts.signalWhen = extras.signalWhen;
  else if (!extras.signalOnTrace.empty())
    opts.signalWhen = [this, text = extras.signalOnTrace](const std::string&) {
      return Trace().find(text) != std::string::npos;
    };
  opts.whileRunning = extras.whileRunning;
  fs::path program = tree_.Program();
  // setpriv runs the program with both capabilities dropped from its bounding set.
  if (extras.withoutDacOverride) {
    all.insert(all.begin(), {"--bounding-set", "-dac_override,-dac_read_search", "--", program.string()});
    program = "/usr/bin/setpriv";
  }
  const ProgramResult r = RunProgram(program, all, opts);
  EXPECT_FALSE(r.timedOut) << r.out;
  RoadResult result{r.exitCode, "", r.out + r.err};
  // afterSignal is set only when a signal was actually sent.
  if (r.signalledAt.count() >= 0) result.afterSignal = r.elapsed - r.signalledAt;
  // Dropping '\r' turns CRLF lines into the '\n'-delimited lines the helpers search.
  for (char c : ReadFileBytes(output))
    if (c != '\r') result.log += c;
  return result;
}

void FtpRoadTest::ExpectKeptCopy(const RoadResult& r, const fs::path& folder) {
  const fs::path saved = LoggedAfter(r, kSavedPrefix);
  ASSERT_FALSE(saved.empty()) << r.log;
  EXPECT_EQ(saved.parent_path(), folder);
  EXPECT_EQ(ReadFileBytes(saved), Served());
  EXPECT_EQ(SavedCopies(folder), std::vector<fs::path>{saved});
  EXPECT_TRUE(LoggedInOrder(r, {kKeptLine, "***   " + saved.string()})) << r.log;
  EXPECT_FALSE(Logged(r, "*** Successful flash ***")) << r.log;
}

// The leading "\n" lets the first line match; a last line without a trailing newline never
// matches.
bool FtpRoadTest::Logged(const RoadResult& r, const std::string& line) {
  return ("\n" + r.log).find("\n" + line + "\n") != std::string::npos;
}

std::string FtpRoadTest::LoggedAfter(const RoadResult& r, const std::string& prefix) {
  const std::string all = "\n" + r.log;
  const size_t at = all.find("\n" + prefix);
  if (at == std::string::npos) return "";
  // Returns the rest of the first line starting with prefix, or "" if none; a final line without a
  // newline is taken to the end.
  const size_t start = at + 1 + prefix.size();
  return all.substr(start, all.find('\n', start) - start);
}

bool FtpRoadTest::LoggedInOrder(const RoadResult& r, const std::vector<std::string>& lines) {
  const std::string out = "\n" + r.log;
  size_t at = 0;
  for (const auto& line : lines) {
    at = out.find("\n" + line + "\n", at);
    if (at == std::string::npos) return false;
    // at now sits on the matched line's closing '\n', which is also the next line's opening one,
    // so adjacent lines match: "a\nb\n" satisfies {"a","b"}.
    at += line.size() + 1;
  }
  return true;
}

size_t FtpRoadTest::Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Occurrences are counted without overlap: "aa" in "aaaa" counts 2.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace tq::test
