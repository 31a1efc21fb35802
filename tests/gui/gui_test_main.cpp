// The window tests need one application object and no display. The
// offscreen platform gets two screens: a large primary and a laptop's
// screen to its right, so placements can be checked on either.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>

namespace {

// The platform takes the screens in the order of their names, the first as
// the primary one.
constexpr const char* kScreens = R"({"screens": [
  {"name": "Desk", "x": 0, "y": 0, "width": 1920, "height": 1200, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
  {"name": "Laptop", "x": 1920, "y": 0, "width": 1366, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
]})";

}  // namespace

int main(int argc, char** argv) {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  QString config;
  if (platform.isEmpty() || platform == "offscreen") {
    config = QDir::temp().filePath(QString("torquelle-gui-screens-%1.json").arg(::getpid()));
    QFile file(config);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(kScreens);
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toUtf8());
  }
  QApplication app(argc, argv);
  if (!config.isEmpty()) QFile::remove(config);  // read when the platform started
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
