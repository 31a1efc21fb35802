// The About window as a host sees it: ShowAboutW from the dlopened library,
// the window read while it is up, closed, and the call's answer.
#include <QCoreApplication>
#include <cstdio>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <fstream>
#include <functional>
#include <map>

#include "about_fixture.h"
#include "focus_contrast.h"
#include "install_tree.h"
#include "tq/version_block.h"

namespace tq::test {
namespace {

// A snapshot of one label, taken while the window is up.
struct LabelState {
  std::string text;
  bool visible = false;
  int x = 0;
  int y = 0;
  int width = 0;
};

// windowSkinned is true when the form's own style sheet styles QPushButton. hostSkinned is true
// when the application has any style sheet, which shows whether the library's style leaked into
// the host.
struct WindowState {
  std::string caption;
  std::map<std::string, LabelState> labels;
  bool licenseButtonVisible = false;
  bool techButtonVisible = false;
  int width = 0;
  int height = 0;
  bool windowSkinned = false;
  bool hostSkinned = false;
};

// Labels that the form lacks are left out of the map, so a later at() on them throws. The two
// buttons must exist, because they are dereferenced.
WindowState Capture(QWidget* form) {
  WindowState s;
  s.caption = form->windowTitle().toStdString();
  s.width = form->width();
  s.windowSkinned = form->styleSheet().contains("QPushButton");
  s.hostSkinned = !qApp->styleSheet().isEmpty();
  s.height = form->height();
  for (const char* name : {"lbProductName", "lbTM", "lbR", "lbProductType", "lbSecondTitle",
                           "lbVersion", "ImageVarnel", "imageLogo", "lbCopyright", "lbDevelopedBy",
                           "lbTradeMarkText", "lbRegisteredText"}) {
    auto* label = Child<QLabel>(form, name);
    if (label == nullptr) continue;
    s.labels[name] = {label->text().toStdString(), label->isVisible(), label->x(), label->y(),
                      label->width()};
  }
  s.licenseButtonVisible = Child<QPushButton>(form, "btnLicenseAgreement")->isVisible();
  s.techButtonVisible = Child<QPushButton>(form, "btnTechnicalSupport")->isVisible();
  return s;
}

// Shows the window with `call`, captures it once it is up and closes it.
struct ShownWindow {
  bool result = false;
  bool wordNullAfter = false;
  WindowState state;
};

// The script is started before the call, so its step runs while the window is shown. wordNullAfter
// records whether MainForm is already null when the call has returned.
ShownWindow Show(const KolbrandLibrary& k, const AboutCall& call) {
  ShownWindow shown;
  UiScript script;
  script.Then(
      "about window up", [&] { return k.MainForm() && k.MainForm()->isVisible(); },
      [&] {
        shown.state = Capture(k.MainForm());
        k.MainForm()->close();
      });
  script.Start();
  shown.result = call.Call(k);
  // EXPECT rather than ASSERT, because gtest's ASSERT can only return from a void function.
  EXPECT_TRUE(script.Finished()) << "stuck at: " << script.Pending();
  shown.wordNullAfter = k.MainForm() == nullptr;
  return shown;
}

std::u16string U16(const std::filesystem::path& p) { return p.u16string(); }

class AboutWindowTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the QApplication exists before the library is
  // loaded. In reverse order, the library goes before the application.
  HostApplication app;
  KolbrandLibrary kolbrand{BuiltKolbrand()};
};

TEST_F(AboutWindowTest, TorquellesCallShowsItsVersionTrademarkAndNoSign) {
  const auto program = std::filesystem::path(TQ_BIN_DIR) / "Torquelle";
  AboutCall call;
  call.versionFilePath = U16(program);
  const ShownWindow shown = Show(kolbrand, call);
  ASSERT_TRUE(shown.result);
  EXPECT_TRUE(shown.wordNullAfter);
  const WindowState& s = shown.state;
  // The caption is "About " + name + " " + type. Here the type is empty, which leaves a trailing
  // space.
  EXPECT_EQ(s.caption, "About Torquelle ");
  EXPECT_EQ(s.width, 519);
  EXPECT_EQ(s.height, 268);
  EXPECT_TRUE(s.windowSkinned);
  EXPECT_FALSE(s.hostSkinned) << "the library's skin reached the host application";
  const auto productVersion = ReadVersionValue(program, "ProductVersion");
  ASSERT_TRUE(productVersion.has_value());
  // With no second title given, the file's ProductVersion takes the second-title line and the
  // version line stays empty.
  EXPECT_EQ(s.labels.at("lbSecondTitle").text, *productVersion);
  EXPECT_EQ(s.labels.at("lbVersion").text, "");
  EXPECT_EQ(s.labels.at("lbCopyright").text, *ReadVersionValue(program, "LegalCopyright"));
  EXPECT_EQ(s.labels.at("lbTradeMarkText").text, "Torquelle is a mark of Ostrevandlik");
  EXPECT_TRUE(s.labels.at("lbTradeMarkText").visible);
  EXPECT_FALSE(s.labels.at("lbRegisteredText").visible);
  EXPECT_FALSE(s.labels.at("lbTM").visible);
  EXPECT_FALSE(s.labels.at("lbR").visible);
  EXPECT_FALSE(s.labels.at("ImageVarnel").visible);
  EXPECT_TRUE(s.labels.at("imageLogo").visible);
  EXPECT_TRUE(s.licenseButtonVisible);
  EXPECT_TRUE(s.techButtonVisible);
  const auto& name = s.labels.at("lbProductName");
  EXPECT_EQ(name.x, 14);
  EXPECT_EQ(name.y, 29);
  // The signs sit at fixed offsets from the product name's width: TM at +15, R at +17.
  EXPECT_EQ(s.labels.at("lbTM").x, name.width + 15);
  EXPECT_EQ(s.labels.at("lbR").x, name.width + 17);
  EXPECT_EQ(s.labels.at("lbProductType").x, s.labels.at("lbTM").x + 8);
}

// Sign placement, trimming and the licence button, one call each.
struct FormCase {
  // The fields hold what this call must show: sign visibility, the gap from TM to the type, the
  // trimmed texts, and the licence button.
  const char* name;
  AboutCall call;
  bool tmShown;
  bool rShown;
  // This gap is 20 when a sign is shown and 8 when none is.
  int typeOffset;  // lbProductType.x - lbTM.x
  std::string productName;
  std::string trademark;
  bool trademarkShown;
  bool licenseButton;
};
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

// Every case starts from a call with the type "Suite", so each caption ends in " Suite".
AboutCall With(std::function<void(AboutCall&)> edit) {
  AboutCall call;
  call.productType = u"Suite";
  edit(call);
  return call;
}

// The cases cover several rules. A registered mark hides the TM sign. The name is trimmed at both
// ends, the trademark only at its end, and a blank trademark stays hidden. One exact product name,
// trimmed and in its case, hides the licence button.
const FormCase kFormCases[] = {
    {"RegisteredAndTrademarkSignShowsOnlyRegistered",
     With([](AboutCall& c) { c.registeredMark = c.showTrademarkSign = true; }), false, true, 20,
     "Torquelle", "Torquelle is a mark of Ostrevandlik", true, true},
    {"TrademarkSignAlone", With([](AboutCall& c) { c.showTrademarkSign = true; }), true, false,
     20, "Torquelle", "Torquelle is a mark of Ostrevandlik", true, true},
    {"RegisteredAlone", With([](AboutCall& c) { c.registeredMark = true; }), false, true, 20,
     "Torquelle", "Torquelle is a mark of Ostrevandlik", true, true},
    {"NoSign", With([](AboutCall&) {}), false, false, 8, "Torquelle",
     "Torquelle is a mark of Ostrevandlik", true, true},
    {"NameTrimmedAtBothEnds", With([](AboutCall& c) { c.productName = u" \t Torquelle\r\n "; }),
     false, false, 8, "Torquelle", "Torquelle is a mark of Ostrevandlik", true, true},
    {"TrademarkTrimmedAtTheEndOnly", With([](AboutCall& c) { c.trademark = u"  Mark \t\n"; }),
     false, false, 8, "Torquelle", "  Mark", true, true},
    {"BlankTrademarkStaysHidden", With([](AboutCall& c) { c.trademark = u"  \t "; }), false,
     false, 8, "Torquelle", "", false, true},
    {"PelvorWithBlanksHidesTheLicenceButton",
     With([](AboutCall& c) { c.productName = u" Pelvor "; }), false, false, 8, "Pelvor",
     "Torquelle is a mark of Ostrevandlik", true, false},
    {"LowerCasePelvorKeepsIt", With([](AboutCall& c) { c.productName = u"pelvor"; }), false,
     false, 8, "pelvor", "Torquelle is a mark of Ostrevandlik", true, true},
};

class AboutFormCaseTest : public AboutWindowTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(AboutFormCaseTest, ShowsAsDesigned) {
  const FormCase& c = GetParam();
  const ShownWindow shown = Show(kolbrand, c.call);
  ASSERT_TRUE(shown.result);
  EXPECT_TRUE(shown.wordNullAfter);
  const auto& l = shown.state.labels;
  EXPECT_EQ(l.at("lbProductName").text, c.productName);
  // The caption uses the trimmed name, so " \t Name\r\n " gives "About Name Suite".
  EXPECT_EQ(shown.state.caption, "About " + c.productName + " Suite");
  EXPECT_EQ(l.at("lbTM").visible, c.tmShown);
  EXPECT_EQ(l.at("lbR").visible, c.rShown);
  EXPECT_EQ(l.at("lbTM").x, l.at("lbProductName").width + 15);
  EXPECT_EQ(l.at("lbR").x, l.at("lbProductName").width + 17);
  EXPECT_EQ(l.at("lbProductType").x - l.at("lbTM").x, c.typeOffset);
  EXPECT_EQ(l.at("lbTradeMarkText").visible, c.trademarkShown);
  if (c.trademarkShown) {
    EXPECT_EQ(l.at("lbTradeMarkText").text, c.trademark);
  }
  EXPECT_EQ(shown.state.licenseButtonVisible, c.licenseButton);
}

// Test names come from the case names, so each must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, AboutFormCaseTest, ::testing::ValuesIn(kFormCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the version file gives the second-title, version and copyright lines.
struct VersionFileCase {
  const char* name;
  // The file kinds are: a path that does not exist, a plain text file, the running test binary,
  // and the built library.
  const char* file;  // "missing", "text", "noblock", "kolbrand"
  std::u16string secondTitle;
  std::string expectSecondTitle;
  // "*" stands for the value read from the file's own version block.
  std::string expectVersion;  // "" / "Version" / "Value Not Available" / "*" = the block's
  std::string expectCopyright;
};
void PrintTo(const VersionFileCase& c, std::ostream* os) { *os << c.name; }

// A missing file leaves the designed texts. A file that cannot be read gives "Value Not
// Available". With an empty second title, the version value moves up into the second-title line.
const VersionFileCase kVersionFileCases[] = {
    {"MissingFileKeepsTheDesignTexts", "missing", u"Second", "Second", "Version", "design"},
    {"MissingFileWithoutSecondTitle", "missing", u"", "", "Version", "design"},
    {"NonElfFileHasNoValue", "text", u"Second", "Second", "Value Not Available",
     "Value Not Available"},
    {"FileWithoutBlockHasNoValue", "noblock", u"", "Value Not Available", "",
     "Value Not Available"},
    {"SecondTitleKeepsTheVersionBelow", "kolbrand", u"  Interface Software ", "Interface Software",
     "*", "*"},
};

class VersionFileTest : public AboutWindowTest,
                        public ::testing::WithParamInterface<VersionFileCase> {};

TEST_P(VersionFileTest, FillsTheVersionLines) {
  const VersionFileCase& c = GetParam();
  // Each case gets its own folder, named after it.
  InstallTree tree(std::string("about-") + c.name);
  std::filesystem::path file;
  if (std::string(c.file) == "missing") file = tree.Folder() / "no-such-file";
  if (std::string(c.file) == "text") file = tree.WriteFile("notes.txt", "not an executable\n");
  // On Linux, /proc/self/exe is the running test binary, which has no version block.
  if (std::string(c.file) == "noblock") file = "/proc/self/exe";
  if (std::string(c.file) == "kolbrand") file = BuiltKolbrand();
  AboutCall call;
  call.versionFilePath = U16(file);
  call.secondTitle = c.secondTitle;
  const ShownWindow shown = Show(kolbrand, call);
  ASSERT_TRUE(shown.result);
  const auto& l = shown.state.labels;
  EXPECT_EQ(l.at("lbSecondTitle").text, c.expectSecondTitle);
  const std::string version =
      c.expectVersion == "*" ? *ReadVersionValue(file, "ProductVersion") : c.expectVersion;
  EXPECT_EQ(l.at("lbVersion").text, version);
  if (c.expectCopyright == "design") {
    EXPECT_NE(l.at("lbCopyright").text.find("Ostrevandlik"), std::string::npos);
  } else {
    const std::string copyright = c.expectCopyright == "*"
                                      ? *ReadVersionValue(file, "LegalCopyright")
                                      : c.expectCopyright;
    EXPECT_EQ(l.at("lbCopyright").text, copyright);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, VersionFileTest, ::testing::ValuesIn(kVersionFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AboutWindowTest, NullStringsActAsEmptyAndNameTheLibrarysOwnFile) {
  AboutCall call;
  call.nullStrings = true;
  call.showBrandLogo = true;
  const ShownWindow shown = Show(kolbrand, call);
  ASSERT_TRUE(shown.result);
  const auto& l = shown.state.labels;
  // Null strings act as empty ones, so an empty name and an empty type leave two spaces.
  EXPECT_EQ(shown.state.caption, "About  ");
  EXPECT_EQ(l.at("lbProductName").text, "");
  // With no version file path, the library's own file supplies the version.
  EXPECT_EQ(l.at("lbSecondTitle").text, *ReadVersionValue(BuiltKolbrand(), "ProductVersion"));
  EXPECT_EQ(l.at("lbDevelopedBy").text, "");
  EXPECT_TRUE(l.at("lbDevelopedBy").visible);
  EXPECT_FALSE(l.at("lbTradeMarkText").visible);
  // showBrandLogo is what makes this image visible.
  EXPECT_TRUE(l.at("ImageVarnel").visible);
}

TEST_F(AboutWindowTest, EightBitEntryShowsTheSame) {
  UiScript script;
  WindowState state;
  script.Then(
      "about window up", [&] { return kolbrand.MainForm() && kolbrand.MainForm()->isVisible(); },
      [&] {
        state = Capture(kolbrand.MainForm());
        kolbrand.MainForm()->close();
      });
  script.Start();
  // One empty string fills every text argument that this case does not use.
  const char* e = "";
  // The arguments are positional. The name passed with spaces around it must come out trimmed, as
  // on the UTF-16 entry.
  ASSERT_TRUE(kolbrand.ShowAbout("", " Torquelle ", "Suite", e, false, "Ostrevandlik R&D",
                                 "Torquelle is a mark of Ostrevandlik", e, false, false, false, e,
                                 e, e, e, e, e, e, true));
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(state.caption, "About Torquelle Suite");
  EXPECT_EQ(state.labels.at("lbDevelopedBy").text, "Ostrevandlik R&D");
  EXPECT_TRUE(state.labels.at("lbTM").visible);
  // The window is already freed when ShowAbout returns.
  EXPECT_EQ(kolbrand.MainForm(), nullptr);
}

TEST_F(AboutWindowTest, TextsOfMillionsOfCharactersAreCutBeforeTheWindow) {
  AboutCall call;
  // Texts are cut to 4096 UTF-16 units before they reach a label.
  call.productName = std::u16string(3'000'000, u'P');
  call.trademark = std::u16string(2'000'000, u'T');
  // A pair of UTF-16 units must not be cut in two.
  call.developedBy = std::u16string(4095, u'D') + u"\U0001F600" + std::u16string(10, u'D');
  const ShownWindow shown = Show(kolbrand, call);
  ASSERT_TRUE(shown.result);
  const auto& l = shown.state.labels;
  EXPECT_EQ(l.at("lbProductName").text, std::string(4096, 'P'));
  EXPECT_EQ(l.at("lbTradeMarkText").text, std::string(4096, 'T'));
  EXPECT_EQ(l.at("lbDevelopedBy").text, std::string(4095, 'D'));
}

TEST_F(AboutWindowTest, EachCallBuildsAFreshWindow) {
  AboutCall first;
  first.showTrademarkSign = true;
  first.productType = u"One";
  ASSERT_TRUE(Show(kolbrand, first).result);
  // A default call after a call with a sign and a type shows neither, so nothing carries over from
  // the earlier window.
  const ShownWindow second = Show(kolbrand, AboutCall{});
  ASSERT_TRUE(second.result);
  EXPECT_FALSE(second.state.labels.at("lbTM").visible);
  EXPECT_EQ(second.state.caption, "About Torquelle ");
}

// The licence viewer: caption, text, and the grey page of "Jandrel" only.
struct LicenceCase {
  const char* name;
  std::u16string product;
  // The page colour is expected two pixels in from the viewport's bottom-right corner.
  QColor page;
};
void PrintTo(const LicenceCase& c, std::ostream* os) { *os << c.name; }

// Opens the licence viewer from the About window of `call`, hands it to
// `look` while it is up, then goes Back and closes the About window.
void WithLicenceViewer(const KolbrandLibrary& kolbrand, const AboutCall& call,
                       const std::function<void(QWidget* viewer)>& look) {
  UiScript script;
  script
      .Then("about window up", [&] { return kolbrand.MainForm() && kolbrand.MainForm()->isVisible(); },
            [&] { Child<QPushButton>(kolbrand.MainForm(), "btnLicenseAgreement")->click(); })
      .Then("licence viewer up",
            [&] { return kolbrand.LicenseAgreementForm() && kolbrand.LicenseAgreementForm()->isVisible(); },
            [&] {
              look(kolbrand.LicenseAgreementForm());
              Child<QPushButton>(kolbrand.LicenseAgreementForm(), "btnBack")->click();
            })
      .Then("viewer gone", [&] { return kolbrand.LicenseAgreementForm() == nullptr; },
            [&] { kolbrand.MainForm()->close(); });
  script.Start();
  // ASSERT is allowed here because this helper returns void.
  ASSERT_TRUE(call.Call(kolbrand));
  ASSERT_TRUE(script.Finished()) << "stuck at: " << script.Pending();
}

class LicenceViewerTest : public AboutWindowTest, public ::testing::WithParamInterface<LicenceCase> {};

TEST_P(LicenceViewerTest, ShowsTheAgreement) {
  const LicenceCase& c = GetParam();
  std::string caption, firstLine;
  QColor page;
  bool wordWhileShown = false;
  AboutCall call;
  call.productName = c.product;
  WithLicenceViewer(kolbrand, call, [&](QWidget* viewer) {
    wordWhileShown = true;
    caption = viewer->windowTitle().toStdString();
    auto* memo = Child<QPlainTextEdit>(viewer, "memoLicense");
    firstLine = memo->document()->firstBlock().text().toStdString();
    const QImage image = memo->viewport()->grab().toImage();
    // The pixel is sampled two pixels in from the bottom-right of the viewport.
    page = image.pixelColor(image.width() - 2, image.height() - 2);
  });
  EXPECT_TRUE(wordWhileShown);
  EXPECT_EQ(caption, "License Agreement");
  EXPECT_EQ(firstLine, "END-USER LICENCE AGREEMENT");
  // Only red, green and blue are compared; alpha is not.
  EXPECT_EQ(page.red(), c.page.red());
  EXPECT_EQ(page.green(), c.page.green());
  EXPECT_EQ(page.blue(), c.page.blue());
}

TEST_F(AboutWindowTest, TheLicenceIsReadScrolledAndSelectedButNeverEdited) {
  std::string before, after;
  bool readOnly = false, selected = false, tabMovedOn = false;
  int scrolled = 0;
  WithLicenceViewer(kolbrand, AboutCall(), [&](QWidget* viewer) {
    auto* memo = Child<QPlainTextEdit>(viewer, "memoLicense");
    memo->setFocus();
    readOnly = memo->isReadOnly();
    before = memo->toPlainText().toStdString();
    // Typing, deleting, a line break and a paste must all leave the text unchanged.
    QTest::keyClicks(memo, "typed");
    for (Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_Return}) QTest::keyClick(memo, key);
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    after = memo->toPlainText().toStdString();
    QTest::keyClick(memo, Qt::Key_PageDown);
    scrolled = memo->verticalScrollBar()->value();
    // Even a read-only text must still take Ctrl+A for a selection.
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    selected = memo->textCursor().hasSelection();
    // Tab must move the focus on to Back rather than be typed.
    QTest::keyClick(memo, Qt::Key_Tab);
    tabMovedOn = viewer->focusWidget() == Child<QPushButton>(viewer, "btnBack");
  });
  EXPECT_TRUE(readOnly);
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(after, before);
  EXPECT_GT(scrolled, 0);
  EXPECT_TRUE(selected);
  EXPECT_TRUE(tabMovedOn);
}

// The memo takes the keyboard for scrolling, so it shows when it has it.
TEST_F(AboutWindowTest, TheLicenceShowsWhenItHasTheKeyboard) {
  QColor without, with;
  WithLicenceViewer(kolbrand, AboutCall(), [&](QWidget* viewer) {
    auto* memo = Child<QPlainTextEdit>(viewer, "memoLicense");
    // The focus is moved off the memo first, so the first grab shows the unfocused look.
    Child<QPushButton>(viewer, "btnBack")->setFocus(Qt::TabFocusReason);
    // Events are processed so the focus change is painted before the grab.
    QApplication::processEvents();
    // The pixel is sampled at the memo's left edge, halfway down.
    without = memo->grab().toImage().pixelColor(0, memo->height() / 2);
    memo->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    with = memo->grab().toImage().pixelColor(0, memo->height() / 2);
  });
  EXPECT_EQ(without.name().toStdString(), "#ffffff");
  EXPECT_EQ(with.name().toStdString(), "#0a2f66");
}

// Every window of the library from the keyboard: the focused button takes
// Return and Enter as a click.
TEST_F(AboutWindowTest, ReturnAndEnterPressTheFocusedButtonInEveryWindow) {
  auto press = [](QWidget* window, const char* button, Qt::Key key) {
    auto* b = Child<QPushButton>(window, button);
    // TabFocusReason gives the button focus as a keyboard user would.
    b->setFocus(Qt::TabFocusReason);
    QTest::keyClick(b, key);
  };
  auto up = [](QWidget* w) { return w != nullptr && w->isVisible(); };
  std::vector<std::string> steps;
  UiScript script;
  script
      .Then("about window up", [&] { return up(kolbrand.MainForm()); },
            [&] { press(kolbrand.MainForm(), "btnLicenseAgreement", Qt::Key_Return); })
      .Then("licence viewer up", [&] { return up(kolbrand.LicenseAgreementForm()); },
            [&] {
              // Each entry is recorded inside the next step's action, so it proves that the
              // previous key opened or closed the right window.
              steps.push_back("licence by Return");
              press(kolbrand.LicenseAgreementForm(), "btnBack", Qt::Key_Enter);
            })
      .Then("viewer gone", [&] { return kolbrand.LicenseAgreementForm() == nullptr; },
            [&] {
              steps.push_back("back by Enter");
              press(kolbrand.MainForm(), "btnTechnicalSupport", Qt::Key_Enter);
            })
      .Then("support window up", [&] { return up(kolbrand.TechSupportForm()); },
            [&] {
              steps.push_back("support by Enter");
              press(kolbrand.TechSupportForm(), "btnBack", Qt::Key_Return);
            })
      .Then("support window gone", [&] { return kolbrand.TechSupportForm() == nullptr; },
            [&] {
              steps.push_back("back by Return");
              kolbrand.MainForm()->close();
            });
  script.Start();
  ASSERT_TRUE(AboutCall().Call(kolbrand));
  EXPECT_TRUE(script.Finished()) << "stuck at: " << script.Pending();
  EXPECT_EQ(steps, (std::vector<std::string>{"licence by Return", "back by Enter", "support by Enter",
                                             "back by Return"}));
}

// The buttons' focus ring against their face, in every window of the
// library, as a Tab brings the focus.
TEST_F(AboutWindowTest, TheButtonsFocusRingStandsOutFromTheirFace) {
  std::map<std::string, double> rings;
  auto measure = [&](QWidget* window, const char* button, const char* elsewhere) {
    // This attribute marks the focus as having come from the keyboard.
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    // The key joins the window's object name and the button name, so the four measurements do not
    // collide.
    rings[std::string(window->objectName().toStdString()) + "." + button] =
        ButtonRingContrast(*Child<QPushButton>(window, button), *Child<QWidget>(window, elsewhere));
  };
  auto up = [](QWidget* w) { return w != nullptr && w->isVisible(); };
  UiScript script;
  script
      .Then("about window up", [&] { return up(kolbrand.MainForm()); },
            [&] {
              measure(kolbrand.MainForm(), "btnTechnicalSupport", "btnLicenseAgreement");
              measure(kolbrand.MainForm(), "btnLicenseAgreement", "btnTechnicalSupport");
              Child<QPushButton>(kolbrand.MainForm(), "btnLicenseAgreement")->click();
            })
      .Then("licence viewer up", [&] { return up(kolbrand.LicenseAgreementForm()); },
            [&] {
              measure(kolbrand.LicenseAgreementForm(), "btnBack", "memoLicense");
              kolbrand.LicenseAgreementForm()->close();
            })
      .Then("viewer gone", [&] { return kolbrand.LicenseAgreementForm() == nullptr; },
            [&] { Child<QPushButton>(kolbrand.MainForm(), "btnTechnicalSupport")->click(); })
      .Then("support window up", [&] { return up(kolbrand.TechSupportForm()); },
            [&] {
              measure(kolbrand.TechSupportForm(), "btnBack", "lblTechSupportEmail");
              kolbrand.TechSupportForm()->close();
            })
      .Then("support window gone", [&] { return kolbrand.TechSupportForm() == nullptr; },
            [&] { kolbrand.MainForm()->close(); });
  script.Start();
  ASSERT_TRUE(AboutCall().Call(kolbrand));
  EXPECT_TRUE(script.Finished()) << "stuck at: " << script.Pending();
  // The count is two on the About window and one in each of the other two windows.
  EXPECT_EQ(rings.size(), 4u);
  for (const auto& [button, ring] : rings) {
    std::printf("%s: focus ring %.2f:1 against the face\n", button.c_str(), ring);
    // Each ring must reach at least 3:1. All values are printed first, for the log.
    EXPECT_GE(ring, 3.0) << button;
  }
}

// Only the first case's exact spelling gets the grey page. Another letter case or another product
// stays white.
const LicenceCase kLicenceCases[] = {
    {"JandrelOnLightGrey", u"Jandrel", QColor(238, 238, 238)},
    {"OtherLetterCaseOnWhite", u"JANDREL", QColor(255, 255, 255)},
    {"OtherProductOnWhite", u"Torquelle", QColor(255, 255, 255)},
};

INSTANTIATE_TEST_SUITE_P(Cases, LicenceViewerTest, ::testing::ValuesIn(kLicenceCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tq::test
