// Program entry. A first argument that is not empty makes this a batch run:
// it runs inside the window's start, before any window or message loop
// exists, so it needs no display.
#include <QApplication>
#include <string>
#include <vector>

#include "frm_main.h"
#include "program_folder.h"
#include "main_window.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto folder = tq::ProgramFolder();
  if (!args.empty() && !args[0].empty()) {
    tq::NullFormHost host;
    tq::TMainForm form(folder, &host);
    form.FormCreate(args);
    return static_cast<int>(form.FExitBits);
  }
  QApplication app(argc, argv);
  tq::MainWindow window(folder);
  window.Form().FormCreate(args);
  window.show();
  return app.exec();
}
