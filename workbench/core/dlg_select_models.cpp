// Available Models: loading and saving the switches, the menu handler.
#include "dlg_select_models.h"

#include <cstring>

#include "frm_main.h"

namespace tq {

// Exact, case-sensitive match by `strcmp`: "B7300W" gives 7, "b7300w" gives -1.
int ModelSwitchIndex(const char* key) {
  for (size_t i = 0; i < kModelSwitches.size(); ++i)
    if (std::strcmp(kModelSwitches[i].key, key) == 0) return static_cast<int>(i);
  return -1;
}

void TMainForm::LoadAvailableModels() {
  // A key missing from [Models] takes its `byDefault` value.
  for (size_t i = 0; i < kModelSwitches.size(); ++i)
    frmSelectModels.checked[i] =
        IniCtrlMain.ReadBool("Models", kModelSwitches[i].key, kModelSwitches[i].byDefault);
}

void TMainForm::SaveAvailableModels() {
  try {
    // A write that throws stops the loop, so later keys are not written, and the box reports it.
    for (size_t i = 0; i < kModelSwitches.size(); ++i)
      IniCtrlMain.WriteBool("Models", kModelSwitches[i].key, frmSelectModels.checked[i]);
  } catch (const IniError& e) {
    ShowMessageBox(std::string("The available models were not saved: ") + e.what(), MsgIcon::Error);
  }
}

void TMainForm::dxbrbtnAvailableModelsClick() {
  LoadAvailableModels();
  frmSelectModels.FormShow();
  host_->ShowAvailableModels();
  // Only OK saves; a cancelled dialog leaves [Models] as it was.
  if (frmSelectModels.modalResult == ModalResult::Ok) SaveAvailableModels();
}

}  // namespace tq
