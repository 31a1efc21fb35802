#pragma once
// Qt face of TAdvCommSettingsForm.
#include "dlg_adv_comm_settings.h"
#include "dlg_editor_base_view.h"

class QButtonGroup;
class QComboBox;
class QLineEdit;

namespace tq {

class DlgAdvCommSettings : public DlgEditorBase {
  Q_OBJECT
 public:
  DlgAdvCommSettings(TAdvCommSettingsForm& state, QWidget* parent);

  QComboBox* cbBaudRate;
  QLineEdit* edTimeOut;
  QLineEdit* edRetries;
  QButtonGroup* rgrpModem;
  QButtonGroup* rgrpDataBits;
  QButtonGroup* rgrpParity;

 protected:
  void LoadFromState() override;
  QString CheckBeforeOk() override;

 private:
  void OnChange();
  TAdvCommSettingsForm& state_;
};

// Shows the dialog modally over parent; the outcome is state.modalResult.
void ShowAdvCommSettingsDialog(QWidget* parent, TAdvCommSettingsForm& state);

}  // namespace tq
