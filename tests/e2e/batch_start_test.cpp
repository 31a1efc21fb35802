// The real executable started from its own folder without a display.
#include <gtest/gtest.h>

#include "install_tree.h"
#include "program_runner.h"

using namespace tq::test;

TEST(BatchStart, RunsWithoutADisplay) {
  InstallTree tree("batch-start");
  ProgramOptions opts;
  opts.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  opts.timeout = std::chrono::seconds(30);
  auto r = RunProgram(tree.Program(), {"-m:7200", "-f:/nonexistent/B7200_1_1.HEX"}, opts);
  EXPECT_FALSE(r.timedOut);
  EXPECT_NE(r.exitCode, -1) << r.err;
}
