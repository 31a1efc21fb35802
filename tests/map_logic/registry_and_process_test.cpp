// The registry stand-in, the open-command split and the process runner.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "ftp_test_folder.h"
#include "program_runner.h"
#include "tq/installation.h"
#include "tq/process_runner.h"
#include "tq/registry.h"

namespace tq::test {
namespace {
namespace fs = std::filesystem;

// Key names are compared without regard to case and a trailing backslash is ignored. "@" holds the
// default value, and named values are also matched without regard to case. A key with no values
// reads as nullopt, "\\" names no key, and a missing file has no keys.
TEST(ClassesRootRegistry, ReadsKeysAndDefaultValuesWithoutRegardToCase) {
  TestFolder folder;
  const auto file = folder.Write("Registry.ini",
                                 "[TVL.File\\shell\\open\\command]\r\n@=\"/opt/t v/tool\" \"%1\"\r\n"
                                 "Other=x\r\n[Empty.File\\shell\\open\\command]\r\n");
  const ClassesRootRegistry reg(file);
  EXPECT_TRUE(reg.KeyExists("TVL.File\\shell\\open\\command\\"));
  EXPECT_TRUE(reg.KeyExists("tvl.file\\SHELL\\open\\command"));
  // Quotes at both ends of a value stay: they belong to the command.
  EXPECT_EQ(reg.ReadValue("tvl.file\\shell\\open\\command\\"), "\"/opt/t v/tool\" \"%1\"");
  EXPECT_EQ(reg.ReadValue("TVL.File\\shell\\open\\command", "other"), "x");
  EXPECT_TRUE(reg.KeyExists("Empty.File\\shell\\open\\command"));
  EXPECT_EQ(reg.ReadValue("Empty.File\\shell\\open\\command"), std::nullopt);
  EXPECT_FALSE(reg.KeyExists("BLOGIC.File\\shell\\open\\command\\"));
  EXPECT_FALSE(reg.KeyExists("\\"));
  EXPECT_FALSE(ClassesRootRegistry(folder / "missing.ini").KeyExists("TVL.File"));
}

// With no Installation.ini the file is Registry.ini in the folder. A relative File setting is
// resolved against the folder and an absolute one is kept as given.
TEST(ClassesRootRegistry, FileIsNamedByTheInstallation) {
  TestFolder folder;
  const InstallationSettings none(folder.Path());
  EXPECT_EQ(ClassesRootRegistry::ForInstallation(none, folder.Path()).File(), folder / "Registry.ini");
  folder.Write("Installation.ini", "[Registry]\r\nFile=elsewhere/classes.ini\r\n");
  const InstallationSettings relative(folder.Path());
  EXPECT_EQ(ClassesRootRegistry::ForInstallation(relative, folder.Path()).File(),
            folder / "elsewhere/classes.ini");
  folder.Write("Installation.ini", "[Registry]\r\nFile=/etc/classes.ini\r\n");
  const InstallationSettings absolute(folder.Path());
  EXPECT_EQ(ClassesRootRegistry::ForInstallation(absolute, folder.Path()).File(), "/etc/classes.ini");
}

TEST(SplitProgramCommand, QuotedOrLongestExistingProgramThenBlankSeparatedWords) {
  TestFolder folder;
  const std::string base = folder.Path().string();
  fs::create_directories(folder / "My Tools");
  folder.Write("My", "");
  folder.Write("My Tools/run", "");
  folder.Write("My Tools/run fast", "");
  struct Case {
    std::string command;
    std::string program;
    std::vector<std::string> arguments;
  };
  // In order: a doubled quote inside quotes stands for one quote; an unclosed quote takes the rest
  // as the program; shell syntax is not interpreted, only split on blanks; an empty command gives
  // an empty program. Where no unquoted prefix exists, the first word is the program.
  const Case cases[] = {
      {"\"/opt/my tool/run\"", "/opt/my tool/run", {}},
      {"  \"/opt/a\"\"b/run\" --x  y ", "/opt/a\"b/run", {"--x", "y"}},
      {"/usr/bin/tool -q", "/usr/bin/tool", {"-q"}},
      {"\"/no/end", "/no/end", {}},
      {"/bin/x $(rm -rf /) ;ls", "/bin/x", {"$(rm", "-rf", "/)", ";ls"}},
      {"", "", {}},
      // Unquoted: the longest run of words that names an existing file.
      {base + "/My Tools/run -q", base + "/My Tools/run", {"-q"}},
      {base + "/My Tools/run fast -q", base + "/My Tools/run fast", {"-q"}},
      {base + "/My Other -q", base + "/My", {"Other", "-q"}},
      {base + "/None here -q", base + "/None", {"here", "-q"}},
      // A relative name is never looked for in the current folder.
      {"My Tools/run", "My", {"Tools/run"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const ProgramCommand split = SplitProgramCommand(c.command);
    EXPECT_EQ(split.program, c.program);
    EXPECT_EQ(split.arguments, c.arguments);
  }
}

// The empty and "relative" PATH entries are not searched. "plain" exists but lacks execute
// permission, so it is not returned. A name containing a folder is returned as given without any
// check.
TEST(FindProgram, NameWithoutAFolderIsLookedUpOnThePathOnly) {
  TestFolder folder;
  fs::create_directories(folder / "bin");
  const auto tool = folder.Write("bin/tool", "#!/bin/sh\n");
  fs::permissions(tool, fs::perms::owner_all);
  folder.Write("bin/plain", "");
  const std::string path = ":relative:" + (folder / "bin").string() + ":/usr/bin";
  EXPECT_EQ(FindProgram("tool", path), tool.string());
  EXPECT_EQ(FindProgram("sh", path), "/usr/bin/sh");
  EXPECT_EQ(FindProgram("plain", path), std::nullopt);
  EXPECT_EQ(FindProgram("missing", path), std::nullopt);
  EXPECT_EQ(FindProgram("tool", ""), std::nullopt);
  EXPECT_EQ(FindProgram("/abs/tool", ""), "/abs/tool");
}

TEST(RunProgramAndWait, ExitCodesReadAsSignedBytes) {
  struct Case {
    const char* script;
    int code;
  };
  // The status byte reads as signed, so 243 becomes 243 - 256 = -13. A death by signal reads as
  // 128 plus the signal, 137 for SIGKILL, and does not count as terminated.
  for (const Case c : {Case{"exit 0", 0}, Case{"exit 3", 3}, Case{"exit 243", -13},
                       Case{"kill -KILL $$", 128 + SIGKILL}}) {
    SCOPED_TRACE(c.script);
    const auto outcome = RunProgramAndWait({"/bin/sh", {"-c", c.script}}, {});
    ASSERT_TRUE(outcome.started());
    EXPECT_FALSE(outcome.terminated);
    EXPECT_EQ(outcome.exitCode, c.code);
  }
}

TEST(RunProgramAndWait, ArgumentsReachTheProgramUnchanged) {
  TestFolder folder;
  const fs::path out = folder / "args.txt";
  const std::string tricky = "a \"b\" $(c) ;d 'e'";
  const auto outcome =
      RunProgramAndWait({"/bin/sh", {"-c", "printf '%s|' \"$@\" > \"$0\"", out.string(), tricky, ""}}, {});
  ASSERT_TRUE(outcome.started());
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(ReadAll(out), tricky + "||");
}

TEST(RunProgramAndWait, WakesWhileRunningAndTerminatesOnRequest) {
  int wakes = 0;
  ProcessWait wait;
  wait.wakeInterval = std::chrono::milliseconds(5);
  // Returning false stops the wait. The fourth call brings wakes to 4 and returns false, after
  // which the program is terminated long before its 30 s sleep ends.
  wait.onWake = [&] { return ++wakes < 4; };
  const auto start = std::chrono::steady_clock::now();
  const auto outcome = RunProgramAndWait({"/bin/sleep", {"30"}}, wait);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  ASSERT_TRUE(outcome.started());
  EXPECT_TRUE(outcome.terminated);
  EXPECT_EQ(wakes, 4);
  EXPECT_EQ(outcome.exitCode, kTerminatedCode);
}

// Each helper placement is tried both with the runner terminating the script and with the script
// exiting by itself. In every case the helper must end within 5 s, whether it is in the group, in
// its own group or session, or already orphaned.
TEST(RunProgramAndWait, TerminationAndTheProgramsEndEndWhatTheProgramStarted) {
  // Each helper writes its process id into "$0" once it stands where it is
  // meant to, then becomes `sleep 30`.
  const std::string report = "'echo $$ > \"$0\"; exec sleep 30' \"$0\"";
  struct Helper {
    const char* name;
    std::string start;
  };
  const Helper helpers[] = {
      {"in the group", "sh -c " + report + " &"},
      {"a session of its own", "setsid sh -c " + report + " &"},
      {"a group of its own",
       std::string(TQ_SYSTEM_PYTHON) +
           " -c 'import os, sys; os.setpgid(0, 0); open(sys.argv[1], \"w\").write(\"%d\\n\" % os.getpid()); "
           "os.execvp(\"sleep\", [\"sleep\", \"30\"])' \"$0\" &"},
      // Its parent gone at once: the helper is an orphan from the start.
      {"an orphan in a session of its own", "(setsid sh -c " + report + " &);"},
  };
  for (const Helper& h : helpers)
    for (const bool terminated : {true, false}) {
      SCOPED_TRACE(h.name);
      SCOPED_TRACE(terminated ? "terminated" : "ended by itself");
      TestFolder folder;
      const fs::path pidFile = folder / "helper.pid";
      ProcessWait wait;
      wait.wakeInterval = std::chrono::milliseconds(5);
      // Terminated once the helper has reported its process id.
      wait.onWake = [&] { return !terminated || ReadAll(pidFile).find('\n') == std::string::npos; };
      // The script waits until the pid file is non-empty, then either sleeps so it must be
      // terminated or exits at once.
      const std::string script = h.start + " while [ ! -s \"$0\" ]; do sleep 0.01; done; " +
                                 (terminated ? "sleep 30" : "exit 0");
      const auto outcome = RunProgramAndWait({"/bin/sh", {"-c", script, pidFile.string()}}, wait);
      ASSERT_TRUE(outcome.started());
      EXPECT_EQ(outcome.terminated, terminated);
      const std::string pid = ReadAll(pidFile);
      ASSERT_NE(pid.find('\n'), std::string::npos) << script;
      const pid_t helper = static_cast<pid_t>(std::stol(pid));
      const bool ended = WaitFor([&] { return ProcessEnded(helper); }, std::chrono::seconds(5));
      EXPECT_TRUE(ended) << script;
      if (!ended) ::kill(helper, SIGKILL);
    }
}

TEST(RunProgramAndWait, ProgramThatCannotStartEndsTheWait) {
  int wakes = 0;
  ProcessWait wait;
  // No failure may reach the wake callback: wakes stays 0 across all three calls.
  wait.onWake = [&] { return ++wakes > 0; };
  const auto missing = RunProgramAndWait({"/nonexistent/tool", {}}, wait);
  EXPECT_EQ(missing.error, ProcessError::StartFailed);
  EXPECT_NE(missing.startErrno, 0);
  EXPECT_EQ(RunProgramAndWait({"", {}}, wait).error, ProcessError::EmptyProgram);
  // A bare name that is not on the PATH reports NotFound, while an absolute path that cannot be
  // run reports StartFailed along with its errno.
  EXPECT_EQ(RunProgramAndWait({"no-such-tool-anywhere", {}}, wait).error, ProcessError::NotFound);
  EXPECT_EQ(wakes, 0);
}

}  // namespace
}  // namespace tq::test
