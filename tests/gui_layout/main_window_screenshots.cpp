// Opens the main window for one model of each class, at its default size
// and at its minimum size, on a real X display; saves each as a PNG for a
// person to look at and lists every label, box or button that cuts its
// text: main_window_screenshots <output folder>. Exit code 1 when any does.
// With "first-size" after the folder, each window opens at the size it
// chooses for the screen, and is also checked to lie on the screen with
// its log and its status bar.
#include <QApplication>
#include <QTest>
#include <cstdio>
#include <filesystem>

#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>

#include "install_tree.h"
#include "main_window.h"
#include "text_fit.h"
#include "varnel_skins.h"

namespace {
namespace fs = std::filesystem;

struct Case {
  const char* name;
  const char* model;      // the model list's text
  int index;
  const char* file;       // the remembered flash file, below the tree
};

// One model per class; the 8600 with a boot image shows every option row,
// the display has the longest entry of the model list.
const Case kCases[] = {
    {"serial_470", "470", 0, "images/Image.B70"},
    {"usb_7200", "7200", 4, "images/B7200_X_1_2.HEX"},
    {"ftp_8600_boot_image", "8600", 8, "images/B8600_Boot.BIN"},
    {"ftp_dorvex_display", "Dorvex Display", 14, "images/DorvexMeterWS_1.BIN"},
    {"socket_y7", "Y7", 13, "images/Peer.RUN"},
};

const std::pair<const char*, QSize> kSizes[] = {{"default", QSize(694, 931)}, {"minimum", QSize(680, 620)}};

}  // namespace

int main(int argc, char** argv) {
  const bool firstSize = argc == 3 && std::string(argv[2]) == "first-size";
  if (argc != 2 && !firstSize) {
    std::fprintf(stderr, "usage: main_window_screenshots <output folder> [first-size]\n");
    return 2;
  }
  const fs::path out = argv[1];
  fs::create_directories(out);
  QApplication app(argc, argv);
  tq::VarnelSkins skins;
  int cut = 0;
  const std::vector<std::pair<const char*, QSize>> sizes =
      firstSize ? std::vector<std::pair<const char*, QSize>>{{"first", QSize()}}
                : std::vector<std::pair<const char*, QSize>>(std::begin(kSizes), std::end(kSizes));
  for (const Case& c : kCases) {
    for (const auto& [sizeName, size] : sizes) {
      tq::test::InstallTree tree(std::string("screenshot-") + c.name + "-" + sizeName);
      const fs::path file = tree.WriteFile(c.file, "image");
      tree.SetSetting("Default", "BrenvikType", std::to_string(c.index));
      tree.SetSetting("Default", std::string("FlashFile_") + c.model, file.string());
      tq::MainWindow window(tree.Folder());
      window.Create({});
      if (size.isValid()) window.resize(size);
      window.show();
      if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "%s %s: the window was never shown\n", c.name, sizeName);
        return 2;
      }
      QTest::qWait(50);  // the layout settles after the first show
      const std::string shot = std::string(c.name) + "_" + sizeName + ".png";
      if (!window.grab().save(QString::fromStdString((out / shot).string()), "PNG")) {
        std::fprintf(stderr, "%s: not saved\n", shot.c_str());
        return 2;
      }
      if (!size.isValid()) {
        const QRect room = window.screen()->availableGeometry();
        const std::pair<const char*, QRect> parts[] = {
            {"window", window.frameGeometry()},
            {"results log", QRect(window.findChild<QPlainTextEdit*>("redStatus")->mapToGlobal(QPoint(0, 0)),
                                  window.findChild<QPlainTextEdit*>("redStatus")->size())},
            {"status bar", QRect(window.statusBar()->mapToGlobal(QPoint(0, 0)), window.statusBar()->size())}};
        for (const auto& [part, rect] : parts)
          if (!room.contains(rect)) {
            std::printf("%s: the %s at %d,%d %dx%d lies beyond the screen's %dx%d\n", shot.c_str(), part, rect.x(),
                        rect.y(), rect.width(), rect.height(), room.width(), room.height());
            ++cut;
          }
      } else if (window.size() != size) {
        std::printf("%s: the window is %dx%d, not %dx%d\n", shot.c_str(), window.width(),
                    window.height(), size.width(), size.height());
        ++cut;
      }
      for (const QString& line : tq::test::CutTexts(window)) {
        std::printf("%s: %s\n", shot.c_str(), line.toLocal8Bit().constData());
        ++cut;
      }
      window.close();
    }
  }
  std::fflush(stdout);
  return cut == 0 ? 0 : 1;
}
