// Screenshots of the three windows on a virtual X display, for review.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

#include "program_runner.h"

namespace tq::test {
namespace fs = std::filesystem;
namespace {

// Runs a separate screenshot program against the built Kolbrand.so on an Xvfb screen
// "1024x768x24", with a 60-second limit; the program writes its PNGs into the screenshot
// directory.
TEST(AboutScreenshots, SavesTheThreeWindows) {
  const fs::path out = TQ_SCREENSHOT_DIR;
  // The directory is cleared first, so pictures left from an earlier run cannot pass the checks
  // below.
  fs::remove_all(out);
  const std::string library = (fs::path(TQ_BIN_DIR) / "Kolbrand.so").string();
  const auto run =
      RunOnVirtualDisplay(TQ_SCREENSHOT_PROGRAM, {library, out.string()}, "1024x768x24", 99, std::chrono::seconds(60));
  // An empty result means no virtual display could be started, and the test is skipped, not
  // failed.
  if (!run) GTEST_SKIP() << "Xvfb is not installed";
  const ProgramResult& result = *run;
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  for (const char* name : {"about.png", "technical_support.png", "license_agreement.png"}) {
    const QImage image(QString::fromStdString((out / name).string()));
    ASSERT_FALSE(image.isNull()) << name;
    // All three windows must come out at the same 519 by 268 pixels.
    EXPECT_EQ(image.width(), 519) << name;
    EXPECT_EQ(image.height(), 268) << name;
  }
}

}  // namespace
}  // namespace tq::test
