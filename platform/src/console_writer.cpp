#include "tq/console_writer.h"

#include <csignal>
#include <cstdio>

namespace tq {

void WriteConsole(std::string_view text) {
  // A closed pipe must not end the run: writes fail quietly instead.
  static const bool ignorePipe = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignorePipe;
  // Through stdio and flushed at once, so the lines keep their order with
  // anything else the process prints.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace tq
