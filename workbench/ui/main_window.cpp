/*
 * Builds the main window's widgets and mirrors a TMainForm that holds the program's state and
 * rules. Each user action goes through Forward, which runs the form's handler, shows any exception
 * in a message box and then calls Sync. Sync copies every caption, flag, text and colour from the
 * form onto the widgets. It sets syncing_ while it works, so the signals its setters raise are not
 * forwarded back to the form. A 100 ms timer updates the clock and polls the form. Create runs the
 * form's FormCreate and restores the saved placement, and closeEvent saves the placement before
 * asking the form whether to close.
 */
#include "main_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QAbstractTextDocumentLayout>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

#include "dlg_adv_comm_settings_view.h"
#include "dlg_select_models_view.h"
#include "flash_file_dialog.h"
#include "rtf_reader.h"
#include "tq/version_block.h"
#include "varnel_skins.h"
#include "window_placement.h"

namespace tq {
namespace {

// Short converters between the form's std::string and Qt's QString.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Sets the object name that the findChild lookups elsewhere in this file depend on, and returns
// the same widget, so a widget is made and named in one expression.
template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// Maps a form Control's enabled and visible flags onto the widget.
void ApplyState(QWidget* w, const Control& c) {
  w->setEnabled(c.enabled);
  w->setHidden(!c.visible);
}

// Writes only when the text really differs, because setText moves the cursor and clears the undo
// history. Rewriting the same text on every Sync would disturb typing.
void SetText(QLineEdit* edit, const std::string& text) {
  if (edit->text() != Q(text)) edit->setText(Q(text));
}

// Maps the form's colour roles onto the application palette; the return after the switch covers a
// value outside the listed enumerators.
QColor ColorOf(ColorRole role) {
  const QPalette pal = QApplication::palette();
  switch (role) {
    case ColorRole::Window: return pal.color(QPalette::Base);
    case ColorRole::BtnFace: return pal.color(QPalette::Button);
    case ColorRole::WindowText: return pal.color(QPalette::Text);
    case ColorRole::GrayText: return pal.color(QPalette::Disabled, QPalette::Text);
  }
  return pal.color(QPalette::Base);
}

// Only the Base role changes, which is the background behind the widget's text area.
void SetBackground(QWidget* w, ColorRole role) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Base, ColorOf(role));
  w->setPalette(pal);
}

// Confirmation maps to the question icon; the boxes built from it still offer only OK.
QMessageBox::Icon BoxIcon(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::Error: return QMessageBox::Critical;
    case MsgIcon::Warning: return QMessageBox::Warning;
    case MsgIcon::Information: return QMessageBox::Information;
    case MsgIcon::Confirmation: return QMessageBox::Question;
  }
  return QMessageBox::Information;
}

// The fewest lines the instructions pane and the log show.
constexpr int kPaneLines = 4;

// Where the document's first lines end as it is laid out now, headings and
// all; 0 for an empty document.
int FirstLinesBottom(const QTextDocument& document, int lines) {
  // Asking for the document size forces a full layout, so every block's layout and bounding rect
  // read below are current.
  document.documentLayout()->documentSize();  // lays the whole document out
  int bottom = 0;
  for (QTextBlock block = document.begin(); block.isValid() && lines > 0; block = block.next()) {
    const QTextLayout* layout = block.layout();
    const qreal top = document.documentLayout()->blockBoundingRect(block).top();
    // Line rects are relative to their block, so the block's top is added. The ceiling keeps a
    // fractional bottom from cutting off the last pixel row.
    for (int i = 0; layout && i < layout->lineCount() && lines > 0; ++i, --lines)
      bottom = static_cast<int>(std::ceil(top + layout->lineAt(i).rect().bottom()));
  }
  return bottom;
}

// The pane is never lower than its first kPaneLines lines of text need, or
// as many lines of its own font where it has fewer.
void KeepLines(QAbstractScrollArea* pane, const QTextDocument* document) {
  // The document margin counts once above the text, inside text, and once below it, in the sum
  // further down.
  const int margin = static_cast<int>(document->documentMargin());
  const int bar = pane->horizontalScrollBar()->sizeHint().height();
  // The larger of two heights: kPaneLines lines of the pane's font, or the real bottom of the
  // first kPaneLines lines, which is larger where a heading is set bigger. Example: with
  // lineSpacing 15 and margin 4, the first term is 64.
  const int text = std::max(kPaneLines * pane->fontMetrics().lineSpacing() + margin,
                            FirstLinesBottom(*document, kPaneLines));
  // Room for a horizontal scroll bar is always kept, plus the frame on both sides.
  pane->setMinimumHeight(text + margin + bar + 2 * pane->frameWidth());
}

// Tight margins inside the boxes: at the minimum size every row still gets
// the height its text needs.
constexpr int kBoxMargin = 6, kBoxTopMargin = 2, kBoxSpacing = 3, kRowSpacing = 4;

// Gives every box the same tight margins and spacing; the box takes ownership of the layout.
QGroupBox* Group(const char* name, QLayout* layout) {
  auto* g = Named(new QGroupBox, name);
  layout->setContentsMargins(kBoxMargin, kBoxTopMargin, kBoxMargin, kBoxMargin);
  layout->setSpacing(kBoxSpacing);
  g->setLayout(layout);
  return g;
}

}  // namespace

MainWindow::MainWindow(const std::filesystem::path& programFolder, QWidget* parent)
    : QMainWindow(parent), form_(programFolder, this) {
  setObjectName("FrmMain");
  // The form plays its sounds through the platform beep.
  form_.UseInstallationSounds([] { QApplication::beep(); });
  // The designed size comes first; ApplyPlacement in Create may replace it with the saved or
  // fitted geometry.
  resize(kDesignedWidth, kDesignedHeight);
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  BuildControls();
  BuildMenu();
  // Must follow BuildControls and BuildMenu, because it subtracts the heights of the menu bar and
  // status bar they fill.
  KeepContentMinimum();
  // Must follow BuildControls, because it finds the browse buttons by the names optionPanel gave
  // them.
  ConnectEvents();
  // The skin controller's choice; without the skin module the platform's
  // own look stays.
  setStyleSheet(VarnelSkins::StyleSheet("JandrelPro"));
  Timer_ = Named(new QTimer(this), "Timer");
  Timer_->setInterval(100);  // the form keeps its own 500 ms interval
  // Each tick updates the clock. The form is polled only while TimerEnabled, and through Forward,
  // so a Sync follows each poll.
  connect(Timer_, &QTimer::timeout, this, [this] {
    UpdateClock();
    if (form_.TimerEnabled) Forward([this] { form_.PollTimer(); });
  });
  Timer_->start();
  // The first mirror of the form's state, before Create runs FormCreate.
  Sync();
}

// The override cursor is application-wide, so one still set is restored here. FormDestroy runs
// only when Create has run FormCreate.
MainWindow::~MainWindow() {
  if (overrideCursor_) QApplication::restoreOverrideCursor();
  if (created_) form_.FormDestroy();
}

void MainWindow::BuildControls() {
  auto* central = new QWidget;
  auto* outer = new QVBoxLayout(central);
  outer->setContentsMargins(kRowSpacing, kRowSpacing, kRowSpacing, kRowSpacing);

  // Model, port and file boxes.
  cbBrenvikType_ = Named(new QComboBox, "cbBrenvikType");
  // As wide as its longest entry, in the box and in its list.
  cbBrenvikType_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  auto* modelLayout = new QVBoxLayout;
  modelLayout->addWidget(Named(new QLabel("Model:"), "lblModel"));
  modelLayout->addWidget(cbBrenvikType_);
  auto* gbxSelectModel = Group("gbxSelectModel", modelLayout);

  lbCommPort_ = Named(new QLabel, "lbCommPort");
  cbCOMPort_ = Named(new QComboBox, "cbCOMPort");
  edtIPAddress_ = Named(new QLineEdit, "edtIPAddress");
  // Accepts partial addresses while typing: up to four numbers from 0 to 255 joined by dots, with
  // the last one optional. "192.168." passes, and a part such as 256 is refused.
  edtIPAddress_->setValidator(new QRegularExpressionValidator(
      QRegularExpression(R"(^((25[0-5]|2[0-4]\d|1?\d?\d)\.){0,3}(25[0-5]|2[0-4]\d|1?\d?\d)?$)"),
      edtIPAddress_));
  auto* portLayout = new QVBoxLayout;
  portLayout->addWidget(lbCommPort_);
  portLayout->addWidget(cbCOMPort_);
  portLayout->addWidget(edtIPAddress_);
  gbxSelectPort_ = Group("gbxSelectPort", portLayout);

  edFlashFile_ = Named(new QLineEdit, "edFlashFile");
  edFlashFileButton_ = Named(new QToolButton, "edFlashFileButton");
  edFlashFileButton_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  auto* fileLayout = new QHBoxLayout;
  fileLayout->addWidget(edFlashFile_, 1);
  fileLayout->addWidget(edFlashFileButton_);
  gbxSelectFile_ = Group("gbxSelectFile", fileLayout);

  pnlPrimarySettings_ = Named(new QWidget, "pnlPrimarySettings");
  auto* primary = new QHBoxLayout(pnlPrimarySettings_);
  primary->setContentsMargins(0, 0, 0, 0);
  primary->addWidget(gbxSelectModel);
  primary->addWidget(gbxSelectPort_);
  primary->addWidget(gbxSelectFile_, 1);

  // Security, port and the two option groups of the Ethernet models.
  const auto* wordMask = new QRegularExpressionValidator(QRegularExpression(R"([\w][\w]{0,14})"), this);
  edtUserName_ = Named(new QLineEdit, "edtUserName");
  edtUserName_->setValidator(wordMask);
  edtPassword_ = Named(new QLineEdit, "edtPassword");
  edtPassword_->setValidator(wordMask);
  edtPassword_->setEchoMode(QLineEdit::Password);
  edtPassword_->setStyleSheet("QLineEdit { lineedit-password-character: 42; }");  // '*'
  auto* secLayout = new QGridLayout;
  secLayout->addWidget(Named(new QLabel("User Name:"), "lblUserName"), 0, 0);
  secLayout->addWidget(edtUserName_, 1, 0);
  secLayout->addWidget(Named(new QLabel("Password:"), "lblPassword"), 0, 1);
  secLayout->addWidget(edtPassword_, 1, 1);
  auto* gbxSecurity = Group("gbxSecurity", secLayout);
  edtFTPPort_ = Named(new QLineEdit, "edtFTPPort");
  // Digits only, at most five; an empty box passes.
  edtFTPPort_->setValidator(new QRegularExpressionValidator(QRegularExpression(R"(\d{0,5})"), edtFTPPort_));
  auto* ftpLayout = new QVBoxLayout;
  ftpLayout->addWidget(Named(new QLabel("FTP Port:"), "lblFTPPort"));
  ftpLayout->addWidget(edtFTPPort_);
  auto* gbxFtpPort = Group("gbxFtpPort", ftpLayout);
  auto* pnlSecurityTop = Named(new QWidget, "pnlSecurityTop");
  auto* secTop = new QHBoxLayout(pnlSecurityTop);
  secTop->setContentsMargins(0, 0, 0, 0);
  secTop->addWidget(gbxSecurity, 1);
  secTop->addWidget(gbxFtpPort);

  // Builds one of the two Ethernet option panels and hands its parts out through the reference
  // parameters. The browse button is named editName plus "Button", the name that ConnectEvents and
  // Sync find it by.
  auto optionPanel = [](const char* panelName, QGroupBox*& group, const char* groupName,
                        QLabel*& label, const char* labelName, QLineEdit*& edit,
                        const char* editName, QLabel*& warning, const char* warningName) {
    auto* panel = Named(new QWidget, panelName);
    label = Named(new QLabel, labelName);
    edit = Named(new QLineEdit, editName);
    auto* inner = new QVBoxLayout;
    inner->addWidget(label);
    // The path box has its own folder button, like the flash-file box.
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(edit, 1);
    auto* browse = Named(new QToolButton, (std::string(editName) + "Button").c_str());
    browse->setIcon(QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon));
    pathRow->addWidget(browse);
    inner->addLayout(pathRow);
    group = Group(groupName, inner);
    // Checkable: the title's check box is the option itself, and Qt disables the box's contents
    // while it is unchecked.
    group->setCheckable(true);
    warning = Named(new QLabel, warningName);
    warning->setStyleSheet("color: #b00000;");
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(group, 1);
    row->addWidget(warning);
    return panel;
  };
  pnlTrovella_ = optionPanel("pnlTrovella", grpbxTrovella_, "grpbxTrovella", lblTrovellaDatabase_,
                             "lblTrovellaDatabase", edtDatabaseFile_, "edtDatabaseFile",
                             lblTrovellaWarning_, "lblTrovellaWarning");
  pnlBrenvikLogic_ = optionPanel("pnlBrenvikLogic", grpbxBLogic_, "grpbxBLogic", lblBLogicFile_,
                                 "lblBLogicFile", edtBLogicFile_, "edtBLogicFile",
                                 lblBLogicWarning_, "lblBLogicWarning");
  grpbxTrovella_->setTitle("Upgrade and Upload Custom Modbus Map (during firmware upload)  ");
  grpbxBLogic_->setTitle("Upgrade and Upload Brenvik Logic File (during firmware upload)  ");

  pnlSecurity_ = Named(new QWidget, "pnlSecurity");
  auto* sec = new QVBoxLayout(pnlSecurity_);
  sec->setContentsMargins(0, 0, 0, 0);
  sec->setSpacing(kRowSpacing);
  sec->addWidget(pnlSecurityTop);
  sec->addWidget(pnlTrovella_);
  sec->addWidget(pnlBrenvikLogic_);

  pnlMainTop_ = Named(new QWidget, "pnlMainTop");
  auto* top = new QVBoxLayout(pnlMainTop_);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(kRowSpacing);
  top->addWidget(pnlPrimarySettings_);
  top->addWidget(pnlSecurity_);

  edtSteps_ = Named(new QTextEdit, "edtSteps");
  edtSteps_->setReadOnly(true);
  // With both bars always shown, the room KeepLines reserves for a horizontal bar is always used.
  edtSteps_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edtSteps_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* stepsLayout = new QVBoxLayout;
  stepsLayout->addWidget(edtSteps_);
  gbx4Instructions_ = Group("gbx4Instructions", stepsLayout);

  auto* upper = new QWidget;
  auto* upperLayout = new QVBoxLayout(upper);
  upperLayout->setContentsMargins(0, 0, 0, 0);
  upperLayout->setSpacing(kRowSpacing);
  upperLayout->addWidget(pnlMainTop_);
  upperLayout->addWidget(gbx4Instructions_, 1);

  // Verify, upload and the results log.
  btnVerify_ = Named(new QPushButton, "btnVerify");
  auto* verifyLayout = new QVBoxLayout;
  verifyLayout->addWidget(btnVerify_);
  gbxVerifyFile_ = Group("gbxVerifyFile", verifyLayout);

  btnBegin_ = Named(new QPushButton, "btnBegin");
  btnCancel_ = Named(new QPushButton, "btnCancel");
  ProgressBar_ = Named(new QProgressBar, "ProgressBar");
  ProgressBar_->setRange(0, 100);
  edProgress_ = Named(new QLineEdit, "edProgress");
  edRetryProgress_ = Named(new QLineEdit, "edRetryProgress");
  // Read-only counters: never the place the focus falls to when Begin is
  // disabled at the start of a run.
  for (QLineEdit* e : {edProgress_, edRetryProgress_}) {
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::ClickFocus);
  }
  lbSize_ = Named(new QLabel, "lbSize");
  lblBytesSent_ = Named(new QLabel, "lblBytesSent");
  lbRetries_ = Named(new QLabel, "lbRetries");
  lblRate_ = Named(new QLabel, "lblRate");
  pnlDownloadRight_ = Named(new QWidget, "pnlDownloadRight");
  auto* right = new QGridLayout(pnlDownloadRight_);
  right->setContentsMargins(0, 0, 0, 0);
  // Each pair of captions shares one spot; the roads show one of them.
  right->addWidget(lbSize_, 0, 0);
  right->addWidget(lblBytesSent_, 0, 0);
  right->addWidget(edProgress_, 1, 0);
  right->addWidget(lbRetries_, 0, 1);
  right->addWidget(lblRate_, 0, 1);
  right->addWidget(edRetryProgress_, 1, 1);
  auto* uploadLayout = new QGridLayout;
  uploadLayout->addWidget(btnBegin_, 0, 0);
  uploadLayout->addWidget(btnCancel_, 1, 0);
  uploadLayout->addWidget(Named(new QLabel("Status"), "lblStatus"), 0, 1);
  uploadLayout->addWidget(ProgressBar_, 1, 1);
  // The counters panel spans both rows on the right, and column 1 (status and progress) takes the
  // spare width.
  uploadLayout->addWidget(pnlDownloadRight_, 0, 2, 2, 1);
  uploadLayout->setColumnStretch(1, 1);
  gbxStartUpload_ = Group("gbxStartUpload", uploadLayout);

  redStatus_ = Named(new QPlainTextEdit, "redStatus");
  redStatus_->setReadOnly(true);
  redStatus_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Courier New where it is installed, otherwise any fixed-width font, so the log's columns line
  // up.
  QFont mono("Courier New");
  mono.setStyleHint(QFont::Monospace);
  redStatus_->setFont(mono);
  auto* resultsLayout = new QVBoxLayout;
  resultsLayout->addWidget(redStatus_);
  gbxResults_ = Group("gbxResults", resultsLayout);

  auto* lower = new QWidget;
  auto* lowerLayout = new QVBoxLayout(lower);
  lowerLayout->setContentsMargins(0, 0, 0, 0);
  lowerLayout->setSpacing(kRowSpacing);
  auto* pnlButtons = Named(new QWidget, "pnlButtons");
  auto* buttons = new QHBoxLayout(pnlButtons);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->addWidget(gbxVerifyFile_);
  buttons->addWidget(gbxStartUpload_, 1);
  lowerLayout->addWidget(pnlButtons);
  lowerLayout->addWidget(gbxResults_, 1);

  // The rows of boxes keep the height their text needs at every size; the
  // instructions and the log share what is left, never below a few lines.
  for (QWidget* row : {pnlPrimarySettings_, pnlSecurityTop, pnlTrovella_, pnlBrenvikLogic_, pnlButtons})
    row->setSizePolicy(row->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
  // Needs the panes' fonts and documents set up already; it runs again when the instructions or
  // the pane's width change.
  KeepLines(edtSteps_, edtSteps_->document());
  KeepLines(redStatus_, redStatus_->document());
  // The instructions' lines wrap with the pane's width.
  edtSteps_->viewport()->installEventFilter(this);

  // The instructions above and the log below share the height, and neither can be dragged down to
  // nothing.
  splitter_ = Named(new QSplitter(Qt::Vertical), "splitter");
  splitter_->setChildrenCollapsible(false);
  splitter_->addWidget(upper);
  splitter_->addWidget(lower);
  outer->addWidget(splitter_);
  // On a screen smaller than the minimum size the window takes the
  // screen's size: the content keeps its layout and scrolls.
  auto* scroll = Named(new QScrollArea, "pnlContent");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);  // its controls are the Tab stops
  scroll->setWidgetResizable(true);
  central->setObjectName("pnlContentArea");
  scroll->setWidget(central);
  // Both layers are transparent, so the window's own background shows through the scroll area.
  scroll->viewport()->setAutoFillBackground(false);
  central->setAutoFillBackground(false);
  setCentralWidget(scroll);

  versionPane_ = Named(new QLabel, "StatusLineVersion");
  clockPane_ = Named(new QLabel, "StatusLineClock");
  statusBar()->setObjectName("StatusLine");
  // Ordinary panes, not permanent ones: a menu hint takes the whole bar
  // while it shows, as a simple caption does.
  statusBar()->addWidget(versionPane_);
  statusBar()->addWidget(clockPane_);
  statusBar()->addWidget(Named(new QWidget, "StatusLineSpacer"), 1);
  // Fills the clock pane at once instead of waiting for the first timer tick.
  UpdateClock();

  // Each masked box gets a hidden warning mark named after the box plus "Refused". A keystroke the
  // validator refuses beeps and shows the mark, and the next accepted edit hides it again.
  for (QLineEdit* e : {edtUserName_, edtPassword_}) {
    QAction* mark = e->addAction(style()->standardIcon(QStyle::SP_MessageBoxWarning),
                                 QLineEdit::TrailingPosition);
    mark->setObjectName(e->objectName() + "Refused");
    mark->setVisible(false);
    connect(e, &QLineEdit::inputRejected, this, [this, e] {
      Beep();
      MarkRefusedInput(e, true);
    });
    connect(e, &QLineEdit::textEdited, this, [this, e] { MarkRefusedInput(e, false); });
  }
}

void MainWindow::MarkRefusedInput(QLineEdit* edit, bool refused) {
  // Finds the mark by the name given in BuildControls; if there is no mark, nothing happens.
  if (auto* mark = edit->findChild<QAction*>(edit->objectName() + "Refused")) mark->setVisible(refused);
}

void MainWindow::Beep() { QApplication::beep(); }

void MainWindow::BuildMenu() {
  menuBar()->setObjectName("MainMenu");
  QMenu* file = menuBar()->addMenu("&File");
  mnuExit_ = file->addAction("E&xit");
  mnuExit_->setStatusTip("Exit application");
  QMenu* options = menuBar()->addMenu("&Options");
  mnuAvailableModels_ = options->addAction("Available Models");
  mnuAvailableModels_->setStatusTip("Available Models");
  mnuAdvancedCommSettings_ = options->addAction("Brenvik 4xx &Advanced Communication Settings");
  mnuAdvancedCommSettings_->setStatusTip("Set Advanced Communication Settings for 48x/47x devices");
  QMenu* help = menuBar()->addMenu("&Help");
  mnuAbout_ = help->addAction("&About...");
  mnuAbout_->setStatusTip("Show program information");
  // Object names come from the captions: "&About..." becomes "About", and "Brenvik 4xx &Advanced
  // Communication Settings" becomes "Brenvik_4xx_Advanced_Communication_Settings".
  for (QAction* a : {mnuExit_, mnuAvailableModels_, mnuAdvancedCommSettings_, mnuAbout_})
    a->setObjectName(a->text().remove('&').remove('.').simplified().replace(' ', '_'));
}

void MainWindow::ConnectEvents() {
  // Connects a signal so that it reaches the form only when the user caused it; while Sync writes
  // the widgets, syncing_ is set and the signal is dropped. Otherwise the handler runs inside
  // Forward, so an exception becomes a message box and a Sync follows.
  auto on = [this](auto* sender, auto signal, auto handler) {
    connect(sender, signal, this, [this, handler](auto... args) {
      if (!syncing_) Forward([&] { handler(args...); });
    });
  };
  on(cbBrenvikType_, &QComboBox::activated, [this](int i) { form_.UserSelectModel(i); });
  // Only the form's item index is set here; the Sync after the handler writes it back to the
  // widget.
  on(cbCOMPort_, &QComboBox::activated, [this](int i) { form_.cbCOMPort.itemIndex = i; });
  on(edtIPAddress_, &QLineEdit::textEdited,
     [this](const QString& t) { form_.edtIPAddress.caption = S(t); });
  on(edFlashFile_, &QLineEdit::textEdited, [this](const QString& t) { form_.SetFlashFileText(S(t)); });
  on(edFlashFileButton_, &QToolButton::clicked, [this](bool) { form_.edFlashFileButtonClick(); });
  // The option panels' browse buttons were made inside optionPanel and are found here by name.
  on(findChild<QToolButton*>("edtDatabaseFileButton"), &QToolButton::clicked,
     [this](bool) { form_.edtDatabaseFileButtonClick(); });
  on(findChild<QToolButton*>("edtBLogicFileButton"), &QToolButton::clicked,
     [this](bool) { form_.edtBLogicFileButtonClick(); });
  // The masked boxes keep their last valid value; a blank one is refused
  // when the user leaves it.
  on(edtUserName_, &QLineEdit::textEdited, [this](const QString& t) {
    if (!t.isEmpty()) form_.edtUserName.caption = S(t);
  });
  on(edtPassword_, &QLineEdit::textEdited, [this](const QString& t) {
    if (!t.isEmpty()) form_.edtPassword.caption = S(t);
  });
  // eventFilter sends a box that is left blank to the form's validation when it loses focus.
  edtUserName_->installEventFilter(this);
  edtPassword_->installEventFilter(this);
  on(edtFTPPort_, &QLineEdit::textEdited, [this](const QString& t) { form_.edtFTPPort.caption = S(t); });
  // editingFinished comes when Enter is pressed or the box loses focus, after the edits above have
  // already stored the text.
  on(edtFTPPort_, &QLineEdit::editingFinished, [this] { form_.edtFTPPortExit(); });
  // toggled also fires when Sync calls setChecked, but the syncing_ guard drops it then.
  on(grpbxTrovella_, &QGroupBox::toggled, [this](bool on) { form_.grpbxTrovella.checked = on; });
  on(grpbxBLogic_, &QGroupBox::toggled, [this](bool on) { form_.grpbxBLogic.checked = on; });
  on(edtDatabaseFile_, &QLineEdit::textEdited,
     [this](const QString& t) { form_.edtDatabaseFile.caption = S(t); });
  on(edtBLogicFile_, &QLineEdit::textEdited,
     [this](const QString& t) { form_.edtBLogicFile.caption = S(t); });
  on(btnVerify_, &QPushButton::clicked, [this](bool) { form_.UserVerify(); });
  on(btnBegin_, &QPushButton::clicked, [this](bool) { form_.UserBegin(); });
  on(btnCancel_, &QPushButton::clicked, [this](bool) { form_.btnCancelClick(); });
  on(mnuExit_, &QAction::triggered, [this](bool) { form_.dxbrbtnExit1Click(); });
  on(mnuAvailableModels_, &QAction::triggered, [this](bool) { form_.dxbrbtnAvailableModelsClick(); });
  on(mnuAdvancedCommSettings_, &QAction::triggered,
     [this](bool) { form_.dxbrbtnAdvancedCommunicationSettings1Click(); });
  on(mnuAbout_, &QAction::triggered, [this](bool) { form_.HelpAbout(); });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // Only a change of width matters, because the lines wrap by width; a change of height leaves the
  // minimum as it is.
  if (watched == edtSteps_->viewport() && event->type() == QEvent::Resize) {
    const auto* resize = static_cast<QResizeEvent*>(event);
    if (resize->oldSize().width() != resize->size().width()) {
      // Laid out at the new width before the pane does it, to measure it.
      edtSteps_->document()->setTextWidth(resize->size().width());
      KeepLines(edtSteps_, edtSteps_->document());
    }
  }
  // The first expose of the platform window, by which time the frame size is known.
  // frameKeptOnScreen_ makes KeepFrameOnScreen run only once.
  if (watched == windowHandle() && event->type() == QEvent::Expose && !frameKeptOnScreen_ &&
      windowHandle()->isExposed()) {
    frameKeptOnScreen_ = true;
    KeepFrameOnScreen();
  }
  // A masked box left blank: the form validates an empty value, which the textEdited handlers
  // never pass on. This is skipped during Sync, whose own focus moves must not trigger it.
  if (event->type() == QEvent::FocusOut && !syncing_) {
    if (watched == edtUserName_ && edtUserName_->text().isEmpty())
      Forward([this] { form_.edtUserNamePropertiesValidate(""); });
    else if (watched == edtPassword_ && edtPassword_->text().isEmpty())
      Forward([this] { form_.edtPasswordPropertiesValidate(""); });
  }
  // Every event is passed on; nothing is filtered out here.
  return QMainWindow::eventFilter(watched, event);
}

// Every call into the form goes through here. Any exception, standard or not, becomes an error box
// with the form's caption, and an unknown one shows an empty text. Sync runs whether or not the
// handler threw, so the widgets show whatever state the form reached.
void MainWindow::Forward(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowException(e.what());
  } catch (...) {
    ShowException("");
  }
  Sync();
}

void MainWindow::ShowException(const std::string& text) {
  QMessageBox::critical(this, Q(form_.Caption), Q(text));
}

// The version caption is read before FormCreate so that FormCreate and the Syncs after it see it.
// created_ is set even if FormCreate threw, because Forward catches the exception, and so the
// destructor calls FormDestroy in either case.
void MainWindow::Create(const std::vector<std::string>& args) {
  // Falls back to an empty caption where no value is read.
  form_.StatusLineVersion.caption =
      ReadVersionValue(form_.ProgramFolder() / "Torquelle", "Comments").value_or("");
  Forward([&] { form_.FormCreate(args); });
  created_ = true;
  // The platform window first: where the platform knows its frame before
  // the window is shown, the placement leaves room for it.
  create();
  // Watches the platform window for its first expose; see eventFilter.
  windowHandle()->installEventFilter(this);
  ApplyPlacement();
  Sync();
}

namespace {

// Right and bottom are left plus width and top plus height: a rect 100 wide at left 10 has right
// 110, and QRectOf turns it back.
WindowRect RectOf(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
QRect QRectOf(const WindowRect& r) { return {r.left, r.top, r.Width(), r.Height()}; }

// The frame's thickness on each side, as the difference between the frame geometry and the client
// geometry; it is zero on every side while no frame is known.
FrameMargins MarginsOf(const QWidget& window) {
  const QRect g = window.geometry(), f = window.frameGeometry();
  return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

// The primary screen first, as the placement rules want it.
std::vector<ScreenArea> Screens() {
  std::vector<ScreenArea> screens;
  // Without a primary screen, the list holds only the other screens.
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary) screens.push_back({RectOf(primary->geometry()), RectOf(primary->availableGeometry())});
  for (QScreen* s : QGuiApplication::screens())
    if (s != primary) screens.push_back({RectOf(s->geometry()), RectOf(s->availableGeometry())});
  return screens;
}

}  // namespace

// Reads the saved placement through Forward, so a failed read shows a message; the reader's notes
// go to the log. current, the geometry as it stands, is handed to the reader together with the ini
// section.
void MainWindow::ApplyPlacement() {
  const QRect g = geometry();
  const WindowPlacement current{false, g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  std::optional<WindowPlacement> p;
  Forward([&] {
    std::vector<std::string> notes;
    p = ReadWindowPlacement(form_.IniCtrlMain, current, &notes);
    for (const auto& note : notes) form_.LogLine(note);
  });
  const FrameMargins frame = MarginsOf(*this);
  const std::vector<ScreenArea> screens = Screens();
  // A saved rect that fits on some screen is used. Otherwise, or when nothing is saved, the
  // designed size is fitted and the window manager picks the position.
  if (p) {
    if (const auto fitted = FitToScreens(p->Rect(), frame, screens)) {
      KeepMinimumOn(*fitted, frame);
      setGeometry(QRectOf(fitted->normal));
      // The window manager puts the frame, not the client area, there.
      if (fitted->toPrimaryCorner) move(fitted->normal.left - frame.left, fitted->normal.top - frame.top);
      // Maximizing comes after the normal rect is set, so un-maximizing returns to that rect.
      if (p->maximized) setWindowState(windowState() | Qt::WindowMaximized);
      return;
    }
  }
  // The designed size where it fits; the window manager places it.
  const WindowRect designed{g.left(), g.top(), g.left() + kDesignedWidth, g.top() + kDesignedHeight};
  if (const auto fitted = FitToScreens(designed, frame, screens)) {
    KeepMinimumOn(*fitted, frame);
    resize(fitted->normal.Width(), fitted->normal.Height());
  }
}

// Sets the window's minimum to what MinimumSizeOn allows in the room of the chosen screen, so the
// window can fit there. The content keeps its own larger minimum and scrolls instead.
void MainWindow::KeepMinimumOn(const FittedRect& fitted, const FrameMargins& frame) {
  const WindowSize minimum = MinimumSizeOn(fitted.room, frame);
  setMinimumSize(minimum.width, minimum.height);
  KeepContentMinimum();
}

// The menu bar and status bar heights are subtracted, so the content area alone gets the size it
// would have in a window of the minimum size.
void MainWindow::KeepContentMinimum() {
  // The content is laid out at least as in a window of the minimum size;
  // only a smaller window scrolls it.
  centralWidget()->findChild<QWidget*>("pnlContentArea")->setMinimumSize(
      kMinimumWidth, kMinimumHeight - menuBar()->sizeHint().height() - statusBar()->sizeHint().height());
}

void MainWindow::KeepFrameOnScreen() {
  // Most window managers tell the frame only once the window is up.
  if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  const QRect g = geometry();
  const FrameMargins frame = MarginsOf(*this);
  // Fits the current rect to the screens now that the frame margins are known; a rect that fits
  // nowhere is left as it is.
  const auto fitted = FitToScreens(RectOf(g), frame, Screens());
  if (!fitted) return;
  KeepMinimumOn(*fitted, frame);
  // The geometry is set only when the fitted rect really differs from the current one.
  if (!(fitted->normal == RectOf(g))) setGeometry(QRectOf(fitted->normal));
}

void MainWindow::SavePlacement() {
  // A maximized window saves its normal geometry together with the flag, so the next start
  // restores both.
  const QRect r = isMaximized() ? normalGeometry() : geometry();
  const WindowPlacement p{isMaximized(), r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  Forward([&] { WriteWindowPlacement(form_.IniCtrlMain, p); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Saved before the form is asked, so the placement is written even when the close is refused.
  SavePlacement();
  // A close that fails while writing still closes; only a run refuses it.
  bool refused = false;
  Forward([&] { refused = !form_.FormClose(); });
  if (refused)
    event->ignore();
  else
    event->accept();
}

// A menu status tip goes to the form, which sets StatusLineHint. The bar shows the form's text
// rather than the tip itself, and the event is consumed so QMainWindow does not show the tip as
// well.
bool MainWindow::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    form_.ShowHint(S(static_cast<QStatusTipEvent*>(event)->tip()));
    statusBar()->showMessage(Q(form_.StatusLineHint));
    return true;
  }
  return QMainWindow::event(event);
}

// Mirrors the form first and then handles pending events, so the events handled meanwhile see the
// current widgets and the window repaints.
void MainWindow::ProcessMessages() {
  Sync();
  QApplication::processEvents();
}

// Syncs first, so the window behind the modal box shows the form's latest state.
void MainWindow::MessageBox(const std::string& text, MsgIcon icon) {
  Sync();
  QMessageBox box(BoxIcon(icon), Q(form_.Caption), Q(text), QMessageBox::Ok, this);
  box.exec();
}

void MainWindow::CloseNoticeBox() {
  if (notice_) notice_->close();
}

void MainWindow::NoticeBox(const std::string& text, MsgIcon icon) {
  Sync();
  // Modeless, so Cancel stays within reach; a second notice reuses the box.
  if (!notice_) {
    notice_ = new QMessageBox(BoxIcon(icon), Q(form_.Caption), Q(text), QMessageBox::Ok, this);
    notice_->setObjectName("NoticeBox");
    notice_->setWindowModality(Qt::NonModal);
    notice_->setAttribute(Qt::WA_DeleteOnClose);
  } else {
    notice_->setIcon(BoxIcon(icon));
    notice_->setText(Q(text));
  }
  notice_->show();
  notice_->raise();
  notice_->activateWindow();
}

// A modal file dialog over the form's dialog state; the chosen path comes back through path.
bool MainWindow::ExecuteOpenDialog(std::string& path) {
  Sync();
  return ExecuteFlashFileDialog(this, form_.FileOpenDialog, path);
}

void MainWindow::ShowAdvancedCommSettings() {
  Sync();
  ShowAdvCommSettingsDialog(this, form_.AdvCommSettingsForm);
}

void MainWindow::ShowAvailableModels() {
  Sync();
  ShowSelectModelsDialog(this, form_.frmSelectModels);
}

// Date and time in the system locale's short formats, refreshed on every 100 ms tick.
void MainWindow::UpdateClock() {
  const QLocale locale;
  const QDateTime now = QDateTime::currentDateTime();
  clockPane_->setText(locale.toString(now.date(), QLocale::ShortFormat) + " " +
                      locale.toString(now.time(), QLocale::ShortFormat));
}

// Appends only the lines added since the last call, and shownLines_ counts what the widget holds.
// A shorter list means the form cleared or replaced the log, so the widget starts over. Example:
// with 10 lines shown and the form now holding 3, the widget is cleared and all 3 are appended.
void MainWindow::SyncLog() {
  const auto& lines = form_.redStatus.lines;
  if (lines.size() < shownLines_) {
    redStatus_->clear();
    shownLines_ = 0;
  }
  const bool added = shownLines_ < lines.size();
  const bool atTop = form_.redStatus.topLine == 0;
  // Nothing new: the user's own scrolling stays.
  if (!added && atTop == shownAtTop_) return;
  shownAtTop_ = atTop;
  for (; shownLines_ < lines.size(); ++shownLines_) redStatus_->appendPlainText(Q(lines[shownLines_]));
  QScrollBar* bar = redStatus_->verticalScrollBar();
  // A topLine of 0 pins the view to the start; any other value follows the end.
  if (atTop) {
    redStatus_->moveCursor(QTextCursor::Start);
    bar->setValue(0);
  } else {
    redStatus_->moveCursor(QTextCursor::End);
    bar->setValue(bar->maximum());
  }
  // The caret stays at the end, but a long new line shows its beginning.
  redStatus_->horizontalScrollBar()->setValue(0);
}

// Only on the change from running to idle, and only if Begin can take it, does the focus go to
// Begin. wasRunning_ carries the last state from one Sync to the next.
void MainWindow::SyncFocusAfterRun() {
  const bool running = form_.RunActive();
  if (wasRunning_ && !running && btnBegin_->isEnabled() && btnBegin_->isVisible())
    btnBegin_->setFocus(Qt::OtherFocusReason);
  wasRunning_ = running;
}

// syncing_ stays set until the end, so the signals raised by the setters below are not forwarded.
// Order matters where a later step overrides an earlier one, as with the covered captions further
// down.
void MainWindow::Sync() {
  syncing_ = true;
  const TMainForm& f = form_;
  setWindowTitle(Q(f.Caption));

  // The items are rebuilt only when their texts differ, because clear drops the current index.
  // After that, the index and the flags are always set.
  auto syncCombo = [](QComboBox* box, const ComboBox& c) {
    QStringList items;
    for (const auto& i : c.items) items << Q(i);
    QStringList shown;
    for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
    if (shown != items) {
      box->clear();
      box->addItems(items);
      // The list is never narrower than its longest entry.
      QAbstractItemView* list = box->view();
      list->setTextElideMode(Qt::ElideNone);
      // sizeHintForColumn gives the widest item's width, and frameWidth is added once for each
      // side.
      list->setMinimumWidth(list->sizeHintForColumn(0) + 2 * list->frameWidth());
    }
    box->setCurrentIndex(c.itemIndex);
    ApplyState(box, c);
  };
  syncCombo(cbBrenvikType_, f.cbBrenvikType);
  syncCombo(cbCOMPort_, f.cbCOMPort);

  const std::pair<QGroupBox*, const Control*> groups[] = {
      {findChild<QGroupBox*>("gbxSelectModel"), &f.gbxSelectModel},
      {gbxSelectPort_, &f.gbxSelectPort},
      {gbxSelectFile_, &f.gbxSelectFile},
      {findChild<QGroupBox*>("gbxSecurity"), &f.gbxSecurity},
      {findChild<QGroupBox*>("gbxFtpPort"), &f.gbxFtpPort},
      {gbx4Instructions_, &f.gbx4Instructions},
      {gbxVerifyFile_, &f.gbxVerifyFile},
      {gbxStartUpload_, &f.gbxStartUpload},
      {gbxResults_, &f.gbxResults}};
  for (auto [box, c] : groups) {
    box->setTitle(Q(c->caption));
    // A group is never narrower than its title, which changes with the model.
    box->setMinimumWidth(box->fontMetrics().horizontalAdvance(box->title()) + 24);
    ApplyState(box, *c);
  }
  const std::pair<QLabel*, const Control*> labels[] = {
      {lbCommPort_, &f.lbCommPort},     {lblTrovellaDatabase_, &f.lblTrovellaDatabase},
      {lblTrovellaWarning_, &f.lblTrovellaWarning}, {lblBLogicFile_, &f.lblBLogicFile},
      {lblBLogicWarning_, &f.lblBLogicWarning},     {lbSize_, &f.lbSize},
      {lblBytesSent_, &f.lblBytesSent}, {lbRetries_, &f.lbRetries},
      {lblRate_, &f.lblRate}};
  for (auto [label, c] : labels) {
    // The window's captions break lines with CR LF; Qt wants LF alone.
    label->setText(Q(c->caption).replace("\r\n", "\n"));
    ApplyState(label, *c);
  }
  versionPane_->setText(Q(f.StatusLineVersion.caption));
  // A menu hint covers the bar's panes while it shows; the bar puts them
  // back itself when the hint goes.
  if (statusBar()->currentMessage().isEmpty()) ApplyState(versionPane_, f.StatusLineVersion);
  // Where both captions of a spot are visible the upper one covers the
  // other, as opaque labels would; two texts are never drawn over each other.
  if (f.lblBytesSent.visible) lbSize_->setVisible(false);
  if (f.lblRate.visible) lbRetries_->setVisible(false);
  const std::pair<QLineEdit*, const Control*> edits[] = {
      {edtIPAddress_, &f.edtIPAddress}, {edFlashFile_, &f.edFlashFile},
      {edtUserName_, &f.edtUserName},   {edtPassword_, &f.edtPassword},
      {edtFTPPort_, &f.edtFTPPort},     {edtDatabaseFile_, &f.edtDatabaseFile},
      {edtBLogicFile_, &f.edtBLogicFile}, {edProgress_, &f.edProgress},
      {edRetryProgress_, &f.edRetryProgress}};
  for (auto [edit, c] : edits) {
    // A masked box being typed in may be blank for a moment; the form keeps
    // its last valid value until the user leaves the box.
    const bool beingTyped = edit->hasFocus() && (edit == edtUserName_ || edit == edtPassword_);
    if (!beingTyped) SetText(edit, c->caption);
    ApplyState(edit, *c);
  }
  // The browse buttons follow their edit box's enabled flag, since they have no Control of their
  // own.
  edFlashFileButton_->setEnabled(f.edFlashFile.enabled);
  findChild<QToolButton*>("edtDatabaseFileButton")->setEnabled(f.edtDatabaseFile.enabled);
  findChild<QToolButton*>("edtBLogicFileButton")->setEnabled(f.edtBLogicFile.enabled);
  const std::pair<QPushButton*, const Control*> buttons[] = {
      {btnVerify_, &f.btnVerify}, {btnBegin_, &f.btnBegin}, {btnCancel_, &f.btnCancel}};
  for (auto [button, c] : buttons) {
    button->setText(Q(c->caption));
    ApplyState(button, *c);
  }
  const std::pair<QWidget*, const Control*> panels[] = {
      {pnlMainTop_, &f.pnlMainTop},       {pnlPrimarySettings_, &f.pnlPrimarySettings},
      {pnlSecurity_, &f.pnlSecurity},     {pnlTrovella_, &f.pnlTrovella},
      {pnlBrenvikLogic_, &f.pnlBrenvikLogic}, {pnlDownloadRight_, &f.pnlDownloadRight},
      {ProgressBar_, &f.ProgressBar}};
  for (auto [panel, c] : panels) ApplyState(panel, *c);
  // setChecked raises toggled, which the syncing_ guard drops.
  for (auto [group, c] : {std::pair{grpbxTrovella_, &f.grpbxTrovella}, std::pair{grpbxBLogic_, &f.grpbxBLogic}}) {
    group->setChecked(c->checked);
    ApplyState(group, *c);
  }

  // The background and the text colour come from two separate form roles.
  SetBackground(edtIPAddress_, f.edtIPAddressColor);
  QPalette ipText = edtIPAddress_->palette();
  ipText.setColor(QPalette::Text, ColorOf(f.edtIPAddressFontColor));
  edtIPAddress_->setPalette(ipText);
  for (QWidget* w : {static_cast<QWidget*>(edProgress_), static_cast<QWidget*>(edRetryProgress_),
                     static_cast<QWidget*>(ProgressBar_)})
    SetBackground(w, f.ProgressBoxesColor);
  ProgressBar_->setValue(f.ProgressBar.position);

  // The instructions are read again only when the form's text changes, because reading replaces
  // the document and resets the scroll position.
  if (f.edtSteps.caption != shownSteps_) {
    shownSteps_ = f.edtSteps.caption;
    // The instructions are rich text; anything else shows as it stands.
    if (!ReadRtf(shownSteps_, *edtSteps_->document())) edtSteps_->setPlainText(Q(shownSteps_));
    // A new document changes the heights of the first lines, so the minimum is measured again.
    KeepLines(edtSteps_, edtSteps_->document());
    // A new document opens at its top.
    edtSteps_->moveCursor(QTextCursor::Start);
    edtSteps_->verticalScrollBar()->setValue(0);
    edtSteps_->horizontalScrollBar()->setValue(0);
  }
  ApplyState(edtSteps_, f.edtSteps);
  SyncLog();

  mnuAvailableModels_->setVisible(f.mnuAvailableModels.visible);
  mnuAvailableModels_->setEnabled(f.mnuAvailableModels.enabled);
  mnuAdvancedCommSettings_->setEnabled(f.mnuAdvancedCommSettings.enabled);
  mnuAdvancedCommSettings_->setVisible(f.mnuAdvancedCommSettings.visible);
  mnuAbout_->setEnabled(f.mnuAbout.enabled);
  SyncFocusAfterRun();

  // overrideCursor_ makes each set of the application's override cursor pair with exactly one
  // restore.
  const bool hourglass = f.Cursor == ScreenCursor::Hourglass;
  if (hourglass != overrideCursor_) {
    if (hourglass)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
    overrideCursor_ = hourglass;
  }
  // Cleared last, after every setter above has raised its signals.
  syncing_ = false;
}

}  // namespace tq
