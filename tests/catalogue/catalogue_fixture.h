#pragma once
// A window form over a private copy of the delivered folder, with no window.
#include <gtest/gtest.h>

#include <memory>

#include "frm_main.h"
#include "install_tree.h"

namespace tq::test {

class CatalogueTest : public ::testing::Test {
 protected:
  CatalogueTest() : tree_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

  // Starts the form the way the window's start selects a model.
  TMainForm& Form(bool support490 = true) {
    if (!form_) {
      if (support490) tree_.SetSetting("Debug", "Support490", "1");
      form_ = std::make_unique<TMainForm>(tree_.Folder(), &host_);
      if (support490) form_->cbBrenvikType.items.push_back("490");
    }
    return *form_;
  }
  void Choose(int index) {
    Form().cbBrenvikType.itemIndex = index;
    Form().cbBrenvikTypeChange(Sender::ModelList);
  }
  std::string Setting(const std::string& section, const std::string& key) {
    return IniStore(tree_.SettingsFile()).ReadString(section, key, "<none>");
  }

  InstallTree tree_;
  NullFormHost host_;
  std::unique_ptr<TMainForm> form_;
};

}  // namespace tq::test
