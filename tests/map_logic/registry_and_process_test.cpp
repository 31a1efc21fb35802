// The registry stand-in, the open-command split and the process runner.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "ftp_test_folder.h"
#include "tq/installation.h"
#include "tq/process_runner.h"
#include "tq/registry.h"

namespace tq::test {
namespace {
namespace fs = std::filesystem;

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

TEST(SplitProgramCommand, QuotedProgramThenBlankSeparatedWords) {
  struct Case {
    const char* command;
    std::string program;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"\"/opt/my tool/run\"", "/opt/my tool/run", {}},
      {"  \"/opt/a\"\"b/run\" --x  y ", "/opt/a\"b/run", {"--x", "y"}},
      {"/usr/bin/tool -q", "/usr/bin/tool", {"-q"}},
      {"\"/no/end", "/no/end", {}},
      {"/bin/x $(rm -rf /) ;ls", "/bin/x", {"$(rm", "-rf", "/)", ";ls"}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const ProgramCommand split = SplitProgramCommand(c.command);
    EXPECT_EQ(split.program, c.program);
    EXPECT_EQ(split.arguments, c.arguments);
  }
}

TEST(RunProgramAndWait, ExitCodesReadAsSignedBytes) {
  struct Case {
    const char* script;
    int code;
  };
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
  wait.onWake = [&] { return ++wakes < 4; };
  const auto start = std::chrono::steady_clock::now();
  const auto outcome = RunProgramAndWait({"/bin/sleep", {"30"}}, wait);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  ASSERT_TRUE(outcome.started());
  EXPECT_TRUE(outcome.terminated);
  EXPECT_EQ(wakes, 4);
  EXPECT_EQ(outcome.exitCode, kTerminatedCode);
}

// Gone, or a zombie waiting for init to reap it.
bool ProcessEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const auto paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z';
}

TEST(RunProgramAndWait, TerminationEndsWhatTheProgramStarted) {
  TestFolder folder;
  const fs::path pidFile = folder / "helper.pid";
  ProcessWait wait;
  wait.wakeInterval = std::chrono::milliseconds(5);
  // Terminated once the helper has reported its process id.
  wait.onWake = [&] { return ReadAll(pidFile).find('\n') == std::string::npos; };
  const auto outcome = RunProgramAndWait(
      {"/bin/sh", {"-c", "sleep 30 & echo $! > \"$0\"; wait", pidFile.string()}}, wait);
  ASSERT_TRUE(outcome.terminated);
  const pid_t helper = static_cast<pid_t>(std::stol(ReadAll(pidFile)));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ProcessEnded(helper) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(ProcessEnded(helper));
  if (!ProcessEnded(helper)) ::kill(helper, SIGKILL);
}

TEST(RunProgramAndWait, ProgramThatCannotStartEndsTheWait) {
  int wakes = 0;
  ProcessWait wait;
  wait.onWake = [&] { return ++wakes > 0; };
  const auto missing = RunProgramAndWait({"/nonexistent/tool", {}}, wait);
  EXPECT_EQ(missing.error, ProcessError::StartFailed);
  EXPECT_NE(missing.startErrno, 0);
  EXPECT_EQ(RunProgramAndWait({"", {}}, wait).error, ProcessError::EmptyProgram);
  EXPECT_EQ(wakes, 0);
}

}  // namespace
}  // namespace tq::test
