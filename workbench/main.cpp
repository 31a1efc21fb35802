// Program entry. A first argument that is not empty makes this a batch run:
// it runs inside the window's start, before any window or message loop
// exists, so it needs no display.
#include <string>
#include <vector>

#include "frm_main.h"
#include "program_folder.h"
#include "win_main.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto folder = tq::ProgramFolder();
  if (!args.empty() && !args[0].empty()) {
    tq::NullFormHost host;
    tq::TMainForm form(folder, &host);
    form.FormCreate(args);
    return static_cast<int>(form.FExitBits);
  }
  return tq::WinMain(argc, argv, folder);
}
