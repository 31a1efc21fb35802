#include "main_window.h"

#include <QApplication>
#include <QMessageBox>

namespace tq {

MainWindow::MainWindow(const std::filesystem::path& programFolder, QWidget* parent)
    : QMainWindow(parent), form_(programFolder, this) {
  setWindowTitle(QString::fromStdString(form_.Caption));
}

void MainWindow::ProcessMessages() { QApplication::processEvents(); }

void MainWindow::MessageBox(const std::string& text, MsgIcon icon) {
  QMessageBox box(icon == MsgIcon::Error ? QMessageBox::Critical : QMessageBox::Information,
                  QString::fromStdString(form_.Caption), QString::fromStdString(text),
                  QMessageBox::Ok, this);
  box.exec();
}

}  // namespace tq
