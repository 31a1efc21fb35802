/*
 * Lays out one check box per model switch, grouped as kModelSwitchGroups lists them, and mirrors
 * the checked flags of TfrmSelectModels. The boxes are filled from the state when the base shows
 * the dialog. They are written back only on OK, so Cancel leaves the flags as they were.
 */
#include "dlg_select_models_view.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>

namespace tq {

DlgSelectModels::DlgSelectModels(TfrmSelectModels& state, QWidget* parent)
    : DlgEditorBase(state, parent), state_(state) {
  auto* outer = new QVBoxLayout(Frame());
  auto* all = new QGroupBox(TfrmSelectModels::kGroupCaption, Frame());
  outer->addWidget(all);
  auto* groups = new QVBoxLayout(all);
  for (const auto& g : kModelSwitchGroups) {
    auto* box = new QGroupBox(g.caption, all);
    auto* rows = new QVBoxLayout(box);
    for (const char* key : g.keys) {
      // A null key is an empty slot in a group's list and makes no box.
      if (!key) continue;
      const int i = ModelSwitchIndex(key);
      auto* cb = new QCheckBox(kModelSwitches[static_cast<size_t>(i)].caption, box);
      cb->setObjectName(QString("cbx") + key);
      cb->setFocusPolicy(Qt::NoFocus);  // outside the tab order
      rows->addWidget(cb);
      // Stored by the switch's position, not by creation order, so checkBoxes lines up index for
      // index with state_.checked.
      checkBoxes[static_cast<size_t>(i)] = cb;
    }
    groups->addWidget(box);
  }
}

void DlgSelectModels::LoadFromState() {
  for (size_t i = 0; i < checkBoxes.size(); ++i) checkBoxes[i]->setChecked(state_.checked[i]);
}

QString DlgSelectModels::CheckBeforeOk() {
  // Copying here, not on each click, makes OK the only path that changes the state; returning no
  // text lets the dialog close.
  for (size_t i = 0; i < checkBoxes.size(); ++i) state_.checked[i] = checkBoxes[i]->isChecked();
  return {};
}

void ShowSelectModelsDialog(QWidget* parent, TfrmSelectModels& state) {
  DlgSelectModels dialog(state, parent);
  dialog.exec();
}

}  // namespace tq
