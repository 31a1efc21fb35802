// The yardstick of the start-up benchmark: a program linked with the same
// Qt libraries as Torquelle that makes an application object and prints
// one line.
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::printf("started\n");
  std::fflush(stdout);
  return 0;
}
