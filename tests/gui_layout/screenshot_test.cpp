// The main window on a virtual X display: no text cut at the default and at
// the minimum size, with the screenshots left in the build folder.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

#include "program_runner.h"

namespace tq::test {
namespace fs = std::filesystem;
namespace {

fs::path OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "";
  for (std::size_t start = 0; start <= dirs.size();) {
    const auto end = std::min(dirs.find(':', start), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / program;
    if (fs::exists(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

TEST(MainWindowScreenshots, NoTextIsCutAtTheDefaultOrTheMinimumSize) {
  // The packages list installs Xvfb, so CI always runs this.
  const fs::path xvfbRun = OnPath("xvfb-run");
  if (xvfbRun.empty() || OnPath("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
  const fs::path out = TQ_SCREENSHOT_DIR;
  fs::remove_all(out);
  ProgramOptions options;
  options.timeout = std::chrono::seconds(120);
  options.unsetEnv = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"};
  const auto result = RunProgram(
      xvfbRun, {"-a", "-s", "-screen 0 1280x1024x24", TQ_SCREENSHOT_PROGRAM, out.string()}, options);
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

}  // namespace
}  // namespace tq::test
