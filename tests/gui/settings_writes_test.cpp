// Starting and closing the window rewrites no setting that did not change.
#include <gtest/gtest.h>

#include <QTest>

#include "file_write_counter.h"
#include "install_tree.h"
#include "window_under_test.h"

namespace tq::test {
namespace {

TEST(WindowSettings, AStartAndCloseWithNothingChangedWritesNoSettings) {
  InstallTree tree("window-settings-writes");
  tree.SetSetting("Default", "BrenvikType", "8");
  tree.WriteFile("fw/B8600_3005.bin", std::string(64, '\0'));
  tree.SetSetting("Default", "FlashFile_8600", (tree.Folder() / "fw" / "B8600_3005.bin").string());
  auto openAndClose = [&] {
    RecordingWindow window(tree.Folder());
    window.Create({});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.close());
    EXPECT_EQ(window.boxes, std::vector<std::string>{});
  };
  // The first close stores what the file did not hold yet.
  openAndClose();
  FileWriteCounter settings(tree.SettingsFile());
  FileWriteCounter mailbox(tree.StatusFile());
  openAndClose();
  EXPECT_EQ(settings.Count(), 0);
  EXPECT_EQ(mailbox.Count(), 0);
}

}  // namespace
}  // namespace tq::test
