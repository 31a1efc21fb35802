/*
 * Turns the catalogue's open-dialog state into a Qt file dialog that picks one existing flash
 * file, and runs it modally.
 */
#include "flash_file_dialog.h"

#include <QFileDialog>

#include "model_catalogue.h"

namespace tq {

// Parts pair up as a description followed by its masks, and the i + 1 bound drops a trailing
// description that has no masks. Example: "Flash|a;b" becomes one filter, "Flash (A B)", where A
// and B are what CaseFoldedMask returns for a and b.
QStringList QtNameFilters(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split('|');
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList masks;
    for (const QString& m : parts[i + 1].split(';', Qt::SkipEmptyParts))
      masks << QString::fromStdString(CaseFoldedMask(m.toStdString()));
    out << parts[i] + " (" + masks.join(' ') + ")";
  }
  return out;
}

std::unique_ptr<QFileDialog> MakeFlashFileDialog(QWidget* parent, const OpenDialogState& state) {
  auto dialog = std::make_unique<QFileDialog>(parent, QString::fromStdString(state.title),
                                              QString::fromStdString(state.initialDir));
  // Qt's own widget dialog rather than the platform's, so the options below apply to the dialog
  // that is shown.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setOption(QFileDialog::HideNameFilterDetails);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  // Removing case sensitivity from the directory filter lets the masks match names in either case.
  dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
  dialog->setNameFilters(QtNameFilters(state.filter));
  dialog->setDefaultSuffix(QString::fromStdString(state.defaultExt));
  if (!state.fileName.empty()) dialog->selectFile(QString::fromStdString(state.fileName));
  return dialog;
}

bool ExecuteFlashFileDialog(QWidget* parent, const OpenDialogState& state, std::string& path) {
  auto dialog = MakeFlashFileDialog(parent, state);
  // Cancel, or an accept with no file, returns false and leaves path untouched.
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return false;
  path = dialog->selectedFiles().first().toStdString();
  return true;
}

}  // namespace tq
