// The window's map and logic option groups: enabled with their warning
// hidden when the tool is registered, disabled with it shown otherwise.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "fake_tools.h"
#include "install_tree.h"
#include "main_window.h"

namespace tq::test {
namespace {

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

}  // namespace
}  // namespace tq::test
