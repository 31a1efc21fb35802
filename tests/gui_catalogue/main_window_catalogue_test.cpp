// Offscreen, through the real window: choosing each model in the model list
// shows its instructions, its connection and progress boxes, and enables
// Verify or Begin as its class allows once its remembered file comes back.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include "install_tree.h"
#include "main_window.h"
#include "model_catalogue.h"

namespace tq::test {
namespace {

// Only MessageBox is recorded; the test ends by requiring that none was raised.
class QuietWindow : public MainWindow {
 public:
  using MainWindow::MainWindow;
  void MessageBox(const std::string& text, MsgIcon) override { boxes.push_back(text); }
  std::vector<std::string> boxes;
};

// The booleans are whether each group is visible within the window and whether Verify and Begin
// are enabled.
struct Expect {
  int index;
  const char* title;
  bool port, security, verifyBox, progress;
  bool verifyEnabled, beginEnabled;  // with the remembered file named
};

const Expect kExpected[] = {
    {0, "Brenvik 470", true, false, true, true, true, false},
    {3, "Brenvik 481", true, false, true, true, true, false},
    {4, "Brenvik 7200", false, false, false, false, false, true},
    {6, "Brenvik 7300 Wireless", false, false, false, false, false, true},
    {8, "Brenvik 8600", true, true, true, true, true, false},
    {10, "Welmot Halvo+", false, false, false, false, false, true},
    {12, "Quenta 100 Plus", false, false, false, false, false, true},
    {13, "Y7", false, false, false, false, false, true},
    {14, "Dorvex Lumira Display", true, true, true, true, true, false},
    {15, "Brenvik 490", false, false, false, false, false, true},
};

TEST(MainWindowCatalogueTest, ChoosingEachModelSetsTheWindow) {
  InstallTree tree("window-models");
  tree.SetSetting("Debug", "Support490", "1");
  // Each model's remembered file embeds its own index, for example "/fw/8/image", so the file
  // field shows which model's entry came back.
  for (const auto& e : kExpected)
    tree.SetSetting("Default", std::string("FlashFile_") + ModelRowOf(e.index)->listText,
                    "/fw/" + std::to_string(e.index) + "/image");
  QuietWindow window(tree.Folder());
  window.Create({});
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* models = window.findChild<QComboBox*>("cbBrenvikType");
  auto* steps = window.findChild<QTextEdit*>("edtSteps");
  auto* file = window.findChild<QLineEdit*>("edFlashFile");
  ASSERT_TRUE(models && steps && file);
  ASSERT_EQ(models->count(), 16);
  auto visible = [&](const char* name) {
    auto* w = window.findChild<QWidget*>(name);
    EXPECT_NE(w, nullptr) << name;
    // isVisibleTo answers relative to the window, independent of whether the window itself is on
    // screen.
    return w && w->isVisibleTo(&window);
  };
  auto enabled = [&](const char* name) {
    auto* b = window.findChild<QPushButton*>(name);
    EXPECT_NE(b, nullptr) << name;
    return b && b->isEnabled();
  };
  for (const auto& e : kExpected) {
    SCOPED_TRACE(e.title);
    models->setCurrentIndex(e.index);
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the test
    // emits it. processEvents then lets any queued handling run.
    emit models->activated(e.index);
    QCoreApplication::processEvents();
    EXPECT_TRUE(steps->isReadOnly());
    EXPECT_TRUE(steps->toPlainText().contains(e.title)) << steps->toPlainText().toStdString();
    EXPECT_EQ(file->text().toStdString(), "/fw/" + std::to_string(e.index) + "/image");
    EXPECT_EQ(visible("gbxSelectPort"), e.port);
    EXPECT_EQ(visible("edtIPAddress"), e.security);  // the address box comes with the FTP layout
    EXPECT_EQ(visible("pnlSecurity"), e.security);
    EXPECT_EQ(visible("gbxVerifyFile"), e.verifyBox);
    EXPECT_EQ(visible("edProgress"), e.progress);
    EXPECT_EQ(visible("pnlDownloadRight"), e.progress);
    // The Verify button is only checked for models whose verify box is shown.
    if (e.verifyBox) {
      EXPECT_EQ(enabled("btnVerify"), e.verifyEnabled);
    }
    EXPECT_EQ(enabled("btnBegin"), e.beginEnabled);
  }
  EXPECT_TRUE(window.boxes.empty());
}

}  // namespace
}  // namespace tq::test
