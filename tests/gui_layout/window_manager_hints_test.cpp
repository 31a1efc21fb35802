// What the serial settings dialog asks of an X window manager: a title, a
// border and a close box, at one fixed size; no minimize or maximize; and
// what a window manager (openbox) then allows it.
#include <gtest/gtest.h>

#include "program_runner.h"

namespace tq::test {
namespace {

TEST(SerialSettingsDialogUnderX, AsksForATitleBorderAndCloseBoxOnlyAtOneSize) {
  const auto run = RunOnVirtualDisplay(TQ_DIALOG_HINTS_PROGRAM, {}, "1024x768x24", 172, std::chrono::seconds(60));
  if (!run) GTEST_SKIP() << "Xvfb is not installed";
  EXPECT_EQ(run->exitCode, 0) << run->out << run->err;
  EXPECT_NE(run->out.find("decorations: "), std::string::npos) << run->out;
}

TEST(SerialSettingsDialogUnderX, AWindowManagerLetsItBeClosedAndMovedButNotMaximizedOrResized) {
  const auto manager = FindOnPath("openbox");
  if (manager.empty()) GTEST_SKIP() << "openbox is not installed";
  const auto run = RunOnVirtualDisplay(TQ_DIALOG_HINTS_PROGRAM, {"under-window-manager", manager.string()},
                                       "1024x768x24", 182, std::chrono::seconds(60));
  if (!run) GTEST_SKIP() << "Xvfb is not installed";
  EXPECT_EQ(run->exitCode, 0) << run->out << run->err;
  EXPECT_NE(run->out.find("allowed: "), std::string::npos) << run->out;
}

}  // namespace
}  // namespace tq::test
