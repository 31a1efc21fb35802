#pragma once
// The base of the program's dialogs (TDlgEditorBaseForm): a title, a frame
// that the derived dialogs fill, OK and Cancel. Plain state; the Qt view
// mirrors it.
#include <string>

#include "controls.h"

namespace tq {

enum class ModalResult { None, Ok, Cancel };
enum class DefaultButton { Ok, Cancel };

struct TDlgEditorBaseForm {
  std::string Caption = "<Dialog Base Class Form>";  // never shown itself
  std::string lblTitleText;
  Control btnOk{"&OK"};
  Control btnCancel{"&Cancel"};
  DefaultButton defaultButton = DefaultButton::Ok;
  ModalResult modalResult = ModalResult::None;

  // An unchanged dialog can only be cancelled: Enter cancels until a
  // derived dialog's change event enables OK and makes it the default.
  void FormShow() {
    btnOk.enabled = false;
    defaultButton = DefaultButton::Cancel;
    modalResult = ModalResult::None;
  }
};

}  // namespace tq
