#include "win_main.h"

#include <QApplication>

#include "main_window.h"

namespace tq {

int WinMain(int argc, char** argv, const std::filesystem::path& programFolder) {
  QApplication app(argc, argv);
  MainWindow window(programFolder);
  window.Form().FormCreate(std::vector<std::string>(argv + 1, argv + argc));
  window.show();
  return app.exec();
}

}  // namespace tq
