#pragma once
#include <QMainWindow>

#include "frm_main.h"

namespace tq {

// The Qt face of TMainForm: mirrors its state, forwards the user's events.
class MainWindow : public QMainWindow, public IFormHost {
  Q_OBJECT
 public:
  explicit MainWindow(const std::filesystem::path& programFolder, QWidget* parent = nullptr);
  TMainForm& Form() { return form_; }

  void ProcessMessages() override;
  void MessageBox(const std::string& text, MsgIcon icon) override;

 private:
  TMainForm form_;
};

}  // namespace tq
