// Program entry. A command line that names a file (e, v or f) is a batch
// run: it runs inside the window's start with no application object and no
// window, so it needs no display, and ends the process with its error bits.
// Any other command line opens the window, which shows why nothing ran.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "command_line.h"
#include "frm_main.h"
#include "program_folder.h"
#include "tq/display_check.h"
#include "win_main.h"

namespace {

// The one line a window start without a display leaves on standard error.
constexpr const char* kNoDisplayLine =
    "Torquelle: no display for the window. For an unattended run name the model and a file, "
    "e.g. -m:8600 -i:<address> -f:<boot image> (see the README).";

}  // namespace

int main(int argc, char** argv) {
  // First of all: a stop that comes while the program starts is a Cancel,
  // never the end of the process half-way.
  tq::InstallBatchStopHandlers();
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto folder = tq::ProgramFolder();
  if (!args.empty() && !args[0].empty() && tq::HasFileOption(args)) {
    tq::BatchFormHost host;
    tq::TMainForm form(folder, &host);
    host.Attach(&form);
    try {
      form.FormCreate(args);
    } catch (const std::exception& e) {
      // No window to show it in: the job failed, say why on standard error.
      std::fflush(stdout);
      std::fprintf(stderr, "Error: %s\n", e.what());
      return static_cast<int>(form.FExitBits | tq::kFlashingError);
    }
    std::fflush(stdout);
    if (form.BatchRan()) {
      // As the window does when it closes: the empty working folder goes.
      form.FormDestroy();
      return static_cast<int>(form.FExitBits);
    }
  }
  tq::RestoreStopSignals();
  if (!tq::WindowDisplayAvailable()) {
    std::fprintf(stderr, "%s\n", kNoDisplayLine);
    return 1;
  }
  return tq::WinMain(argc, argv, folder);
}
