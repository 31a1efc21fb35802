// Model catalogue: what choosing a model sets, and the last file per model.
#include "frm_main.h"
#include "model_catalogue.h"

namespace tq {

void TMainForm::cbBrenvikTypeChange(Sender) {}
void TMainForm::edFlashFileChange(Sender) {}
void TMainForm::edFlashFileButtonClick() {}
void TMainForm::SetFlashFileText(const std::string& text) {
  if (edFlashFile.caption == text) return;
  edFlashFile.caption = text;
  edFlashFileChange(Sender::MainWindow);
}
void TMainForm::LoadLastFlashFile() {}
void TMainForm::SaveLastFlashFile() {}

}  // namespace tq
