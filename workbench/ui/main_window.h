#pragma once
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <functional>

#include "frm_main.h"
#include "window_placement.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTextEdit;
class QTimer;
class QToolButton;
class QWidget;

namespace tq {

// The Qt face of TMainForm: it mirrors the form's state at every pump and
// after every event, and forwards the user's events to the form's
// handlers. It decides nothing itself.
class MainWindow : public QMainWindow, public IFormHost {
  Q_OBJECT
 public:
  explicit MainWindow(const std::filesystem::path& programFolder, QWidget* parent = nullptr);
  ~MainWindow() override;
  TMainForm& Form() { return form_; }

  // The window's start: FormCreate (an exception is shown and the window
  // opens), then the stored placement.
  void Create(const std::vector<std::string>& args);
  // Copies the form's state into the widgets.
  void Sync();

  void ProcessMessages() override;
  void MessageBox(const std::string& text, MsgIcon icon) override;
  void NoticeBox(const std::string& text, MsgIcon icon) override;
  void CloseNoticeBox() override;
  bool ExecuteOpenDialog(std::string& path) override;
  void ShowAdvancedCommSettings() override;
  void ShowAvailableModels() override;
  void CloseWindow() override { close(); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The application's exception handler: shows what escaped a handler.
  virtual void ShowException(const std::string& text);
  // The masked boxes' answer to a refused character.
  virtual void Beep();

 private:
  void BuildControls();
  void BuildMenu();
  void ConnectEvents();
  // Runs one forwarded event; whatever escapes goes to ShowException.
  void Forward(const std::function<void()>& handler);
  void ApplyPlacement();
  // Once the window is first shown: its frame, as now known, inside the
  // room of its screen.
  void KeepFrameOnScreen();
  // The minimum size where the room holds it, frame and all; else the room.
  void KeepMinimumOn(const FittedRect& fitted, const FrameMargins& frame);
  void KeepContentMinimum();
  void SavePlacement();
  void SyncLog();
  void SyncFocusAfterRun();
  void MarkRefusedInput(QLineEdit* edit, bool refused);
  void UpdateClock();

  TMainForm form_;
  bool syncing_ = false;
  size_t shownLines_ = 0;
  bool shownAtTop_ = true;
  bool created_ = false;
  bool frameKeptOnScreen_ = false;

  QComboBox* cbBrenvikType_ = nullptr;
  QGroupBox* gbxSelectPort_ = nullptr;
  QLabel* lbCommPort_ = nullptr;
  QComboBox* cbCOMPort_ = nullptr;
  QLineEdit* edtIPAddress_ = nullptr;
  QGroupBox* gbxSelectFile_ = nullptr;
  QLineEdit* edFlashFile_ = nullptr;
  QToolButton* edFlashFileButton_ = nullptr;
  QWidget* pnlMainTop_ = nullptr;
  QWidget* pnlPrimarySettings_ = nullptr;
  QWidget* pnlSecurity_ = nullptr;
  QLineEdit* edtUserName_ = nullptr;
  QLineEdit* edtPassword_ = nullptr;
  QLineEdit* edtFTPPort_ = nullptr;
  QWidget* pnlTrovella_ = nullptr;
  QGroupBox* grpbxTrovella_ = nullptr;
  QLabel* lblTrovellaDatabase_ = nullptr;
  QLineEdit* edtDatabaseFile_ = nullptr;
  QLabel* lblTrovellaWarning_ = nullptr;
  QWidget* pnlBrenvikLogic_ = nullptr;
  QGroupBox* grpbxBLogic_ = nullptr;
  QLabel* lblBLogicFile_ = nullptr;
  QLineEdit* edtBLogicFile_ = nullptr;
  QLabel* lblBLogicWarning_ = nullptr;
  QGroupBox* gbx4Instructions_ = nullptr;
  QTextEdit* edtSteps_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QGroupBox* gbxVerifyFile_ = nullptr;
  QPushButton* btnVerify_ = nullptr;
  QGroupBox* gbxStartUpload_ = nullptr;
  QPushButton* btnBegin_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  QProgressBar* ProgressBar_ = nullptr;
  QWidget* pnlDownloadRight_ = nullptr;
  QLineEdit* edProgress_ = nullptr;
  QLineEdit* edRetryProgress_ = nullptr;
  QLabel* lbSize_ = nullptr;
  QLabel* lblBytesSent_ = nullptr;
  QLabel* lbRetries_ = nullptr;
  QLabel* lblRate_ = nullptr;
  QGroupBox* gbxResults_ = nullptr;
  QPlainTextEdit* redStatus_ = nullptr;
  QLabel* versionPane_ = nullptr;
  QLabel* clockPane_ = nullptr;
  QAction* mnuExit_ = nullptr;
  QAction* mnuAvailableModels_ = nullptr;
  QAction* mnuAdvancedCommSettings_ = nullptr;
  QAction* mnuAbout_ = nullptr;
  QTimer* Timer_ = nullptr;
  std::string shownSteps_;
  bool overrideCursor_ = false;
  bool wasRunning_ = false;
  QPointer<QMessageBox> notice_;
};

}  // namespace tq
