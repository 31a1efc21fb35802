// The real executable started from its own folder without a display.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "install_tree.h"
#include "program_runner.h"

using namespace tq::test;

TEST(BatchStart, RunsWithoutADisplay) {
  InstallTree tree("batch-start");
  ProgramOptions opts;
  // Clearing these three variables keeps any display of the machine running the tests away from
  // the program, so a run that ends shows the program needed no window.
  opts.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  opts.timeout = std::chrono::seconds(30);
  // The boot-image path does not exist, so the check is only that the run ends within the timeout
  // and with an exit code other than -1, whichever code that is.
  auto r = RunProgram(tree.Program(), {"-m:7200", "-f:/nonexistent/B7200_1_1.HEX"}, opts);
  EXPECT_FALSE(r.timedOut);
  EXPECT_NE(r.exitCode, -1) << r.err;
}

// Every case must end the same way: not timed out, not killed by a signal, exit code 1, nothing on
// standard output and exactly the one line below on standard error.
TEST(WindowStart, WithoutADisplayEndsWithOneLine) {
  InstallTree tree("window-start-no-display");
  const std::string line =
      "Torquelle: no display for the window. For an unattended run name the model and a file, "
      "e.g. -m:8600 -i:<address> -f:<boot image> (see the README).\n";
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
  };
  // A socket that accepts as a compositor's would: the toolkit of this
  // installation has no Wayland platform to speak to it.
  const int compositor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (tree.Folder() / "wayland-tq").string();
  // The copy writes no terminator; this check leaves at least one byte of the zeroed address after
  // the path to end it.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
  // The socket is bound and listening before any case runs, so the two Wayland cases find a socket
  // that accepts connections.
  ASSERT_EQ(::bind(compositor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(compositor, 8), 0);
  // Display 987 has no server: its socket on this machine does not exist.
  const Case cases[] = {{{}, {{"WAYLAND_DISPLAY", socketPath}}},
                        {{}, {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", socketPath}}},{{}, {}},
                        {{"--help"}, {}},
                        {{"-m:8600"}, {}},
                        {{}, {{"DISPLAY", ":987"}}},
                        {{}, {{"QT_QPA_PLATFORM", "xcb"}}},
                        {{}, {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":987"}}},
                        {{}, {{"QT_QPA_PLATFORM", "wayland"}, {"XDG_RUNTIME_DIR", tree.Folder().string()}}},
                        {{}, {{"QT_QPA_PLATFORM", "wayland;xcb"}, {"XDG_RUNTIME_DIR", tree.Folder().string()}}}};
  // Each case starts from the same three variables unset and then sets only its own, so no case
  // inherits the test machine's display.
  for (const auto& c : cases) {
    // The two traces name a failing case by its first argument and its platform variable.
    SCOPED_TRACE(c.args.empty() ? std::string("no arguments") : c.args[0]);
    SCOPED_TRACE(c.env.count("QT_QPA_PLATFORM") ? c.env.at("QT_QPA_PLATFORM") : "");
    ProgramOptions opts;
    opts.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    opts.env = c.env;
    opts.timeout = std::chrono::seconds(30);
    const auto r = RunProgram(tree.Program(), c.args, opts);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.killedBy, 0);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err, line);
    EXPECT_EQ(r.out, "");
  }
  ::close(compositor);
}
