// The main window, offscreen: what it shows from a prepared settings file,
// what closing it writes back, and how it mirrors the form.
#include <gtest/gtest.h>

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QTextEdit>

#include "install_tree.h"
#include "main_window.h"
#include "tq/aes_crypt.h"
#include "varnel_skins.h"

namespace tq::test {
namespace {

// Boxes are recorded instead of shown, so nothing waits for a click.
class RecordingWindow : public MainWindow {
 public:
  using MainWindow::MainWindow;
  // The icon is dropped and only the text is kept, in call order, so tests compare wording alone.
  // ShowException entries carry an "exception: " prefix, so an empty boxes list also shows that no
  // exception reached the window.
  void MessageBox(const std::string& text, MsgIcon) override { boxes.push_back(text); }
  void NoticeBox(const std::string& text, MsgIcon) override { boxes.push_back(text); }
  void ShowException(const std::string& text) override { boxes.push_back("exception: " + text); }
  std::vector<std::string> boxes;
};

// Each test works in its own install folder, named after the running test, so settings written by
// one test are never read by another. The window exists only after Open, so a test stores its
// settings first.
class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() : tree(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}
  template <class W>
  W* Find(const char* name) {
    // A missing control fails the expectation with its object name but still returns nullptr.
    // Every caller needs Open to have run, because window is dereferenced here.
    W* w = window->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // Builds a fresh window over the test's folder, so it reads whatever Store wrote beforehand.
  // Calling it again replaces and destroys the previous window. The test stops if the window is
  // never exposed, since the size and placement checks need a shown window.
  void Open() {
    window = std::make_unique<RecordingWindow>(tree.Folder());
    window->Create({});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  using Stored = std::vector<std::array<const char*, 3>>;  // section, key, value
  // Each triple is written with SetSetting. A later Store with the same section and key overwrites
  // the earlier value, which the placement loops rely on.
  void Store(const Stored& values) {
    for (const auto& [section, key, value] : values) tree.SetSetting(section, key, value);
  }
  // The "<missing>" default tells an absent key from an empty value. For example, the refused
  // close expects BrenvikType to stay absent.
  std::string Setting(const char* section, const char* key) {
    return IniStore(tree.SettingsFile()).ReadString(section, key, "<missing>");
  }
  // The close test compares the stored Entry with this helper's output for the same text, so it
  // relies on equal plaintext under kTestKey giving equal hex.
  static std::string Encrypted(const std::string& plain) {
    return *EncryptToHex(*AesKey::FromHex(kTestKey), plain).text;
  }

  // Declared before window, so it is built first and destroyed after the window. The window can
  // therefore still write into the folder while it is torn down.
  InstallTree tree;
  std::unique_ptr<RecordingWindow> window;
};

// No settings are stored here, so every check is of the window's look on a first start.
TEST_F(MainWindowTest, ShowsTheCaptionsMenuAndModelList) {
  Open();
  EXPECT_EQ(window->windowTitle(), "Torquelle");
  EXPECT_EQ(window->minimumSize(), QSize(680, 620));
  const std::pair<const char*, const char*> groups[] = {
      {"gbxSelectModel", " Select Model "}, {"gbxSelectFile", " Select File "},
      {"gbxSecurity", " Set Security "},    {"gbxFtpPort", " Set Port "},
      {"gbxResults", " Results Log "},      {"gbxStartUpload", " Start Upload "},
      {"grpbxTrovella", "Upgrade and Upload Custom Modbus Map (during firmware upload)  "},
      {"grpbxBLogic", "Upgrade and Upload Brenvik Logic File (during firmware upload)  "}};
  for (auto [name, title] : groups) EXPECT_EQ(Find<QGroupBox>(name)->title(), title) << name;
  const std::pair<const char*, const char*> labels[] = {
      {"lblModel", "Model:"},          {"lblUserName", "User Name:"},
      {"lblPassword", "Password:"},    {"lblFTPPort", "FTP Port:"},
      {"lblStatus", "Status"},         {"lbSize", "Size"},
      {"lbRetries", "Retries"},        {"lblRate", "KB/Sec"},
      {"lblBytesSent", "Bytes Sent"},  {"lblTrovellaDatabase", "Select Trovella Database:"},
      {"lblBLogicFile", "Select Brenvik Logic File:"},
      {"lblTrovellaWarning", "Trovella not \ninstalled"},
      {"lblBLogicWarning", "Brenvik Logic IDE not installed"}};
  for (auto [name, text] : labels) EXPECT_EQ(Find<QLabel>(name)->text(), text) << name;
  const std::pair<const char*, const char*> buttons[] = {
      {"btnVerify", "&Verify"}, {"btnBegin", "&Begin"}, {"btnCancel", "&Cancel"}};
  for (auto [name, text] : buttons) {
    EXPECT_EQ(Find<QPushButton>(name)->text(), text) << name;
  }
  // Cancel only makes sense during a run; compare the busy test, where it is enabled.
  EXPECT_FALSE(Find<QPushButton>("btnCancel")->isEnabled());
  // Both option groups say their tool is missing.
  EXPECT_FALSE(Find<QGroupBox>("grpbxTrovella")->isEnabled());
  // A hidden panel also hides its label, so either a visible warning or a hidden panel passes.
  EXPECT_TRUE(Find<QLabel>("lblTrovellaWarning")->isVisible() ||
              !Find<QWidget>("pnlTrovella")->isVisible());

  QStringList menus;
  for (QAction* a : window->menuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus, (QStringList{"&File", "&Options", "&Help"}));
  EXPECT_FALSE(Find<QAction>("Available_Models")->isVisible());
  EXPECT_EQ(Find<QAction>("Brenvik_4xx_Advanced_Communication_Settings")->statusTip(),
            "Set Advanced Communication Settings for 48x/47x devices");
  EXPECT_EQ(Find<QAction>("Exit")->statusTip(), "Exit application");
  EXPECT_EQ(Find<QAction>("About")->text(), "&About...");

  auto* models = Find<QComboBox>("cbBrenvikType");
  QStringList items;
  for (int i = 0; i < models->count(); ++i) items << models->itemText(i);
  // 15 models without the Support490 debug switch; the next test shows the switch appending "490"
  // as a 16th entry.
  EXPECT_EQ(items, (QStringList{"470", "471", "480", "481", "7200", "7300", "7300W", "7400", "8600",
                                "Ravix", "Halvo+", "WX400", "QN100", "Y7", "Dorvex Display"}));
  EXPECT_EQ(Find<QComboBox>("cbCOMPort")->count(), 9);
  EXPECT_EQ(Find<QPlainTextEdit>("redStatus")->font().family(), "Courier New");
  EXPECT_EQ(Find<QLineEdit>("edtPassword")->echoMode(), QLineEdit::Password);
  // The model's instructions show as read text, not as their source.
  const QString steps = Find<QTextEdit>("edtSteps")->toPlainText();
  EXPECT_FALSE(steps.isEmpty());
  // Only the first 80 characters go into the failure message, which is enough to show any RTF
  // header.
  EXPECT_FALSE(steps.contains("\\rtf")) << steps.left(80).toStdString();
}

TEST_F(MainWindowTest, ReadsTheStoredValuesAndWritesThemBackOnClose) {
  const std::string entry = Encrypted("s3cret");
  // Support490 makes index 15 exist, so BrenvikType 15 selects "490". COMPort is stored as a list
  // index: 2 shows as the text "3" below.
  Store({{"Debug", "Support490", "1"},
         {"Default", "BrenvikType", "15"},
         {"Default", "COMPort", "2"},
         {"Default", "IPAddress", "127.0.0.1"},
         {"Default", "User", "tech"},
         {"Default", "FTPPort", "2121"},
         {"Default", "Entry", entry.c_str()}});
  Open();
  auto* models = Find<QComboBox>("cbBrenvikType");
  EXPECT_EQ(models->count(), 16);
  EXPECT_EQ(models->itemText(15), "490");
  EXPECT_EQ(models->currentIndex(), 15);
  EXPECT_EQ(Find<QComboBox>("cbCOMPort")->currentText(), "3");
  EXPECT_EQ(Find<QLineEdit>("edtIPAddress")->text(), "127.0.0.1");
  EXPECT_EQ(Find<QLineEdit>("edtUserName")->text(), "tech");
  EXPECT_EQ(Find<QLineEdit>("edtFTPPort")->text(), "2121");
  EXPECT_EQ(Find<QLineEdit>("edtPassword")->text(), "s3cret");

  // The user changes the COM port, user and password, then closes.
  Find<QComboBox>("cbCOMPort")->setFocus();
  // Down moves the COM list from index 2 to index 3, and the index is what is written back, so "3"
  // comes back after close.
  QTest::keyClick(Find<QComboBox>("cbCOMPort"), Qt::Key_Down);
  auto* user = Find<QLineEdit>("edtUserName");
  // Selecting all first makes the typed "op2" replace "tech" rather than extend it.
  user->selectAll();
  QTest::keyClicks(user, "op2");
  auto* password = Find<QLineEdit>("edtPassword");
  password->setFocus();
  // Six backspaces clear "s3cret", which has six characters.
  for (int i = 0; i < 6; ++i) QTest::keyClick(password, Qt::Key_Backspace);
  EXPECT_EQ(password->text(), "");  // blank while typing
  QTest::keyClicks(password, "n3w pass");  // the blank is refused by the mask
  // Eight keys were typed and seven kept.
  EXPECT_EQ(password->text(), "n3wpass");
  // close() returns true only when the window is not busy; closing is what writes the values read
  // back below.
  EXPECT_TRUE(window->close());
  // Unchanged values are still written: BrenvikType keeps 15 and FTPPort keeps 2121.
  EXPECT_EQ(Setting("Default", "BrenvikType"), "15");
  EXPECT_EQ(Setting("Default", "COMPort"), "3");
  EXPECT_EQ(Setting("Default", "IPAddress"), "127.0.0.1");
  EXPECT_EQ(Setting("Default", "User"), "op2");
  EXPECT_EQ(Setting("Default", "FTPPort"), "2121");
  EXPECT_EQ(Setting("Default", "Entry"), Encrypted("n3wpass"));
  // Saved = 1 marks that a placement has been stored.
  EXPECT_EQ(Setting("Common", "Saved"), "1");
  EXPECT_TRUE(window->boxes.empty());
}

TEST_F(MainWindowTest, HintsGoToTheStatusBarAndExitClosesTheWindow) {
  Open();
  QAction* exit = Find<QAction>("Exit");
  // This is the event an action sends when hovered. The window both shows the tip in the status
  // bar and copies it into the form's StatusLineHint.
  QStatusTipEvent tip(exit->statusTip());
  QApplication::sendEvent(window.get(), &tip);
  EXPECT_EQ(window->statusBar()->currentMessage(), "Exit application");
  EXPECT_EQ(window->Form().StatusLineHint, "Exit application");
  exit->trigger();
  EXPECT_FALSE(window->isVisible());
  // With nothing stored, closing writes model index 8. The status file then reports the session as
  // kCompleteCancelled because no run completed.
  EXPECT_EQ(Setting("Default", "BrenvikType"), "8");
  EXPECT_EQ(IniStore(tree.StatusFile()).ReadInteger("Status", "Complete", -1), kCompleteCancelled);
}

TEST_F(MainWindowTest, CloseDuringARunIsRefusedButThePlacementIsSaved) {
  Open();
  window->Form().SetBusyState(true);
  // Sync runs after the form's state changes and before the widgets are checked, which then show
  // the busy look.
  window->Sync();
  EXPECT_EQ(Find<QPushButton>("btnBegin")->text(), "WAIT");
  EXPECT_EQ(Find<QGroupBox>("gbxResults")->title(), " Upload Status - Processing: please wait ");
  EXPECT_FALSE(Find<QComboBox>("cbBrenvikType")->isEnabled());
  EXPECT_TRUE(Find<QPushButton>("btnCancel")->isEnabled());
  // A busy window refuses to close and records the warning. It still saves the placement (Saved =
  // 1) but not the model settings, so BrenvikType stays absent.
  EXPECT_FALSE(window->close());
  EXPECT_EQ(window->boxes,
            (std::vector<std::string>{"Cannot close while flashing.\nPlease first press cancel, "
                                      "however,\ndevice may be left unusable."}));
  EXPECT_EQ(Setting("Common", "Saved"), "1");
  EXPECT_EQ(Setting("Default", "BrenvikType"), "<missing>");
  // Cancel through the button: the run is cancelled.
  QTest::mouseClick(Find<QPushButton>("btnCancel"), Qt::LeftButton);
  EXPECT_TRUE(window->Form().FCancelRequested);
  // find() returning 0 means the log starts with the cancel line rather than merely containing it.
  EXPECT_EQ(Find<QPlainTextEdit>("redStatus")->toPlainText().toStdString().find("*** Process Cancelled"),
            0u);
  // Clearing the busy state is needed before close() is accepted.
  window->Form().SetBusyState(false);
  EXPECT_TRUE(window->close());
}

TEST_F(MainWindowTest, TheStoredPlacementIsRestoredOnAMonitor) {
  struct Case {
    const char* left;
    const char* top;
    QPoint topLeft;
  } cases[] = {{"20", "30", {20, 30}}, {"-5000", "-4000", {0, 0}}};  // off every monitor
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    // Right and Bottom are Left + 700 and Top + 660, so each case stores a 700x660 window; for
    // example 20,30 gives 720,690.
    Store({{"Common", "Saved", "1"},
           {"Common", "Left", c.left},
           {"Common", "Top", c.top},
           {"Common", "Right", std::to_string(std::stoi(c.left) + 700).c_str()},
           {"Common", "Bottom", std::to_string(std::stoi(c.top) + 660).c_str()}});
    Open();
    EXPECT_EQ(window->geometry().size(), QSize(700, 660));
    const bool onMonitor = c.topLeft != QPoint(0, 0);
    // On a monitor the client area keeps the stored corner. When the window is moved, it is the
    // frame, which encloses the title bar, that lands on 0,0.
    EXPECT_EQ(onMonitor ? window->geometry().topLeft() : window->frameGeometry().topLeft(),
              c.topLeft);
    const QRect shown = window->geometry();
    EXPECT_TRUE(window->close());
    EXPECT_EQ(Setting("Common", "Maximized"), "0");
    EXPECT_EQ(Setting("Common", "Left"), std::to_string(shown.left()));
    // Bottom is written as top plus height, the same exclusive edge used when storing. For
    // example, top 30 and height 660 give 690.
    EXPECT_EQ(Setting("Common", "Bottom"), std::to_string(shown.top() + shown.height()));
  }
}

TEST_F(MainWindowTest, AStoredPlacementBeyondAnyScreenIsKeptToItsRangeWithALogLine) {
  // Both horizontal edges lie beyond the 16-bit range and are clamped to -32767 and 32767. Each
  // clamp adds a warning line to the form's status log.
  Store({{"Common", "Saved", "1"},
         {"Common", "Left", "-2147483648"},
         {"Common", "Top", "20"},
         {"Common", "Right", "2147483647"},
         {"Common", "Bottom", "680"}});
  Open();
  const auto& lines = window->Form().redStatus.lines;
  for (const char* line :
       {"Warning: stored window placement Left \"-2147483648\" is outside -32767 to 32767; using -32767",
        "Warning: stored window placement Right \"2147483647\" is outside -32767 to 32767; using 32767"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  // The vertical edges are in range: 680 - 20 = 660.
  EXPECT_EQ(window->geometry().height(), 660);
  EXPECT_TRUE(window->close());
}

TEST_F(MainWindowTest, AStoredPlacementOffTheScreensIsRestoredOnOneAndSavedSo) {
  constexpr int kScreenWide = -1;  // the frame as wide or as high as the screen's room
  struct Case {
    const char* name;
    const char* left;
    const char* top;
    const char* right;
    const char* bottom;
    // Clamping both edges of the first case to -32767 leaves no width, as does Left = Right = 300.
    // Both fall back to the designed 694x931 client size. kScreenWide in a dimension means the
    // frame, not the client area, must fill the screen's room there. For example, the fourth case
    // asks for 2000 wide, so it fills the width and keeps 700 high.
    QSize size;
  } cases[] = {
      // Both edges kept to the range: no width left, the designed size.
      {"far off to the left", "-99999999", "20", "-99999300", "680", {694, 931}},
      {"far off every way", "-99999999", "-99999999", "99999999", "99999999", {kScreenWide, kScreenWide}},
      {"below the laptop screen", "2000", "400", "2700", "1060", {700, 660}},
      {"wider than the laptop screen", "2100", "0", "4100", "700", {kScreenWide, 700}},
      {"no width", "300", "20", "300", "680", {694, 931}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Store({{"Common", "Saved", "1"},
           {"Common", "Left", c.left},
           {"Common", "Top", c.top},
           {"Common", "Right", c.right},
           {"Common", "Bottom", c.bottom}});
    Open();
    const QRect g = window->geometry(), frame = window->frameGeometry();
    // The frame's corner must lie on some screen, or the test stops here.
    const QScreen* screen = QGuiApplication::screenAt(frame.topLeft());
    ASSERT_NE(screen, nullptr);
    const QRect room = screen->availableGeometry();
    // The whole frame, title bar included, must fit the screen's available room, not just its
    // corner.
    EXPECT_TRUE(room.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                      << frame.height();
    EXPECT_EQ(c.size.width() == kScreenWide ? frame.width() : g.width(),
              c.size.width() == kScreenWide ? room.width() : c.size.width());
    EXPECT_EQ(c.size.height() == kScreenWide ? frame.height() : g.height(),
              c.size.height() == kScreenWide ? room.height() : c.size.height());
    EXPECT_TRUE(window->close());
    // What is saved is the corrected geometry, not the stored one. Right and Bottom are again
    // exclusive edges: left plus width and top plus height.
    EXPECT_EQ(Setting("Common", "Left"), std::to_string(g.left()));
    EXPECT_EQ(Setting("Common", "Top"), std::to_string(g.top()));
    EXPECT_EQ(Setting("Common", "Right"), std::to_string(g.left() + g.width()));
    EXPECT_EQ(Setting("Common", "Bottom"), std::to_string(g.top() + g.height()));
  }
}

// The skins exist only while a VarnelSkins object lives: both names and stylesheets are available
// inside the block and gone after it. An unknown name gives an empty stylesheet.
TEST(VarnelSkins, RegistersBothSkinsAndUnregistersThemAtTheEnd) {
  {
    VarnelSkins skins;
    EXPECT_EQ(VarnelSkins::Names(), (QStringList{"JandrelPro", "JandrelProSub"}));
    EXPECT_TRUE(VarnelSkins::StyleSheet("JandrelPro").contains("QGroupBox"));
    EXPECT_FALSE(VarnelSkins::StyleSheet("JandrelProSub").isEmpty());
    EXPECT_TRUE(VarnelSkins::StyleSheet("Other").isEmpty());
  }
  EXPECT_TRUE(VarnelSkins::Names().isEmpty());
  EXPECT_TRUE(VarnelSkins::StyleSheet("JandrelPro").isEmpty());
}

}  // namespace
}  // namespace tq::test
