#pragma once
// Qt face of TfrmSelectModels.
#include <array>

#include "dlg_editor_base_view.h"
#include "dlg_select_models.h"

class QCheckBox;

namespace tq {

class DlgSelectModels : public DlgEditorBase {
  Q_OBJECT
 public:
  DlgSelectModels(TfrmSelectModels& state, QWidget* parent);
  // By position in kModelSwitches; each is named "cbx" + key.
  std::array<QCheckBox*, 16> checkBoxes{};

 protected:
  void LoadFromState() override;
  QString CheckBeforeOk() override;

 private:
  TfrmSelectModels& state_;
};

void ShowSelectModelsDialog(QWidget* parent, TfrmSelectModels& state);

}  // namespace tq
