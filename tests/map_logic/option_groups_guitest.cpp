// The window's map and logic option groups: enabled with their warning
// hidden when the tool is registered, disabled with it shown otherwise.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "fake_tools.h"
#include "install_tree.h"
#include "main_window.h"

namespace tq::test {
namespace {

// Each case registers exactly one tool. The settings ask for a map upgrade with a database path,
// but when the map tool is missing the group stays unchecked and the edit empty. Each warning
// label is hidden exactly when its tool is registered.
TEST(OptionGroupsWindow, FollowTheToolLookUps) {
  for (const auto& [map, logic] : {std::pair{true, false}, std::pair{false, true}}) {
    SCOPED_TRACE(map);
    InstallTree tree(map ? "map-logic-gui-map" : "map-logic-gui-logic");
    RegisterFakeTools(tree.Folder(), {map, {}}, {logic, {}});
    tree.SetSetting("Trovella", "UpgradeMap", "1");
    tree.SetSetting("Trovella", "DatabaseFile", "/m/site.tvl");
    MainWindow window(tree.Folder());
    window.Create({});
    auto* trovella = window.findChild<QGroupBox*>("grpbxTrovella");
    auto* blogic = window.findChild<QGroupBox*>("grpbxBLogic");
    ASSERT_TRUE(trovella && blogic);
    EXPECT_EQ(trovella->isEnabled(), map);
    EXPECT_EQ(trovella->isChecked(), map);
    EXPECT_EQ(window.findChild<QLineEdit*>("edtDatabaseFile")->text(), map ? "/m/site.tvl" : "");
    EXPECT_EQ(window.findChild<QLabel*>("lblTrovellaWarning")->isHidden(), map);
    EXPECT_EQ(blogic->isEnabled(), logic);
    EXPECT_EQ(window.findChild<QLabel*>("lblBLogicWarning")->isHidden(), logic);
  }
}

// The window's file dialog, answered by the test instead of a person.
class AnsweringWindow : public MainWindow {
 public:
  using MainWindow::MainWindow;
  // Records the filter in force when the dialog would open and answers as if the user accepted the
  // answer path.
  bool ExecuteOpenDialog(std::string& path) override {
    shownFilter = Form().FileOpenDialog.filter;
    path = answer;
    return true;
  }
  std::string answer, shownFilter;
};

// Both tools are registered and both upgrade settings are on, so both browse buttons start
// enabled.
TEST(OptionGroupsWindow, FolderButtonsBrowseForTheToolFiles) {
  InstallTree tree("map-logic-gui-browse");
  RegisterFakeTools(tree.Folder(), {true, {}}, {true, {}});
  tree.SetSetting("Trovella", "UpgradeMap", "1");
  tree.SetSetting("BLogic", "UpgradeFile", "1");
  AnsweringWindow window(tree.Folder());
  window.Create({});
  struct Case {
    const char* button;
    const char* edit;
    const char* filterMask;
    const char* chosen;
  };
  for (const Case& c : {Case{"edtDatabaseFileButton", "edtDatabaseFile", "*.tvl", "/m/plant.tvl"},
                        Case{"edtBLogicFileButton", "edtBLogicFile", "*.blogic", "/m/pump.blogic"}}) {
    SCOPED_TRACE(c.button);
    auto* button = window.findChild<QToolButton*>(c.button);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    window.answer = c.chosen;
    button->click();
    EXPECT_NE(window.shownFilter.find(c.filterMask), std::string::npos) << window.shownFilter;
    // The edit is read only after pending messages run, so the check holds whether the window
    // fills it at once or through queued events.
    window.ProcessMessages();
    EXPECT_EQ(window.findChild<QLineEdit*>(c.edit)->text().toStdString(), c.chosen);
  }
  // The flash-file dialog keeps its own filter afterwards.
  EXPECT_EQ(window.Form().FileOpenDialog.title, "Select Flash File");
}

}  // namespace
}  // namespace tq::test
