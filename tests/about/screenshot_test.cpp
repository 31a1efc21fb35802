// Screenshots of the three windows on a virtual X display, for review.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

#include "program_runner.h"

namespace tq::test {
namespace fs = std::filesystem;
namespace {

TEST(AboutScreenshots, SavesTheThreeWindows) {
  const fs::path xvfbRun = FindOnPath("xvfb-run");
  if (xvfbRun.empty() || FindOnPath("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
  const fs::path out = TQ_SCREENSHOT_DIR;
  fs::remove_all(out);
  ProgramOptions options;
  options.timeout = std::chrono::seconds(60);
  options.unsetEnv = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"};
  const auto result = RunProgram(xvfbRun, {"-a", "-s", "-screen 0 1024x768x24",
                                              TQ_SCREENSHOT_PROGRAM,
                                              (fs::path(TQ_BIN_DIR) / "Kolbrand.so").string(),
                                              out.string()},
                                 options);
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  for (const char* name : {"about.png", "technical_support.png", "license_agreement.png"}) {
    const QImage image(QString::fromStdString((out / name).string()));
    ASSERT_FALSE(image.isNull()) << name;
    EXPECT_EQ(image.width(), 519) << name;
    EXPECT_EQ(image.height(), 268) << name;
  }
}

}  // namespace
}  // namespace tq::test
