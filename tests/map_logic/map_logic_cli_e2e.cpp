// The real executable builds a map or logic binary named by the command
// line with the fake tools, against the loopback instrument.
#include <gtest/gtest.h>
#include <signal.h>

#include "fake_tools.h"
#include "ftp_instrument_launcher.h"
#include "ftp_test_folder.h"
#include "install_tree.h"
#include "program_runner.h"

namespace tq::test {
namespace {
namespace fs = std::filesystem;

class MapLogicCommandLine : public ::testing::Test {
 protected:
  MapLogicCommandLine()
      : tree_(std::string("map-logic-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()),
        instrument_(folder_ / "instrument") {
    tree_.SetInstallation("FTP", "IdleTimeoutMs", "2000");
    tree_.SetInstallation("FTP", "ShortIdleTimeoutMs", "2000");
    tree_.SetInstallation("Tools", "WakeIntervalMs", "20");
    options_.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    options_.timeout = std::chrono::seconds(40);
  }
  ProgramResult Run(const FakeTool& map, const FakeTool& logic, const std::vector<std::string>& extra) {
    EXPECT_TRUE(instrument_.Running());
    RegisterFakeTools(tree_.Folder(), map, logic);
    std::vector<std::string> args = {"-m:8600", "-i:127.0.0.1", "-s:" + std::to_string(instrument_.Port()),
                                      "-p:pw", "-n"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = RunProgram(tree_.Program(), args, options_);
    EXPECT_FALSE(r.timedOut);
    return r;
  }
  bool Printed(const ProgramResult& r, const std::string& line) const {
    return r.out.find(line + "\n") != std::string::npos;
  }
  std::string Trace(const char* kind) const { return ReadAll(tree_.Folder() / (std::string(kind) + "-trace.txt")); }

  TestFolder folder_;
  InstallTree tree_;
  sim::FtpInstrument instrument_;
  ProgramOptions options_;
};

TEST_F(MapLogicCommandLine, MapDatabaseIsBuiltWithTheInstrumentsFirmwareAndDots) {
  const auto db = tree_.WriteFile("maps/Site.TvL", "MAPDB");
  const auto r = Run({true, {"--sleep", "0.4"}}, {false, {}}, {"-f:" + db.string()});
  EXPECT_TRUE(Printed(r, "Compiling Protocol Map  and uploading binary to Brenvik")) << r.out;
  EXPECT_NE(r.out.find("..\nProtocol Map Upgraded\n"), std::string::npos) << r.out;
  EXPECT_FALSE(Printed(r, "Error: Unable to create Trovella binary")) << r.out;
  EXPECT_EQ(r.exitCode & 4, 0) << r.out;
  EXPECT_NE(Trace("map").find("Torquelle_PMAP.ini"), std::string::npos);
}

TEST_F(MapLogicCommandLine, FailedLogicBuildEndsWithTheLogicBit) {
  const auto source = tree_.WriteFile("logic/site.blogic", "LOGIC");
  const auto r = Run({false, {}}, {true, {"--exit", "-5"}}, {"-f:" + source.string(), "-d:/m/x.tvl"});
  EXPECT_EQ(r.exitCode, 8) << r.out;
  const std::string tail = "Compiling Brenvik Logic file and uploading binary to Brenvik\n";
  EXPECT_TRUE(Printed(r, "*** BLogicIDE failed. Error: Brenvik target not supported by IDE")) << r.out;
  EXPECT_TRUE(r.out.ends_with("Error: Brenvik Logic IDE failed to upgrade Brenvik Logic file\n"
                              "Error: Unable to create Brenvik Logic binary\n\n"
                              "*** Flash failed. Error: BLogicIDE Error\n"))
      << r.out;
  EXPECT_FALSE(Printed(r, "Error: Trovella is not installed")) << r.out;
}

TEST_F(MapLogicCommandLine, StopSignalCancelsTheTool) {
  const auto db = tree_.WriteFile("maps/site.tvl", "MAPDB");
  // The signal goes once the tool has started and written its process id.
  options_.signalWhen = [this](const std::string&) {
    const std::string trace = Trace("map");
    const size_t pid = trace.find("PID ");
    return pid != std::string::npos && trace.find('\n', pid) != std::string::npos;
  };
  options_.signal = SIGTERM;
  const auto r = Run({true, {"--hang"}}, {false, {}}, {"-f:" + db.string()});
  EXPECT_EQ(r.exitCode, 4) << r.out;
  EXPECT_TRUE(Printed(r, "Error: Trovella failed with error code: 1")) << r.out;
  EXPECT_TRUE(Printed(r, "Error: Unable to create Trovella binary")) << r.out;
  const std::string trace = Trace("map");
  ASSERT_NE(trace.find("PID "), std::string::npos);
  EXPECT_EQ(::kill(std::stoi(trace.substr(trace.find("PID ") + 4)), 0), -1);
}

TEST_F(MapLogicCommandLine, MapAndLogicOptionsBesideABootImage) {
  const auto image = tree_.WriteFile("fw/B8600_3_005.bin", std::string(16, '\0'));
  struct Case {
    bool installed;
    std::vector<std::string> lines;
    int bits;
  };
  const Case cases[] = {
      {true,
       {"Error: /m/x.txt is not a valid Trovella Database file",
        "Error: /m/y.tvl is not a valid Brenvik Logic file"},
       0},
      {false, {"Error: Trovella is not installed", "Error: Brenvik Logic IDE is not installed"}, 4 | 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.installed);
    const auto r = Run({c.installed, {}}, {c.installed, {}},
                       {"-f:" + image.string(), "-d:/m/x.txt", "-l:/m/y.tvl"});
    for (const auto& line : c.lines) EXPECT_TRUE(Printed(r, line)) << line << "\n" << r.out;
    EXPECT_EQ(r.exitCode & (4 | 8), c.bits) << r.out;
  }
}

}  // namespace
}  // namespace tq::test
