// Opens the main window for one model of each class, at its default size
// and at its minimum size, on a real X display; saves each as a PNG for a
// person to look at and lists every label, box or button that cuts its
// text: main_window_screenshots <output folder>. Exit code 1 when any does.
// With "first-size" after the folder, each window opens at the size it
// chooses for the screen, and is also checked to lie on the screen with
// its log and its status bar; a window manager named after it is started
// first. Where the screen is smaller than the window's minimum size, the
// content scrolls: the log is then checked where it shows.
#include <QApplication>
#include <QTest>
#include <cstdio>
#include <filesystem>

#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>

#include "install_tree.h"
#include "main_window.h"
#include "text_fit.h"
#include "varnel_skins.h"
#include "window_placement.h"
#include "x_desktop.h"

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
  const bool firstSize = (argc == 3 || argc == 4) && std::string(argv[2]) == "first-size";
  if (argc != 2 && !firstSize) {
    std::fprintf(stderr, "usage: main_window_screenshots <output folder> [first-size [window manager]]\n");
    return 2;
  }
  tq::test::XDesktop desktop;
  if (argc == 4 && !desktop.StartWindowManager(argv[3])) {
    std::fprintf(stderr, "the window manager did not start\n");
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
      // The layout settles after the first show; a window manager tells its
      // frame, and the window keeps it on the screen.
      const QRect room = window.screen()->availableGeometry();
      // Whether it got there is checked below, with what lies where.
      if (!size.isValid()) static_cast<void>(QTest::qWaitFor([&] { return room.contains(window.frameGeometry()); }, 5000));
      QTest::qWait(50);
      const std::string shot = std::string(c.name) + "_" + sizeName + ".png";
      if (!window.grab().save(QString::fromStdString((out / shot).string()), "PNG")) {
        std::fprintf(stderr, "%s: not saved\n", shot.c_str());
        return 2;
      }
      if (!size.isValid()) {
        auto global = [](const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
        auto* content = window.findChild<QScrollArea*>("pnlContent");
        auto* logPane = window.findChild<QPlainTextEdit*>("redStatus");
        const tq::WindowSize minimum = tq::MinimumSizeOn(
            {room.left(), room.top(), room.right() + 1, room.bottom() + 1},
            {window.geometry().left() - window.frameGeometry().left(),
             window.geometry().top() - window.frameGeometry().top(),
             window.frameGeometry().right() - window.geometry().right(),
             window.frameGeometry().bottom() - window.geometry().bottom()});
        const bool belowMinimum = minimum.width < tq::kMinimumWidth || minimum.height < tq::kMinimumHeight;
        // Where the screen holds the minimum, nothing scrolls.
        const bool scrolls = content->verticalScrollBar()->isVisible() || content->horizontalScrollBar()->isVisible();
        if (scrolls && !belowMinimum) {
          std::printf("%s: the content scrolls on a screen that holds the minimum size\n", shot.c_str());
          ++cut;
        }
        std::printf("%s: window %dx%d on %dx%d%s\n", shot.c_str(), window.width(), window.height(), room.width(),
                    room.height(), scrolls ? ", scrolling" : "");
        // Where it scrolls, the log is reached by scrolling to it.
        if (scrolls) {
          content->ensureWidgetVisible(logPane);
          QApplication::processEvents();
          const std::string scrolled = std::string(c.name) + "_" + sizeName + "_scrolled_to_log.png";
          window.grab().save(QString::fromStdString((out / scrolled).string()), "PNG");
        }
        const QRect log = global(logPane);
        const std::pair<const char*, QRect> parts[] = {
            {"window", window.frameGeometry()},
            {"results log", scrolls ? log.intersected(global(content->viewport())) : log},
            {"status bar", global(window.statusBar())}};
        for (const auto& [part, rect] : parts)
          if (rect.isEmpty() || !room.contains(rect)) {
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
