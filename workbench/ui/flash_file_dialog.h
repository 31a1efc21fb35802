#pragma once
// The flash-file dialog over the catalogue's dialog state. Its masks match
// without regard to case, as the instrument files come in either case.
#include <QStringList>
#include <memory>
#include <string>

#include "controls.h"

class QFileDialog;
class QWidget;

namespace tq {

// "description|masks|..." as Qt name filters: the description as shown, then
// the masks, case-folded and separated by blanks, in parentheses that the
// dialog hides.
QStringList QtNameFilters(const std::string& filter);

std::unique_ptr<QFileDialog> MakeFlashFileDialog(QWidget* parent, const OpenDialogState& state);

// Shows the dialog modally; on confirm puts the chosen path into path.
bool ExecuteFlashFileDialog(QWidget* parent, const OpenDialogState& state, std::string& path);

}  // namespace tq
