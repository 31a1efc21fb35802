// What the main window shows, offscreen: menu hints in the status bar, the
// model box and the masked boxes, the progress bar's percent text and the
// keyboard focus in both skins, the results log's long lines and the serial
// settings dialog's frame.
#include <gtest/gtest.h>

#include <QAction>
#include <QAbstractScrollArea>
#include <QButtonGroup>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyleOptionComboBox>
#include <QTextEdit>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "dlg_adv_comm_settings_view.h"
#include "focus_contrast.h"
#include "install_tree.h"
#include "varnel_skins.h"
#include "window_under_test.h"

namespace tq::test {
namespace {

// Replaces the window's beep with a counter, so a test can read how many times the window beeped.
class BeepingWindow : public RecordingWindow {
 public:
  using RecordingWindow::RecordingWindow;
  void Beep() override { ++beeps; }
  int beeps = 0;
};

// Fixture that builds a fresh window per test from its own install tree; tests that need settings
// write them into `tree` before calling Open.
class WindowFaceTest : public ::testing::Test {
 protected:
  // The install tree is constructed with the running test's name.
  WindowFaceTest() : tree(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}
  void Open() {
    // Settings written into the tree before this line are the ones the new window is given; any
    // earlier window is destroyed when the pointer is replaced.
    window = std::make_unique<BeepingWindow>(tree.Folder());
    window->Create({});
    // A fixed size, so layout-dependent checks such as the status bar's room and the model box's
    // width see the same geometry in every run.
    window->resize(680, 620);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  template <class W>
  W* Find(const char* name) {
    return FindControl<W>(*window, name);
  }

  // Declared before `window`, so the window is destroyed first and the tree it was built from
  // outlives it.
  InstallTree tree;
  std::unique_ptr<BeepingWindow> window;
};

TEST_F(WindowFaceTest, AHighlightedMenuEntryShowsItsHintInTheStatusBar) {
  Open();
  QAction* optionsEntry = nullptr;
  for (QAction* a : window->menuBar()->actions())
    if (a->text() == "&Options") optionsEntry = a;
  ASSERT_NE(optionsEntry, nullptr);
  QMenu* options = optionsEntry->menu();
  // Opened from the menu bar, as the user opens it.
  QTest::mouseClick(window->menuBar(), Qt::LeftButton, {},
                    window->menuBar()->actionGeometry(optionsEntry).center());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(options));
  // Making the entry active is what a mouse hover does, and it is what puts the entry's status tip
  // into the bar.
  options->setActiveAction(Find<QAction>("Brenvik_4xx_Advanced_Communication_Settings"));
  QApplication::processEvents();
  QStatusBar* bar = window->statusBar();
  const QString hint = "Set Advanced Communication Settings for 48x/47x devices";
  EXPECT_EQ(bar->currentMessage(), hint);
  // The hint is drawn at the bar's left: nothing shown covers that room.
  const QRect text(QPoint(0, 0), QSize(bar->fontMetrics().horizontalAdvance(hint) + 8, bar->height()));
  EXPECT_LE(text.width(), bar->width());
  // Only direct children that are visible count, so a hidden pane placed over the left edge does
  // not fail the test.
  for (QWidget* pane : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!pane->isVisible()) continue;
    EXPECT_FALSE(pane->geometry().intersects(text)) << pane->objectName().toStdString();
  }
  options->hide();
  QApplication::processEvents();
  // Closing the menu must clear the hint, and the clock pane is expected to show again.
  EXPECT_TRUE(bar->currentMessage().isEmpty());
  EXPECT_TRUE(Find<QLabel>("StatusLineClock")->isVisible());
}

TEST_F(WindowFaceTest, TheModelBoxFitsItsLongestEntry) {
  Open();
  auto* models = Find<QComboBox>("cbBrenvikType");
  QStyleOptionComboBox opt;
  opt.initFrom(models);
  // The edit field is asked of the widget's own style, which carries the skin.
  QRect field = models->style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                QStyle::SC_ComboBoxEditField, models);
  // The skin leaves the drop-down button to the platform's style.
  const QRect arrow = QApplication::style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                            QStyle::SC_ComboBoxArrow, models);
  // If the arrow reaches into the field, the field is cut at the arrow's left edge. For example, a
  // field ending at 200 and an arrow starting at 180 leave a field ending at 179.
  if (arrow.isValid() && arrow.left() < field.right()) field.setRight(arrow.left() - 1);
  EXPECT_GE(field.width(), models->fontMetrics().horizontalAdvance("Dorvex Display"));
  models->showPopup();
  QAbstractItemView* list = models->view();
  // The open list must be at least as wide as its widest entry's size hint, so no entry is clipped
  // in the popup either.
  EXPECT_GE(list->viewport()->width(), list->sizeHintForColumn(0));
  models->hidePopup();
}

TEST_F(WindowFaceTest, TheMaskedBoxesShowStarsAndMarkARefusedCharacter) {
  // Written before Open, because Open builds the window from the tree's settings.
  tree.SetSetting("Default", "BrenvikType", "8");
  Open();
  auto* password = Find<QLineEdit>("edtPassword");
  password->setText("abc");
  EXPECT_EQ(password->displayText(), "***");
  struct Case {
    const char* box;
    const char* mark;
  } cases[] = {{"edtUserName", "edtUserNameRefused"}, {"edtPassword", "edtPasswordRefused"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    auto* box = Find<QLineEdit>(c.box);
    auto* mark = box->findChild<QAction*>(c.mark);
    ASSERT_NE(mark, nullptr);
    box->setFocus();
    // The cursor goes to the end with nothing selected, so each typed key is appended rather than
    // replacing text.
    box->end(false);
    const int beeps = window->beeps;
    // A space is refused: exactly one beep, and the box's refusal mark appears.
    QTest::keyClicks(box, " ");
    EXPECT_EQ(window->beeps, beeps + 1);
    EXPECT_TRUE(mark->isVisible());
    // An accepted character hides the mark again without a further beep, hence the same count as
    // after the space.
    QTest::keyClicks(box, "x");
    EXPECT_FALSE(mark->isVisible());
    EXPECT_EQ(window->beeps, beeps + 1);
  }
}

TEST(ProgressBarSkins, ThePercentTextIsLegibleOverTheBarInBothSkins) {
  VarnelSkins skins;
  for (const QString& skin : VarnelSkins::Names()) {
    SCOPED_TRACE(skin.toStdString());
    // 100 and 0 give the two grounds the text can sit on: the filled bar and the empty background.
    for (int percent : {100, 0}) {
      QWidget host;
      host.setStyleSheet(VarnelSkins::StyleSheet(skin));
      QProgressBar bar(&host);
      bar.setRange(0, 100);
      bar.setValue(percent);
      bar.resize(200, 24);
      const QImage image = bar.grab().toImage();
      // Left of the text: the bar (full) or its background (empty).
      const QColor ground = image.pixelColor(6, image.height() / 2);
      double best = 1;
      // Only the middle third of the width is searched, skipping 4 rows at the top and bottom. For
      // the 200 by 24 bar that is x 66 to 132 and y 4 to 19. The best contrast of any pixel there
      // against the ground must reach 4.5.
      for (int x = image.width() / 3; x < 2 * image.width() / 3; ++x)
        for (int y = 4; y < image.height() - 4; ++y)
          best = std::max(best, Contrast(ground, image.pixelColor(x, y)));
      EXPECT_GE(best, 4.5) << percent << "% over " << ground.name().toStdString();
    }
  }
}

TEST_F(WindowFaceTest, ALongLogLineShowsItsBeginningWithTheCaretAtTheEnd) {
  Open();
  // A single line of 22 plus 400 plus 3 characters, far wider than the log.
  window->Form().LogLine("File name is too long." + std::string(400, '_') + "end");
  window->Sync();
  auto* log = Find<QPlainTextEdit>("redStatus");
  // A positive maximum shows the line is not wrapped and overflows the view; a value of 0 shows
  // its beginning.
  EXPECT_GT(log->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(log->horizontalScrollBar()->value(), 0);
  EXPECT_TRUE(log->textCursor().atEnd());
}

TEST_F(WindowFaceTest, TheInstructionsOpenAtTheirTopAndKeepTheirHeightWhenRowsAppear) {
  const auto boot = tree.WriteFile("images/B8600_Boot.BIN", "image");
  tree.SetSetting("Default", "BrenvikType", "8");
  tree.SetSetting("Default", "FlashFile_8600", boot.string());
  // Built without Open, so the window keeps its own size instead of the fixed 680 by 620.
  window = std::make_unique<BeepingWindow>(tree.Folder());
  window->Create({});
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  auto* steps = Find<QTextEdit>("edtSteps");
  EXPECT_EQ(steps->verticalScrollBar()->value(), 0);
  EXPECT_TRUE(steps->textCursor().atStart());
  // Without a boot image the option rows go; with one they come back, and
  // the instructions keep their height both ways.
  auto* file = Find<QLineEdit>("edFlashFile");
  // Heights are read only after this pass, since before it the layout has not placed the widgets.
  QApplication::processEvents();  // the first layout
  const int withRows = steps->height();
  // First a name that is not a boot image, which drops the option rows, then the boot image again,
  // which brings them back. Each time the instructions' height must stay within 2 pixels of the
  // first one.
  for (const QString& name : {QString("config.brf"), QString::fromStdString(boot.string())}) {
    SCOPED_TRACE(name.toStdString());
    file->setFocus();
    file->selectAll();
    QTest::keyClicks(file, name);
    QApplication::processEvents();
    EXPECT_NEAR(steps->height(), withRows, 2);
  }
  // After the boot image is typed back, the Trovella panel is shown again.
  EXPECT_TRUE(Find<QWidget>("pnlTrovella")->isVisible());
}

TEST(SerialSettingsDialogFrame, HasAFixedSizeATitleAndOnlyACloseBoxThatCancels) {
  TAdvCommSettingsForm state;
  DlgAdvCommSettings dialog(state, nullptr);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const Qt::WindowFlags flags = dialog.windowFlags();
  // A custom hint set means only the listed title bar buttons are shown, so close is the only box.
  for (Qt::WindowType hint : {Qt::CustomizeWindowHint, Qt::WindowTitleHint, Qt::WindowCloseButtonHint})
    EXPECT_TRUE(flags & hint) << hint;
  for (Qt::WindowType hint : {Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint})
    EXPECT_FALSE(flags & hint) << hint;
  // A fixed-size constraint on the layout makes the minimum and maximum size equal, which the next
  // check confirms.
  EXPECT_EQ(dialog.layout()->sizeConstraint(), QLayout::SetFixedSize);
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  EXPECT_EQ(dialog.windowTitle(), "Advanced Serial Communications");
  // Preset to Ok so the check after close shows that closing the window wrote Cancel.
  state.modalResult = ModalResult::Ok;
  EXPECT_TRUE(dialog.close());
  EXPECT_EQ(state.modalResult, ModalResult::Cancel);
}

// A control shows that it has the keyboard: grabbed without and with the
// focus, it changes. A bordered box changes its border ring (its caret
// never counts), by at least the contrast of a push button's focus ring.
class FocusShown {
 public:
  struct Change {
    // Starts at 1, so an image in which no pixel changes reports 1.
    double contrast = 1;  // the largest between a pixel without and with the focus
  };
  static Change Of(QWidget& control, QWidget& elsewhere, bool ringOnly) {
    const auto [without, with] = GrabWithoutAndWithFocus(control, elsewhere);
    Change change;
    // Images of different sizes cannot be compared pixel by pixel; the default of 1 is then
    // returned, which falls short of any ring above 1.
    if (without.size() != with.size()) return change;
    constexpr int kRing = 2;
    for (int y = 0; y < with.height(); ++y)
      for (int x = 0; x < with.width(); ++x) {
        // A pixel is on the ring when it lies in the outer 2 rows or columns. For a 100-pixel-wide
        // grab, x 0, 1, 98 and 99 are on it.
        const bool onRing = x < kRing || y < kRing || x >= with.width() - kRing || y >= with.height() - kRing;
        if (ringOnly && !onRing) continue;
        change.contrast = std::max(change.contrast, Contrast(without.pixelColor(x, y), with.pixelColor(x, y)));
      }
    return change;
  }
  // Edits, combo boxes and scroll areas are the controls whose focus is judged by their border
  // ring only.
  static bool Bordered(const QWidget& w) {
    return qobject_cast<const QLineEdit*>(&w) || qobject_cast<const QComboBox*>(&w) ||
           qobject_cast<const QAbstractScrollArea*>(&w);
  }
  // Every control of the window that Tab reaches, in their order.
  static std::vector<QWidget*> TabStops(QWidget& window) {
    std::vector<QWidget*> stops;
    QWidget* w = &window;
    // The guard ends the walk after 200 steps if the focus chain never leads back to the window.
    for (int guard = 0; guard < 200; ++guard) {
      w = w->nextInFocusChain();
      if (w == &window) break;
      // Widgets in other top-level windows are skipped even when they are in the chain, and a
      // widget seen twice is kept once.
      if (w->window() == &window && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
          std::find(stops.begin(), stops.end(), w) == stops.end())
        stops.push_back(w);
    }
    return stops;
  }
  // Checks every tab stop of the window against the contrast of `button`'s
  // focus ring; the names of the controls that fall short.
  static std::vector<std::string> Unmarked(QWidget& window, QPushButton& button) {
    std::vector<std::string> unmarked;
    const auto stops = TabStops(window);
    // Each control needs a second stop to hold the focus while it is grabbed without it.
    if (stops.size() < 2) return {"fewer than two tab stops"};
    // The first stop, or the last stop when the control is itself the first.
    auto elsewhere = [&](QWidget* w) -> QWidget& { return *(w == stops.front() ? stops.back() : stops.front()); };
    const double ring = Of(button, elsewhere(&button), false).contrast;
    // A reference ring below 1.5 is itself reported, so weak button rings cannot make every other
    // control pass.
    if (ring < 1.5) unmarked.push_back("the buttons' own ring: " + std::to_string(ring));
    for (QWidget* w : stops) {
      const double contrast = Of(*w, elsewhere(w), Bordered(*w)).contrast;
      // The tiny tolerance lets a control whose contrast equals the button's own ring pass despite
      // rounding.
      if (contrast + 1e-9 < ring)
        unmarked.push_back(w->objectName().toStdString() + " (" + w->metaObject()->className() + "): " +
                           std::to_string(contrast) + " < " + std::to_string(ring));
    }
    return unmarked;
  }
};

TEST_F(WindowFaceTest, EveryTabStopShowsTheFocusInBothSkins) {
  VarnelSkins skins;
  const auto boot = tree.WriteFile("images/B8600_Boot.BIN", "image");
  tree.SetSetting("Default", "BrenvikType", "8");
  tree.SetSetting("Default", "FlashFile_8600", boot.string());
  Open();
  // Every button takes focus, and both option groups with their boxes, as
  // when the tools are installed.
  TMainForm& form = window->Form();
  // Begin and Cancel are enabled on the form so that they count as tab stops; they are disabled
  // again at the end of the test.
  form.btnBegin.enabled = form.btnCancel.enabled = true;
  for (CheckGroup* group : {&form.grpbxTrovella, &form.grpbxBLogic}) group->enabled = group->checked = true;
  for (Control* c : {&form.lblTrovellaDatabase, &form.edtDatabaseFile, &form.lblBLogicFile, &form.edtBLogicFile})
    c->enabled = true;
  window->Sync();
  // Active, with the focus moved by the keyboard as a Tab moves it: styles
  // draw a focus ring only then.
  auto activate = [](QWidget& w) {
    w.activateWindow();
    if (!QTest::qWaitForWindowActive(&w)) return false;
    w.setAttribute(Qt::WA_KeyboardFocusChange);
    return true;
  };
  for (const QString& skin : VarnelSkins::Names()) {
    SCOPED_TRACE(skin.toStdString());
    window->setStyleSheet(VarnelSkins::StyleSheet(skin));
    ASSERT_TRUE(activate(*window));
    // The 8600 with a boot image: model, COM list, address, file and its
    // button, user, password, port, the two groups with their boxes and
    // buttons, instructions, Verify, Begin, Cancel, log.
    EXPECT_GE(FocusShown::TabStops(*window).size(), 19u);
    // Compared with an empty list, so a failure prints every control that fell short.
    EXPECT_EQ(FocusShown::Unmarked(*window, *Find<QPushButton>("btnVerify")), std::vector<std::string>{});

    TAdvCommSettingsForm state;
    // A dialog owned by the window is checked in each skin too, against its own Cancel button.
    DlgAdvCommSettings dialog(state, window.get());
    dialog.show();
    ASSERT_TRUE(activate(dialog));
    EXPECT_EQ(FocusShown::Unmarked(dialog, *dialog.CancelButton()), std::vector<std::string>{});
    // Closed before the next skin, because each pass builds a new dialog.
    dialog.reject();
  }
  form.btnBegin.enabled = form.btnCancel.enabled = false;
}


TEST_F(WindowFaceTest, AButtonsFocusRingStandsOutFromItsFaceInBothSkins) {
  VarnelSkins skins;
  Open();
  TMainForm& form = window->Form();
  form.btnBegin.enabled = form.btnCancel.enabled = form.btnVerify.enabled = true;
  window->Sync();
  for (const QString& skin : VarnelSkins::Names()) {
    SCOPED_TRACE(skin.toStdString());
    window->setStyleSheet(VarnelSkins::StyleSheet(skin));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    auto* log = Find<QPlainTextEdit>("redStatus");
    for (const char* name : {"btnVerify", "btnBegin", "btnCancel"}) {
      // The log serves as the place the focus is moved to when the button is grabbed without it.
      const double ring = ButtonRingContrast(*Find<QPushButton>(name), *log);
      // The measured ratios are printed for each skin and button, whether the check passes or
      // fails.
      std::printf("%s %s: focus ring %.2f:1 against the face\n", qPrintable(skin), name, ring);
      EXPECT_GE(ring, 3.0) << name;
    }
    TAdvCommSettingsForm state;
    DlgAdvCommSettings dialog(state, window.get());
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.setAttribute(Qt::WA_KeyboardFocusChange);
    QTest::keyClick(dialog.edRetries, Qt::Key_1);  // OK takes the focus only once enabled
    for (QPushButton* button : {dialog.OkButton(), dialog.CancelButton()}) {
      // The timeout box takes the focus away from each button while it is grabbed without it.
      const double ring = ButtonRingContrast(*button, *dialog.edTimeOut);
      std::printf("%s dialog %s: focus ring %.2f:1 against the face\n", qPrintable(skin),
                  qPrintable(button->objectName()), ring);
      EXPECT_GE(ring, 3.0) << button->objectName().toStdString();
    }
    dialog.reject();
  }
  form.btnBegin.enabled = form.btnCancel.enabled = form.btnVerify.enabled = false;
}

// The serial settings dialog from the keyboard, over the skinned window as
// the menu opens it.
class SerialDialogKeysTest : public WindowFaceTest {
 protected:
  void SetUp() override {
    Open();
    // One skin is fixed for every dialog test in this fixture.
    window->setStyleSheet(VarnelSkins::StyleSheet("JandrelPro"));
    // The window's own activation is taken before the dialog asks for its.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  std::unique_ptr<DlgAdvCommSettings> Show(TAdvCommSettingsForm& state) {
    auto dialog = std::make_unique<DlgAdvCommSettings>(state, window.get());
    dialog->show();
    dialog->activateWindow();
    // Active for the application too: the arrows of a radio group ask it
    // where the keyboard is.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog.get(); }));
    return dialog;
  }
  VarnelSkins skins;
};

// The focus is grabbed on the first control, then moved to Cancel and grabbed again. Every pixel
// pair is compared, and the largest contrast must reach 3.
TEST_F(SerialDialogKeysTest, TheFocusShowsAsSoonAsItOpens) {
  TAdvCommSettingsForm state;
  auto dialog = Show(state);
  QWidget* focused = dialog->focusWidget();
  ASSERT_NE(focused, nullptr);
  // The baud rate box must hold the focus the moment the dialog opens.
  EXPECT_EQ(focused->objectName().toStdString(), "cbBaudRate");
  const QImage with = focused->grab().toImage();
  dialog->CancelButton()->setFocus(Qt::OtherFocusReason);
  QApplication::processEvents();
  const QImage without = focused->grab().toImage();
  ASSERT_EQ(with.size(), without.size());
  double contrast = 1;
  for (int y = 0; y < with.height(); ++y)
    for (int x = 0; x < with.width(); ++x)
      contrast = std::max(contrast, Contrast(with.pixelColor(x, y), without.pixelColor(x, y)));
  EXPECT_GE(contrast, 3.0);
}

TEST_F(SerialDialogKeysTest, TabIntoARadioGroupLandsOnItsCheckedButton) {
  TAdvCommSettingsForm state;
  // Indices chosen so each group's checked button differs: modem 1 is XModem, data bits 0 is 7 and
  // parity 2 is even.
  state.rgrpModem = 1;
  state.rgrpDataBits = 0;
  state.rgrpParity = 2;
  auto dialog = Show(state);
  dialog->edRetries->setFocus(Qt::TabFocusReason);
  std::vector<std::string> landed;
  for (int i = 0; i < 3; ++i) {
    // Each Tab from the focused widget must land on the group's checked button, not its first one.
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
    landed.push_back(dialog->focusWidget()->property("text").toString().toStdString());
  }
  EXPECT_EQ(landed, (std::vector<std::string>{"XModem", "7", "even"}));
  // Back again with Shift+Tab, and the arrows still move within a group.
  QTest::keyClick(dialog->focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(dialog->focusWidget()->property("text").toString(), "7");
  // Down moves to the next button and also checks it, which writes index 1 back into the state.
  QTest::keyClick(dialog->focusWidget(), Qt::Key_Down);
  EXPECT_EQ(dialog->focusWidget()->property("text").toString(), "8");
  EXPECT_EQ(state.rgrpDataBits, 1);
  // Tab from data bits goes to parity's checked button, and parity's index is untouched.
  QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(dialog->focusWidget()->property("text").toString(), "even");
  EXPECT_EQ(state.rgrpParity, 2);
}

TEST_F(SerialDialogKeysTest, EnterCancelsUntilAChangeEnablesOkAndThenPressesOk) {
  struct Case {
    const char* name;
    std::function<void(DlgAdvCommSettings&)> act;  // real keys on the dialog's controls
    Qt::Key enter;
    ModalResult result;
  };
  // Enter closes the dialog every time. Only the cases with a real change and a focus not on
  // Cancel end in Ok, for both Return and keypad Enter.
  const Case cases[] = {
      {"unchanged", [](DlgAdvCommSettings&) {}, Qt::Key_Return, ModalResult::Cancel},
      {"unchanged keypad", [](DlgAdvCommSettings&) {}, Qt::Key_Enter, ModalResult::Cancel},
      {"timeout typed",
       [](DlgAdvCommSettings& d) {
         d.edTimeOut->setFocus(Qt::TabFocusReason);
         QTest::keyClick(d.edTimeOut, Qt::Key_1);
       },
       Qt::Key_Return, ModalResult::Ok},
      {"parity by arrow, keypad Enter",
       [](DlgAdvCommSettings& d) {
         d.rgrpParity->button(2)->setFocus(Qt::TabFocusReason);
         // Left from the third parity button moves the check to the second one, which counts as a
         // change.
         QTest::keyClick(d.rgrpParity->button(2), Qt::Key_Left);
       },
       Qt::Key_Enter, ModalResult::Ok},
      {"changed, then Cancel focused",
       [](DlgAdvCommSettings& d) {
         d.edRetries->setFocus(Qt::TabFocusReason);
         QTest::keyClick(d.edRetries, Qt::Key_5);
         // After a change, Enter on a focused Cancel presses Cancel rather than the default Ok.
         d.CancelButton()->setFocus(Qt::TabFocusReason);
       },
       Qt::Key_Return, ModalResult::Cancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TAdvCommSettingsForm state;
    auto dialog = Show(state);
    c.act(*dialog);
    // Sent to whichever widget holds the focus after the case's keys, as a real key press would
    // be.
    QTest::keyClick(dialog->focusWidget(), c.enter);
    // A hidden dialog shows that Enter closed it; the state's result tells which button did.
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(state.modalResult, c.result);
  }
}

}  // namespace
}  // namespace tq::test
