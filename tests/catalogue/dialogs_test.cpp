// The serial settings and Available Models dialogs: the OK rule, what OK and
// Cancel store, the checks of the serial values.
#include <gtest/gtest.h>

#include <functional>

#include "frm_main.h"
#include "install_tree.h"

namespace tq::test {
namespace {

// A window stand-in whose dialogs do what the test says.
class ScriptedHost : public IFormHost {
 public:
  // Only records boxes and runs the scripted callbacks; an unset callback leaves the dialog's
  // result untouched.
  void ProcessMessages() override {}
  void MessageBox(const std::string& text, MsgIcon) override { boxes.push_back(text); }
  void ShowAdvancedCommSettings() override { if (onSerial) onSerial(); }
  void ShowAvailableModels() override { if (onModels) onModels(); }
  std::function<void()> onSerial, onModels;
  std::vector<std::string> boxes;
};

// The form is built straight over the tree and the scripted host, without FormCreate.
class DialogsTest : public ::testing::Test {
 protected:
  DialogsTest()
      : tree_(::testing::UnitTest::GetInstance()->current_test_info()->name()),
        form_(tree_.Folder(), &host_) {}
  IniStore Settings() { return IniStore(tree_.SettingsFile()); }

  InstallTree tree_;
  ScriptedHost host_;
  TMainForm form_;
};

// A shown dialog starts with OK disabled and Cancel as the default button; any OnChange enables
// OK.
TEST(DialogBaseTest, ShownDialogCanOnlyBeCancelledUntilChanged) {
  TAdvCommSettingsForm dlg;
  EXPECT_EQ(dlg.Caption, "Advanced Serial Communications");
  EXPECT_EQ(dlg.btnOk.caption, "&OK");
  EXPECT_EQ(dlg.btnCancel.caption, "&Cancel");
  dlg.FormShow();
  EXPECT_FALSE(dlg.btnOk.enabled);
  EXPECT_EQ(dlg.defaultButton, DefaultButton::Cancel);
  dlg.OnChange();
  EXPECT_TRUE(dlg.btnOk.enabled);
  EXPECT_EQ(TDlgEditorBaseForm{}.Caption, "<Dialog Base Class Form>");
}

// Cancel leaves the settings file byte for byte as it was, and the reload brings back 5000 in
// place of the typed 777. OK then writes all six keys, including those the dialog did not change:
// BaudRate 3 as stored, and the defaults for the other five keys.
TEST_F(DialogsTest, CancelWritesNothingAndOkWritesAllSixKeys) {
  tree_.SetSetting("Default", "BaudRate", "3");
  host_.onSerial = [&] {
    EXPECT_EQ(form_.AdvCommSettingsForm.cbBaudRate, 3);  // loaded before showing
    EXPECT_FALSE(form_.AdvCommSettingsForm.btnOk.enabled);
    form_.AdvCommSettingsForm.edTimeOut = "777";
    form_.AdvCommSettingsForm.modalResult = ModalResult::Cancel;
  };
  const std::string before = ReadFileBytes(tree_.SettingsFile());
  form_.dxbrbtnAdvancedCommunicationSettings1Click();
  EXPECT_EQ(ReadFileBytes(tree_.SettingsFile()), before);
  form_.LoadSerialSettings();  // as the next Begin does
  EXPECT_EQ(form_.AdvCommSettingsForm.edTimeOut, "5000");

  host_.onSerial = [&] {
    form_.AdvCommSettingsForm.rgrpParity = 0;
    form_.AdvCommSettingsForm.OnChange();
    form_.AdvCommSettingsForm.modalResult = ModalResult::Ok;
  };
  form_.dxbrbtnAdvancedCommunicationSettings1Click();
  auto s = Settings();
  EXPECT_EQ(s.ReadString("Default", "BaudRate", ""), "3");
  EXPECT_EQ(s.ReadString("Default", "Timeout", ""), "5000");
  EXPECT_EQ(s.ReadString("Default", "Retries", ""), "10");
  EXPECT_EQ(s.ReadString("Default", "ModemType", ""), "0");
  EXPECT_EQ(s.ReadString("Default", "DataBits", ""), "0");
  EXPECT_EQ(s.ReadString("Default", "Parity", ""), "0");
}

// The baud index must lie within the list (6 and -1 are refused). Timeout must be a positive whole
// number; "5s", "0", "" and an eleven-digit value fail. Retries may be 0 but not negative or
// space-led. Modem 2, data bits 2 and parity 3 are out of range. Error text is empty only for
// None.
TEST(SerialSettingsTest, ValuesOutsideTheirListsOrNotNumbersAreRefused) {
  struct Case {
    std::function<void(TAdvCommSettingsForm&)> change;
    SerialSettingsError error;
  };
  const Case cases[] = {
      {[](auto&) {}, SerialSettingsError::None},
      {[](auto& f) { f.edRetries = "0"; f.edTimeOut = "1"; }, SerialSettingsError::None},
      {[](auto& f) { f.cbBaudRate = 6; }, SerialSettingsError::BaudRate},
      {[](auto& f) { f.cbBaudRate = -1; }, SerialSettingsError::BaudRate},
      {[](auto& f) { f.edTimeOut = "5s"; }, SerialSettingsError::Timeout},
      {[](auto& f) { f.edTimeOut = "0"; }, SerialSettingsError::Timeout},
      {[](auto& f) { f.edTimeOut = ""; }, SerialSettingsError::Timeout},
      {[](auto& f) { f.edTimeOut = "99999999999"; }, SerialSettingsError::Timeout},
      {[](auto& f) { f.edRetries = "-2"; }, SerialSettingsError::Retries},
      {[](auto& f) { f.edRetries = " 3"; }, SerialSettingsError::Retries},
      {[](auto& f) { f.rgrpModem = 2; }, SerialSettingsError::ModemType},
      {[](auto& f) { f.rgrpDataBits = 2; }, SerialSettingsError::DataBits},
      {[](auto& f) { f.rgrpParity = 3; }, SerialSettingsError::Parity},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    TAdvCommSettingsForm f;
    cases[i].change(f);
    EXPECT_EQ(ValidateSerialSettings(f), cases[i].error) << "case " << i;
    EXPECT_EQ(SerialSettingsErrorText(cases[i].error).empty(),
              cases[i].error == SerialSettingsError::None);
  }
}

// OK with "ten" as Retries stores no key at all and shows exactly one box with the retries rule.
TEST_F(DialogsTest, DialogThatLetsABadValueThroughStoresNothing) {
  host_.onSerial = [&] {
    form_.AdvCommSettingsForm.edRetries = "ten";
    form_.AdvCommSettingsForm.modalResult = ModalResult::Ok;
  };
  form_.dxbrbtnAdvancedCommunicationSettings1Click();
  EXPECT_FALSE(Settings().Read("Default", "Retries").has_value());
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_EQ(host_.boxes[0], "Retries must be a whole number from 0 to 999999999.");
}

// BaudRate holds a list index, so "19200" is out of range and falls back to 5. Retries 4 and
// ModemType 1 are valid and kept with no warning. Each bad key logs one warning, in key order.
TEST_F(DialogsTest, StoredBadValuesFallBackToTheirDefaultsWithALogLine) {
  tree_.SetSetting("Default", "BaudRate", "19200");
  tree_.SetSetting("Default", "Timeout", "fast");
  tree_.SetSetting("Default", "Retries", "4");
  tree_.SetSetting("Default", "ModemType", "1");
  tree_.SetSetting("Default", "DataBits", "-1");
  tree_.SetSetting("Default", "Parity", "7");
  form_.LoadSerialSettings();
  const auto& f = form_.AdvCommSettingsForm;
  EXPECT_EQ(f.cbBaudRate, 5);
  EXPECT_EQ(f.edTimeOut, "5000");
  EXPECT_EQ(f.edRetries, "4");
  EXPECT_EQ(f.rgrpModem, 1);
  EXPECT_EQ(f.rgrpDataBits, 0);
  EXPECT_EQ(f.rgrpParity, 2);
  EXPECT_EQ(form_.redStatus.lines,
            (std::vector<std::string>{
                "Warning: stored serial setting BaudRate \"19200\" is not valid; using the default 5",
                "Warning: stored serial setting Timeout \"fast\" is not valid; using the default 5000",
                "Warning: stored serial setting DataBits \"-1\" is not valid; using the default 0",
                "Warning: stored serial setting Parity \"7\" is not valid; using the default 2"}));
}

// By default the four legacy keys are off and every other key is on. Cancel stores nothing even
// after B490 was ticked. OK writes every key as "1" or "0", including the untouched DorvexDisplay.
TEST_F(DialogsTest, AvailableModelsDefaultsAndSaving) {
  form_.LoadAvailableModels();
  for (size_t i = 0; i < kModelSwitches.size(); ++i) {
    const std::string key = kModelSwitches[i].key;
    const bool legacy = key == "B470" || key == "B480" || key == "B481" || key == "B490";
    EXPECT_EQ(form_.frmSelectModels.checked[i], !legacy) << key;
  }
  host_.onModels = [&] {
    EXPECT_FALSE(form_.frmSelectModels.btnOk.enabled);
    form_.frmSelectModels.checked[ModelSwitchIndex("B490")] = true;
    form_.frmSelectModels.modalResult = ModalResult::Cancel;
  };
  form_.dxbrbtnAvailableModelsClick();
  EXPECT_FALSE(Settings().Read("Models", "B490").has_value());

  host_.onModels = [&] {
    form_.frmSelectModels.checked[ModelSwitchIndex("B490")] = true;
    form_.frmSelectModels.checked[ModelSwitchIndex("Y7")] = false;
    form_.frmSelectModels.modalResult = ModalResult::Ok;
  };
  form_.dxbrbtnAvailableModelsClick();
  EXPECT_EQ(Settings().ReadString("Models", "B490", ""), "1");
  EXPECT_EQ(Settings().ReadString("Models", "Y7", ""), "0");
  EXPECT_EQ(Settings().ReadString("Models", "DorvexDisplay", ""), "1");
  form_.LoadAvailableModels();
  EXPECT_TRUE(form_.frmSelectModels.checked[ModelSwitchIndex("B490")]);
  // Every key appears in exactly one group of the dialog.
  int placed = 0;
  // Null entries in a group are skipped. Every named key must resolve to an index, and 16 of them
  // must be placed.
  for (const auto& g : kModelSwitchGroups)
    for (const char* key : g.keys)
      if (key) {
        EXPECT_GE(ModelSwitchIndex(key), 0) << key;
        ++placed;
      }
  EXPECT_EQ(placed, 16);
}

}  // namespace
}  // namespace tq::test
