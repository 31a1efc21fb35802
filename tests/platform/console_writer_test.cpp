#include "tq/console_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

namespace {

// The console is standard output, written unchanged; a reader that went
// away does not end the process.
TEST(ConsoleWriter, WritesUnchangedAndSurvivesAClosedPipe) {
  testing::internal::CaptureStdout();
  tq::WriteConsole("line one\n");
  tq::WriteConsole("no line end");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "line one\nno line end");

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int saved = ::dup(STDOUT_FILENO);
  ::close(fds[0]);
  ::dup2(fds[1], STDOUT_FILENO);
  tq::WriteConsole("into a closed pipe\n");
  std::clearerr(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(fds[1]);
  SUCCEED();  // still running
}

}  // namespace
