#include "tq/console_writer.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace tq {

void WriteConsole(std::string_view text) {
  // A closed pipe must not end the run: writes fail quietly instead.
  static const bool ignorePipe = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignorePipe;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace tq
