// The main window on a virtual X display: no text cut at the default and at
// the minimum size, none on a laptop's screen where the window fits itself
// to the screen, with the screenshots left in the build folder.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

#include "program_runner.h"

namespace tq::test {
namespace fs = std::filesystem;
namespace {

TEST(MainWindowScreenshots, NoTextIsCutAtTheDefaultOrTheMinimumSize) {
  const fs::path out = TQ_SCREENSHOT_DIR;
  fs::remove_all(out);
  // The packages list installs Xvfb, so CI always runs this. Its own range
  // of display numbers: other tests on a virtual display may start at the
  // same moment.
  const auto run = RunOnVirtualDisplay(TQ_SCREENSHOT_PROGRAM, {out.string()}, "1280x1024x24", 142,
                                       std::chrono::seconds(120));
  if (!run) GTEST_SKIP() << "Xvfb is not installed";
  const ProgramResult& result = *run;
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  for (const char* model : {"serial_470", "usb_7200", "ftp_8600_boot_image", "ftp_dorvex_display",
                            "socket_y7"}) {
    for (const char* size : {"default", "minimum"}) {
      const fs::path file = out / (std::string(model) + "_" + size + ".png");
      const QImage image(QString::fromStdString(file.string()));
      EXPECT_FALSE(image.isNull()) << file;
    }
  }
}

TEST(MainWindowScreenshots, OnALaptopScreenTheWholeWindowWithItsLogAndStatusBarIsOnScreen) {
  const fs::path out = std::string(TQ_SCREENSHOT_DIR) + "_laptop";
  fs::remove_all(out);
  const auto run = RunOnVirtualDisplay(TQ_SCREENSHOT_PROGRAM, {out.string(), "first-size"}, "1366x768x24", 162,
                                       std::chrono::seconds(120));
  if (!run) GTEST_SKIP() << "Xvfb is not installed";
  EXPECT_EQ(run->exitCode, 0) << run->out << run->err;
  for (const char* model : {"serial_470", "usb_7200", "ftp_8600_boot_image", "ftp_dorvex_display", "socket_y7"})
    EXPECT_FALSE(QImage(QString::fromStdString((out / (std::string(model) + "_first.png")).string())).isNull())
        << model;
}

TEST(MainWindowScreenshots, OnAScaledScreenSmallerThanTheMinimumTheScreenWinsAndTheStatusBarIsOnScreen) {
  // 1920 x 1080 pixels at a scale of 2 leave 960 x 540: less than the
  // minimum height, so the window takes the screen's and its content scrolls.
  const auto manager = FindOnPath("openbox");
  if (manager.empty()) GTEST_SKIP() << "openbox is not installed";
  const fs::path out = std::string(TQ_SCREENSHOT_DIR) + "_scaled";
  fs::remove_all(out);
  const auto run = RunOnVirtualDisplay(TQ_SCREENSHOT_PROGRAM, {out.string(), "first-size", manager.string()},
                                       "1920x1080x24", 232, std::chrono::seconds(120), {{"QT_SCALE_FACTOR", "2"}});
  if (!run) GTEST_SKIP() << "Xvfb is not installed";
  EXPECT_EQ(run->exitCode, 0) << run->out << run->err;
  for (const char* model : {"serial_470", "usb_7200", "ftp_8600_boot_image", "ftp_dorvex_display", "socket_y7"}) {
    EXPECT_FALSE(QImage(QString::fromStdString((out / (std::string(model) + "_first.png")).string())).isNull())
        << model;
    EXPECT_NE(run->out.find(std::string(model) + "_first.png: window "), std::string::npos) << run->out;
  }
  EXPECT_NE(run->out.find("scrolling"), std::string::npos) << run->out;
}

}  // namespace
}  // namespace tq::test
