#pragma once
// The Available Models dialog (TfrmSelectModels): one switch per model kept
// in section "Models" of the settings file. Nothing else reads these keys.
#include <array>

#include "dlg_editor_base.h"

namespace tq {

struct ModelSwitch {
  const char* key;      // key in [Models]; the check box is "cbx" + key
  const char* caption;  // check box caption
  bool byDefault;
};

// In the order the keys are read and written.
inline constexpr std::array<ModelSwitch, 16> kModelSwitches{{
    {"B471", "Brenvik 471", true},
    {"B7200", "Brenvik 7200", true},
    {"B470", "Brenvik 470", false},
    {"B480", "Brenvik 480", false},
    {"B481", "Brenvik 481", false},
    {"B490", "Brenvik 490", false},
    {"B7300", "Brenvik 7300", true},
    {"B7300W", "Brenvik 7300 Wireless", true},
    {"B7400", "Brenvik 7400", true},
    {"B8600", "Brenvik 8600", true},
    {"QN100", "QN-100", true},
    {"RAVIX", "Ravix", true},
    {"HALVO_PLUS", "Halvo+", true},
    {"WX400", "Wexol 400", true},
    {"Y7", "Y7 Interface", true},
    {"DorvexDisplay", "Dorvex Lumira Display", true},
}};

// How the dialog groups the switches, top to bottom.
struct ModelSwitchGroup {
  const char* caption;
  std::array<const char*, 6> keys;  // nullptr ends a shorter group
};
inline constexpr std::array<ModelSwitchGroup, 8> kModelSwitchGroups{{
    {" Flow Computers ", {"B8600", "B7200", "B7300", "B7300W", "B7400", "B471"}},
    {" Flow Computers (Legacy) ", {"B470", "B480", "B481", "B490", nullptr, nullptr}},
    {" Quentas ", {"QN100"}},
    {" Totalizers  ", {"RAVIX"}},
    {" Multi-Variable Transducers ", {"HALVO_PLUS"}},
    {" Sampler Controllers  ", {"WX400"}},
    {" Ultrasonic Gas Flow Meters  ", {"Y7"}},
    {" Multi-Phase Flow Meters  ", {"DorvexDisplay"}},
}};

// Position of a key in kModelSwitches, or -1.
int ModelSwitchIndex(const char* key);

struct TfrmSelectModels : TDlgEditorBaseForm {
  TfrmSelectModels() { Caption = lblTitleText = "Available Models"; }
  static constexpr const char* kGroupCaption = " Models for selection  ";
  std::array<bool, 16> checked{};  // by position in kModelSwitches
};

}  // namespace tq
