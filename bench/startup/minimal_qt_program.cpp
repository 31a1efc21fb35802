// The yardsticks of the start-up benchmark: a Qt program that prints one
// line, built twice, against Qt Core only and with Qt Widgets (the window's
// libraries, loaded as Torquelle loads them; the window itself is made only
// with --window, after the line, as it needs a display).
#include <cstdio>
#include <cstring>

#ifdef TQ_MINIMAL_WIDGETS
#include <QApplication>
#include <QLabel>
#else
#include <QCoreApplication>
#endif

int main(int argc, char** argv) {
#ifdef TQ_MINIMAL_WIDGETS
  std::printf("started\n");
  std::fflush(stdout);
  if (argc < 2 || std::strcmp(argv[1], "--window") != 0) return 0;
  QApplication app(argc, argv);
  QLabel label("started");
  label.show();
  return app.exec();
#else
  QCoreApplication app(argc, argv);
  std::printf("started\n");
  std::fflush(stdout);
  return 0;
#endif
}
