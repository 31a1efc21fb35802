#include "win_main.h"

#include <QApplication>
#include <QMessageBox>

#include "main_window.h"
#include "varnel_skins.h"

namespace tq {

int WinMain(int argc, char** argv, const std::filesystem::path& programFolder) {
  QApplication app(argc, argv);
  // Module starts before the main window: the dialog and progress modules
  // set nothing; the skin module registers its skins until the end.
  VarnelSkins skins;
  try {
    MainWindow window(programFolder);
    window.Create(std::vector<std::string>(argv + 1, argv + argc));
    // A batch job carried out inside the window's start ends the process.
    if (window.Form().BatchRan()) return static_cast<int>(window.Form().FExitBits);
    window.show();
    app.exec();
  } catch (const std::exception& e) {
    // The application's exception handler, for what escapes the window.
    QMessageBox::critical(nullptr, "Torquelle", QString::fromStdString(e.what()));
  }
  return 0;
}

}  // namespace tq
