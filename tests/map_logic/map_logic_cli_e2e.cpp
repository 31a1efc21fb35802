// The real executable builds a map or logic binary named by the command
// line with the fake tools, against the loopback instrument.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "fake_tools.h"
#include "ftp_instrument_launcher.h"
#include "ftp_test_folder.h"
#include "install_tree.h"
#include "program_runner.h"

namespace tq::test {
namespace {
namespace fs = std::filesystem;

// Fixture for running the real program against a loopback instrument. Each test gets an install
// tree named after the current test, so trace and registry files never mix between tests.
class MapLogicCommandLine : public ::testing::Test {
 protected:
  // Members are built in declaration order, so folder_ exists before instrument_ uses folder_ /
  // "instrument".
  MapLogicCommandLine()
      : tree_(std::string("map-logic-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()),
        instrument_(folder_ / "instrument") {
    // Installation values are written before any run, so every program started by these tests
    // reads them at start.
    tree_.SetInstallation("FTP", "IdleTimeoutMs", "2000");
    tree_.SetInstallation("FTP", "ShortIdleTimeoutMs", "2000");
    tree_.SetInstallation("Tools", "WakeIntervalMs", "20");
    // With the display variables removed from the child's environment, the run does not depend on
    // a display the test host may have.
    options_.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    options_.timeout = std::chrono::seconds(40);
  }
  // Registers the fake tools again on every call, so tests that loop can change them between runs.
  // Test-specific options are appended after the fixed connection arguments. On a timeout the
  // result is still returned and only the expectation fails.
  ProgramResult Run(const FakeTool& map, const FakeTool& logic, const std::vector<std::string>& extra) {
    EXPECT_TRUE(instrument_.Running());
    RegisterFakeTools(tree_.Folder(), map, logic);
    // The port is only known once the instrument runs, so it is read from the instrument rather
    // than fixed.
    std::vector<std::string> args = {"-m:8600", "-i:127.0.0.1", "-s:" + std::to_string(instrument_.Port()),
                                      "-p:pw", "-n"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = RunProgram(tree_.Program(), args, options_);
    EXPECT_FALSE(r.timedOut);
    return r;
  }
  // The map tool registered as this open command (its argument part added).
  ProgramResult RunMapCommand(const std::string& command, const std::string& db) {
    // Truncating replaces any registration written by RegisterFakeTools with one key. Its default
    // value is the command followed by a quoted "%1"; for a command X the line reads @=X "%1",
    // with CRLF endings as in the registry file format tested elsewhere.
    std::ofstream(tree_.Folder() / "Registry.ini", std::ios::binary | std::ios::trunc)
        << "[TVL.File\\shell\\open\\command]\r\n@=" << command << " \"%1\"\r\n";
    auto r = RunProgram(tree_.Program(),
                        {"-m:8600", "-i:127.0.0.1", "-s:" + std::to_string(instrument_.Port()), "-p:pw", "-n",
                         "-f:" + db},
                        options_);
    EXPECT_FALSE(r.timedOut);
    return r;
  }
  // An executable file that runs the fake map tool, or (with a marker) only
  // leaves that marker behind.
  fs::path WriteTool(const fs::path& path, const fs::path& marker = {}) {
    // Tool paths such as "My Tools/..." may not exist yet.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "#!/bin/sh\n";
    // Without a marker the script runs the fake map tool with its trace file and passes its own
    // arguments on. With a marker it only writes that file, so the file's presence proves this
    // script was the one started.
    if (marker.empty())
      out << "exec " << TQ_SYSTEM_PYTHON << " " << TQ_FAKE_TOOL_SCRIPT << " --kind map --trace '"
          << (tree_.Folder() / "map-trace.txt").string() << "' \"$@\"\n";
    else
      out << "echo ran > '" << marker.string() << "'\n";
    out.close();
    // The script has no execute bit until this call, and it could not be started without one.
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  // Matches any output text that ends at a line end with the given line, not only a whole line.
  bool Printed(const ProgramResult& r, const std::string& line) const {
    return r.out.find(line + "\n") != std::string::npos;
  }
  // Reads the trace file a fake tool of that kind writes in the tree folder, for example
  // "map-trace.txt".
  std::string Trace(const char* kind) const { return ReadAll(tree_.Folder() / (std::string(kind) + "-trace.txt")); }

  TestFolder folder_;
  InstallTree tree_;
  sim::FtpInstrument instrument_;
  ProgramOptions options_;
};

// The map tool sleeps 0.4 s so the program prints progress dots before the success line. Bit 4 is
// the map failure bit, as the last test shows when both tools are missing.
TEST_F(MapLogicCommandLine, MapDatabaseIsBuiltWithTheInstrumentsFirmwareAndDots) {
  const auto db = tree_.WriteFile("maps/Site.TvL", "MAPDB");
  const auto r = Run({true, {"--sleep", "0.4"}}, {false, {}}, {"-f:" + db.string()});
  EXPECT_TRUE(Printed(r, "Compiling Protocol Map  and uploading binary to Brenvik")) << r.out;
  EXPECT_NE(r.out.find("..\nProtocol Map Upgraded\n"), std::string::npos) << r.out;
  EXPECT_FALSE(Printed(r, "Error: Unable to create Trovella binary")) << r.out;
  EXPECT_EQ(r.exitCode & 4, 0) << r.out;
  // The trace shows the expected ini file name among the arguments the map tool received.
  EXPECT_NE(Trace("map").find("Torquelle_PMAP.ini"), std::string::npos);
}

// The logic tool exits with -5, and the exit code must be exactly 8, the logic bit alone.
TEST_F(MapLogicCommandLine, FailedLogicBuildEndsWithTheLogicBit) {
  const auto source = tree_.WriteFile("logic/site.blogic", "LOGIC");
  const auto r = Run({false, {}}, {true, {"--exit", "-5"}}, {"-f:" + source.string(), "-d:/m/x.tvl"});
  EXPECT_EQ(r.exitCode, 8) << r.out;
  const std::string tail = "Compiling Brenvik Logic file and uploading binary to Brenvik\n";
  EXPECT_TRUE(Printed(r, "*** BLogicIDE failed. Error: Brenvik target not supported by IDE")) << r.out;
  // The output must end with these three error lines and a blank line, in this order.
  EXPECT_TRUE(r.out.ends_with("Error: Brenvik Logic IDE failed to upgrade Brenvik Logic file\n"
                              "Error: Unable to create Brenvik Logic binary\n\n"
                              "*** Flash failed. Error: BLogicIDE Error\n"))
      << r.out;
  EXPECT_FALSE(Printed(r, "Error: Trovella is not installed")) << r.out;
}

// The program is stopped while the map tool hangs, and the tool must end as a result.
TEST_F(MapLogicCommandLine, StopSignalCancelsTheTool) {
  const auto db = tree_.WriteFile("maps/site.tvl", "MAPDB");
  // The signal goes once the tool has started and written its process id.
  options_.signalWhen = [this](const std::string&) {
    const std::string trace = Trace("map");
    const size_t pid = trace.find("PID ");
    // Waiting for the newline after "PID " ensures the id is fully written before the signal is
    // sent, so stoi never reads a partial number.
    return pid != std::string::npos && trace.find('\n', pid) != std::string::npos;
  };
  options_.signal = SIGTERM;
  const auto r = Run({true, {"--hang"}}, {false, {}}, {"-f:" + db.string()});
  // Exactly 4: only the map bit is set.
  EXPECT_EQ(r.exitCode, 4) << r.out;
  EXPECT_TRUE(Printed(r, "Error: Trovella failed with error code: 1")) << r.out;
  EXPECT_TRUE(Printed(r, "Error: Unable to create Trovella binary")) << r.out;
  const std::string trace = Trace("map");
  ASSERT_NE(trace.find("PID "), std::string::npos);
  // Signal 0 only probes for the process, so -1 here means the tool process is gone.
  EXPECT_EQ(::kill(std::stoi(trace.substr(trace.find("PID ") + 4)), 0), -1);
}

// A planted script in the working directory only writes a marker. The PATH begins with an empty
// entry, so the test catches a lookup that resolves a bare name in the current folder.
TEST_F(MapLogicCommandLine, CommandWithoutAFolderIsLookedUpOnThePathOnly) {
  const auto db = tree_.WriteFile("maps/site.tvl", "MAPDB");
  const fs::path work = tree_.Folder() / "work";
  const fs::path planted = work / "planted-ran";
  WriteTool(work / "trovella-cmd", planted);
  options_.workingDir = work;
  struct Case {
    bool onPath;
    int bits;
    const char* line;
  };
  for (const Case c : {Case{false, 4, "Error: Unable to start trovella-cmd"},
                       Case{true, 0, "Protocol Map Upgraded"}}) {
    SCOPED_TRACE(c.onPath);
    // In the first case the "empty" folder holds no tool, so the bare name cannot be found
    // anywhere on the PATH.
    const fs::path tools = tree_.Folder() / (c.onPath ? "tools" : "empty");
    fs::create_directories(tools);
    if (c.onPath) WriteTool(tools / "trovella-cmd");
    // The empty entry would stand for the current folder to a shell.
    options_.env["PATH"] = ":" + tools.string() + ":/usr/bin:/bin";
    const auto r = RunMapCommand("trovella-cmd", db.string());
    EXPECT_TRUE(Printed(r, c.line)) << r.out;
    EXPECT_EQ(r.exitCode & 4, c.bits) << r.out;
    // The marker is never removed, so the check after the second case also covers the first.
    EXPECT_FALSE(fs::exists(planted));
  }
}

// The decoy "My" is the first word of the unquoted path and exists as a runnable file. The program
// must take the longer existing "My Tools/trovella" and pass the remaining words as arguments.
TEST_F(MapLogicCommandLine, UnquotedPathWithBlanksNamesTheLongestExistingFile) {
  const auto db = tree_.WriteFile("maps/site.tvl", "MAPDB");
  const fs::path decoy = tree_.Folder() / "decoy-ran";
  WriteTool(tree_.Folder() / "My", decoy);
  const fs::path tool = WriteTool(tree_.Folder() / "My Tools" / "trovella");
  const auto r = RunMapCommand(tool.string() + " --sleep 0.05", db.string());
  EXPECT_TRUE(Printed(r, "Protocol Map Upgraded")) << r.out;
  EXPECT_EQ(r.exitCode & 4, 0) << r.out;
  // The trace must show the words after the program as separate arguments.
  EXPECT_NE(Trace("map").find("'--sleep', '0.05'"), std::string::npos) << Trace("map");
  EXPECT_FALSE(fs::exists(decoy));
}

// The program is either killed once, or sent SIGTERM twice, and in both cases the hanging tool
// must end.
TEST_F(MapLogicCommandLine, ToolEndsWhenTheProgramIsKilled) {
  const auto db = tree_.WriteFile("maps/site.tvl", "MAPDB");
  for (const auto& signals : {std::vector<int>{SIGKILL}, std::vector<int>{SIGTERM, SIGTERM}}) {
    SCOPED_TRACE(signals.size());
    // Removing the trace stops the PID check from seeing the id written in the previous iteration.
    fs::remove(tree_.Folder() / "map-trace.txt");
    bool sent = false;
    // Sends the signals once, on the first poll after the tool has written its id.
    options_.whileRunning = [&](pid_t pid) {
      if (sent || Trace("map").find("PID ") == std::string::npos) return;
      for (int sig : signals) ::kill(pid, sig);
      sent = true;
    };
    const auto r = Run({true, {"--hang"}}, {false, {}}, {"-f:" + db.string()});
    ASSERT_TRUE(sent) << r.out;
    const std::string trace = Trace("map");
    const pid_t tool = std::stoi(trace.substr(trace.find("PID ") + 4));
    const bool ended = WaitFor([&] { return ProcessEnded(tool); }, std::chrono::seconds(10));
    EXPECT_TRUE(ended);
    // Kills the tool so it does not outlive a failed case.
    if (!ended) ::kill(tool, SIGKILL);
  }
}

// Processes of the group that still run (zombies are gone as far as they go).
std::vector<pid_t> LiveMembers(pid_t group) {
  std::vector<pid_t> members;
  // Only directories with all-digit names under /proc are processes.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    // The command name sits in parentheses and may itself contain blanks or ')', so fields are
    // read after the last ')'. For "12 (a) b) S 1 12 ..." that gives state S, parent 1 and group
    // 12.
    const size_t close = stat.rfind(')');
    // A process that ended during the scan gives an empty line and is skipped here.
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0, pgrp = 0;
    rest >> state >> parent >> pgrp;
    // Zombies still count toward the group in /proc, so they are excluded.
    if (pgrp == group && state != 'Z') members.push_back(std::stoi(name));
  }
  return members;
}

// There are four ways to end times three helper placements, giving twelve cases. The tool's pid is
// used as a group id, so the check is that no live process has a group id equal to the tool's pid
// and that the helper has ended.
TEST_F(MapLogicCommandLine, TheToolsHelpersEndWithTheProgramAndWithTheTool) {
  const auto db = tree_.WriteFile("maps/site.tvl", "MAPDB");
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    // An empty list means the tool is left to end by itself.
    std::vector<int> signals;  // sent to the program once the tool runs
  };
  const Case ends[] = {{"program killed", {"--child", "--hang"}, {SIGKILL}},
                       {"program stopped twice", {"--child", "--hang"}, {SIGTERM, SIGTERM}},
                       {"program stopped once", {"--child", "--hang"}, {SIGTERM}},
                       {"tool ended, its helper left", {"--child"}, {}}};
  // The helper in the tool's group, or gone to a group or session of its own.
  const std::vector<std::string> leaving[] = {{}, {"--child-leaves", "group"}, {"--child-leaves", "session"}};
  std::vector<Case> cases;
  for (const auto& end : ends)
    for (const auto& leaves : leaving) {
      Case c = end;
      c.flags.insert(c.flags.end(), leaves.begin(), leaves.end());
      cases.push_back(c);
    }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last flag tells the placements apart; without a leave option it is the tool's own last
    // flag.
    SCOPED_TRACE(c.flags.back());
    fs::remove(tree_.Folder() / "map-trace.txt");
    bool sent = false;
    options_.whileRunning = [&](pid_t pid) {
      if (sent || c.signals.empty() || Trace("map").find("PID ") == std::string::npos) return;
      for (int sig : c.signals) ::kill(pid, sig);
      sent = true;
    };
    const auto r = Run({true, c.flags}, {false, {}}, {"-f:" + db.string()});
    // In the case without signals, sent must stay false.
    EXPECT_EQ(sent, !c.signals.empty()) << r.out;
    const std::string trace = Trace("map");
    ASSERT_NE(trace.find("CHILD "), std::string::npos) << trace;
    ASSERT_NE(trace.find("PID "), std::string::npos) << trace;
    const pid_t tool = std::stoi(trace.substr(trace.find("PID ") + 4));
    const pid_t helper = std::stoi(trace.substr(trace.find("CHILD ") + 6));
    const bool ended =
        WaitFor([&] { return LiveMembers(tool).empty() && ProcessEnded(helper); }, std::chrono::seconds(10));
    EXPECT_TRUE(ended);
    if (!ended) {
      ::kill(-tool, SIGKILL);
      ::kill(helper, SIGKILL);
    }
  }
}

// The image is a 16-byte file of zeros. With the tools installed, the invalid extra paths are
// reported but leave both failure bits clear. Without the tools, both bits 4 and 8 are set.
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
