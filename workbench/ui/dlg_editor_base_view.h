#pragma once
// Qt face of TDlgEditorBaseForm: title panel, a frame for the derived
// dialog's controls, OK and Cancel. The state object holds the OK rule and
// the modal result; this class mirrors it.
#include <QDialog>

#include "dlg_editor_base.h"

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace tq {

class DlgEditorBase : public QDialog {
  Q_OBJECT
 public:
  DlgEditorBase(TDlgEditorBaseForm& state, QWidget* parent);
  QWidget* Frame() const { return frame_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  QLabel* ErrorLabel() const { return error_; }

  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  // Fills the controls from the state when shown.
  virtual void LoadFromState() {}
  // Called on OK; returns an error text to refuse closing, "" to accept.
  virtual QString CheckBeforeOk() { return {}; }
  // A control of the derived dialog changed.
  void Changed();
  void SyncButtons();
  // True while LoadFromState fills the controls: their signals are no change.
  bool Loading() const { return loading_; }

 private:
  void OnOk();
  QWidget* FirstTabStop() const;

  TDlgEditorBaseForm& state_;
  QWidget* frame_;
  QLabel* title_;
  QLabel* error_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QHBoxLayout* buttons_;
  bool buttonsLast_ = false;
  bool loading_ = false;
};

}  // namespace tq
