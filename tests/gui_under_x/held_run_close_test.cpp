// A window run held by a USB adapter call that never returns: after Cancel,
// a close (the window manager's, or File > Exit) ends the program within
// 3 s, with the mailbox and the log written; before Cancel it is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "install_tree.h"
#include "program_runner.h"
#include "usb_fixture.h"
#include "tq/ini_store.h"

namespace tq::test {
namespace {
namespace fs = std::filesystem;

TEST(HeldRunClose, AfterCancelACloseEndsTheProgramAtOnceWithItsMailboxAndLogWritten) {
  const auto manager = FindOnPath("openbox");
  if (manager.empty()) GTEST_SKIP() << "openbox is not installed";
  struct Case {
    const char* way;
    int display;
  };
  for (const Case c : {Case{"window-manager", 192}, Case{"file-exit", 202}}) {
    SCOPED_TRACE(c.way);
    InstallTree tree(std::string("held-run-close-") + c.way);
    tree.SetInstallation("USB", "AdapterLibrary", TQ_USB_ADAPTER_SIM);
    const fs::path first = WriteHexSet(tree, "B7200_X", 3, 4096);
    // Held until a release that never comes.
    const fs::path release = tree.Folder() / "release";
    const fs::path scenario = WriteScenario(tree, 64 * 1024, "[Holds]\r\nAdapterEraseFlash=" + release.string());
    tree.SetSetting("Default", "BrenvikType", "4");
    tree.SetSetting("Default", "FlashFile_7200", first.string());
    tree.SetSetting("Debug", "LogResults", "1");
    const auto run = RunOnVirtualDisplay(
        TQ_HELD_RUN_CLOSE_PROGRAM,
        {tree.Program().string(), manager.string(), release.string() + ".held", (tree.Folder() / "Logs").string(),
         c.way},
        "1280x1024x24", c.display, std::chrono::seconds(90), {{"TQ_USB_ADAPTER_SCENARIO", scenario.string()}});
    if (!run) GTEST_SKIP() << "Xvfb is not installed";
    if (run->exitCode == 2) GTEST_SKIP() << run->out << run->err;
    EXPECT_EQ(run->exitCode, 0) << run->out << run->err;
    if (const size_t ended = run->out.find("ended after"); ended != std::string::npos)
      std::printf("%s: %s", c.way, run->out.substr(ended).c_str());
    EXPECT_NE(run->out.find("refused while Cancel was enabled"), std::string::npos) << run->out;
    EXPECT_NE(run->out.find("exit code 2"), std::string::npos) << run->out;
    const std::string leftConnected =
        "Closed during the run: the Brenvik 7200 may stay connected to the USB debug adapter until the next run "
        "closes it";
    EXPECT_NE(run->err.find(leftConnected), std::string::npos) << run->err;
    EXPECT_EQ(IniStore(tree.StatusFile()).ReadInteger("Status", "Complete", -1), 4);
    std::string log;
    for (const auto& entry : fs::directory_iterator(tree.Folder() / "Logs")) log += ReadFileBytes(entry.path());
    const size_t cancelled = log.find("*** Process Cancelled");
    EXPECT_NE(cancelled, std::string::npos) << log;
    EXPECT_NE(log.find("\tReload firmware again"), std::string::npos) << log;
    EXPECT_NE(log.find(leftConnected, cancelled), std::string::npos) << log;
    // The close wrote the settings as every close does.
    EXPECT_EQ(IniStore(tree.SettingsFile()).ReadString("Default", "BrenvikType", ""), "4");
  }
}

}  // namespace
}  // namespace tq::test
