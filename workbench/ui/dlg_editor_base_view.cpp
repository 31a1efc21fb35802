#include "dlg_editor_base_view.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tq {

DlgEditorBase::DlgEditorBase(TDlgEditorBaseForm& state, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      state_(state) {
  setWindowTitle(QString::fromStdString(state.Caption));
  setStyleSheet("QDialog { background-color: #EEEEEE; }");
  setFont(QFont("Tahoma"));

  title_ = new QLabel(QString::fromStdString(state.lblTitleText), this);
  title_->setObjectName("lblTitleText");
  title_->setStyleSheet(
      "QLabel { color: white; font-family: Tahoma; font-size: 21px; padding: 8px;"
      " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #1F4E79, stop:1 #5B9BD5); }");
  auto* shadow = new QGraphicsDropShadowEffect(title_);
  shadow->setOffset(1, 1);
  shadow->setBlurRadius(2);
  title_->setGraphicsEffect(shadow);

  frame_ = new QWidget(this);
  error_ = new QLabel(this);
  error_->setObjectName("lblError");
  error_->setStyleSheet("QLabel { color: #B00020; }");
  error_->setWordWrap(true);
  error_->hide();

  ok_ = new QPushButton(QString::fromStdString(state.btnOk.caption), this);
  ok_->setObjectName("btnOk");
  cancel_ = new QPushButton(QString::fromStdString(state.btnCancel.caption), this);
  cancel_->setObjectName("btnCancel");
  connect(ok_, &QPushButton::clicked, this, &DlgEditorBase::OnOk);
  connect(cancel_, &QPushButton::clicked, this, &DlgEditorBase::reject);

  buttons_ = new QHBoxLayout;
  buttons_->addStretch();
  buttons_->addWidget(ok_);
  buttons_->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title_);
  layout->addWidget(frame_, 1);
  layout->addWidget(error_);
  layout->addLayout(buttons_);
}

void DlgEditorBase::showEvent(QShowEvent* event) {
  // The frame's controls come first in the tab order, then OK and Cancel,
  // although the buttons were made before the derived dialog filled the
  // frame: a widget given its parent again joins the end of the order.
  if (!buttonsLast_) {
    buttonsLast_ = true;
    for (QPushButton* b : {ok_, cancel_}) {
      buttons_->removeWidget(b);
      b->setParent(nullptr);
      b->setParent(this);
      buttons_->addWidget(b);
      b->show();
    }
  }
  state_.FormShow();
  loading_ = true;
  LoadFromState();
  loading_ = false;
  error_->hide();
  SyncButtons();
  QDialog::showEvent(event);
  // The first control takes the keyboard as a Tab gives it, so the skin
  // shows where it is from the start, not only after the first key.
  setAttribute(Qt::WA_KeyboardFocusChange);
  if (QWidget* first = FirstTabStop()) first->setFocus(Qt::TabFocusReason);
}

QWidget* DlgEditorBase::FirstTabStop() const {
  for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
    if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) return w;
  return nullptr;
}

void DlgEditorBase::Changed() {
  if (loading_) return;
  error_->hide();
  SyncButtons();
}

void DlgEditorBase::SyncButtons() {
  ok_->setEnabled(state_.btnOk.enabled);
  const bool okDefault = state_.defaultButton == DefaultButton::Ok;
  // Enter presses the default button; a button that has the keyboard takes
  // it for itself while it has it.
  for (QPushButton* b : {ok_, cancel_}) b->setAutoDefault(true);
  ok_->setDefault(okDefault);
  cancel_->setDefault(!okDefault);
}

void DlgEditorBase::OnOk() {
  const QString error = CheckBeforeOk();
  if (!error.isEmpty()) {
    error_->setText(error);
    error_->show();
    return;
  }
  state_.modalResult = ModalResult::Ok;
  accept();
}

void DlgEditorBase::reject() {
  state_.modalResult = ModalResult::Cancel;
  QDialog::reject();
}

}  // namespace tq
