// Runs the real program on a virtual X display under a window manager and
// closes it by real key presses while a USB adapter call holds its run:
// Alt+B starts the run, a close is refused while Cancel is enabled, Alt+C
// cancels, and the close is made again, by Alt+F4 (the window manager's
// close) or by File > Exit. Prints what it saw and how long the program
// took to end after the second close; exit code 0 when it ended within
// 3 s, 1 when it did not or a step failed, 2 when the desktop is unusable.
// Arguments: program, window manager, the held call's marker file, the
// program's log folder, "window-manager" or "file-exit".
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "program_runner.h"
#include "x_desktop.h"

namespace {

namespace fs = std::filesystem;
using tq::test::WaitFor;
using tq::test::XDesktop;
constexpr auto kStateWait = std::chrono::seconds(20);
constexpr auto kCloseLimit = std::chrono::seconds(3);
constexpr auto kKeyTaken = std::chrono::seconds(3);

bool LogHolds(const fs::path& folder, const std::string& text) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::ifstream in(entry.path());
    std::stringstream all;
    all << in.rdbuf();
    if (all.str().find(text) != std::string::npos) return true;
  }
  return false;
}

int Fail(const char* step) {
  std::printf("failed: %s\n", step);
  std::fflush(stdout);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  const std::string program = argv[1], manager = argv[2], closeWay = argv[5];
  const fs::path held = argv[3], logs = argv[4];
  XDesktop desktop;
  std::string why;
  if (!desktop.Usable(why) || !desktop.StartWindowManager(manager)) {
    std::printf("unusable: %s\n", why.empty() ? "the window manager did not start" : why.c_str());
    return 2;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  struct Reaper {
    pid_t pid;
    bool reaped = false;
    int status = 0;
    bool Ended() { return reaped || (reaped = ::waitpid(pid, &status, WNOHANG) == pid); }
    ~Reaper() {
      if (!Ended()) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  } child{pid};

  Window main = None;
  if (!WaitFor([&] {
        for (Window w : desktop.Clients())
          if (desktop.Title(w) == "Torquelle") main = w;
        return main != None;
      }, kStateWait))
    return Fail("the main window was never managed");
  // Active for the manager, and the keyboard's for the X server.
  auto activate = [&] {
    for (int attempt = 0; attempt < 20; ++attempt) {
      desktop.Activate(main);
      if (WaitFor([&] { return desktop.Active() == main && desktop.KeyboardFocus() == main; }, kKeyTaken / 3))
        return true;
    }
    return false;
  };
  auto where = [&] {
    std::string clients;
    for (Window w : desktop.Clients()) clients += " \"" + desktop.Title(w) + "\"" + (w == main ? "(main)" : "");
    std::printf("clients:%s; active %s; keyboard %s\n", clients.c_str(), desktop.Active() == main ? "main" : "other",
                desktop.KeyboardFocus() == main ? "main" : "other");
  };
  auto close = [&] {
    if (!activate()) return false;
    if (closeWay == "window-manager") {
      desktop.Key("F4", {"Alt_L"});
      return true;
    }
    desktop.Key("f", {"Alt_L"});
    if (!WaitFor([&] { return desktop.PopupShown(); }, kStateWait)) return false;
    desktop.Key("x");
    return true;
  };

  // A window the manager has just activated may not have the keyboard yet
  // (or a box of the program may take it back): a key that changed nothing
  // is pressed again. Begin, Cancel and a refused close change nothing the
  // second time.
  auto pressUntil = [&](const std::function<bool()>& press, const std::function<bool()>& reached) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (!press()) return false;
      if (WaitFor(reached, kKeyTaken)) return true;
    }
    return false;
  };
  auto altKey = [&](const char* key) {
    return [&, key] {
      if (!activate()) return false;
      desktop.Key(key, {"Alt_L"});
      return true;
    };
  };
  if (!pressUntil(altKey("b"), [&] { return fs::exists(held); })) return Fail("the adapter call never started");

  // Cancel still enabled: the close is refused with its box.
  if (!pressUntil(close, [&] { return desktop.Clients().size() >= 2; })) return Fail("the refusal was never shown");
  if (child.Ended()) return Fail("the program ended although Cancel was still enabled");
  std::printf("refused while Cancel was enabled\n");
  // The box answered as a user answers it, where it took the keyboard.
  if (WaitFor([&] { return desktop.KeyboardFocus() != main && desktop.Clients().size() >= 2; }, kKeyTaken)) {
    desktop.Key("Escape");
    if (!WaitFor([&] { return desktop.Clients().size() == 1; }, kStateWait)) return Fail("the refusal never closed");
  }

  if (!pressUntil(altKey("c"), [&] { return LogHolds(logs, "*** Process Cancelled"); })) {
    where();
    return Fail("Cancel was never logged");
  }

  // Cancel was taken: the main window has the keyboard for the close that is timed.
  const auto closed = std::chrono::steady_clock::now();
  if (!close()) return Fail("the second close could not be made");
  const bool ended = WaitFor([&] { return child.Ended(); }, kStateWait);
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closed);
  if (!ended) return Fail("the program did not end after the close");
  std::printf("ended after %lld ms, exit code %d\n", static_cast<long long>(took.count()),
              WIFEXITED(child.status) ? WEXITSTATUS(child.status) : -1);
  std::fflush(stdout);
  return took <= kCloseLimit ? 0 : 1;
}
