// Help > About of the program: the arguments it hands to ShowAboutW, seen
// in the window that the linked library shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <cstdlib>

#include "frm_main.h"
#include "install_tree.h"
#include "kolbrand.h"
#include "tq/version_block.h"
#include "ui_script.h"

namespace tq::test {
namespace {

QLabel* Label(QWidget* form, const char* name) {
  return form->findChild<QLabel*>(QString::fromLatin1(name));
}

TEST(HelpAbout, ShowsTheProgramsNameTrademarkAndOwnVersionFile) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char name[] = "help_about_tests";
  char* argv[] = {name, nullptr};
  // QT_QPA_PLATFORM is set to offscreen before QApplication is constructed, because Qt picks its
  // platform plugin then; this lets the window be shown without a display.
  QApplication app(argc, argv);
  InstallTree tree("help-about");
  NullFormHost host;
  TMainForm form(tree.Folder(), &host);

  std::string caption, secondTitle, version, trademark;
  // tmShown and rShown start true, so the EXPECT_FALSE checks pass only if the action really ran
  // and found those labels hidden.
  bool trademarkShown = false, tmShown = true, rShown = true;
  UiScript script;
  script.Then(
      "about window up",
      [] { return _MainForm != nullptr && static_cast<QWidget*>(_MainForm)->isVisible(); },
      [&] {
        // The About window is reached through the library's _MainForm global; the condition above
        // has already checked that it is non-null and visible.
        auto* about = static_cast<QWidget*>(_MainForm);
        caption = about->windowTitle().toStdString();
        secondTitle = Label(about, "lbSecondTitle")->text().toStdString();
        version = Label(about, "lbVersion")->text().toStdString();
        trademark = Label(about, "lbTradeMarkText")->text().toStdString();
        trademarkShown = Label(about, "lbTradeMarkText")->isVisible();
        tmShown = Label(about, "lbTM")->isVisible();
        rShown = Label(about, "lbR")->isVisible();
        // Closing the window ends the script, and the checks below expect _MainForm to be null
        // again once HelpAbout returns.
        about->close();
      });
  script.Start();
  form.HelpAbout();
  ASSERT_TRUE(script.Finished()) << "stuck at: " << script.Pending();
  EXPECT_EQ(_MainForm, nullptr);
  EXPECT_EQ(caption, "About Torquelle ");
  // The version file is the running executable: this test has no block.
  EXPECT_EQ(secondTitle, kValueNotAvailable);
  // With no version block, the version label stays empty while the second title shows
  // kValueNotAvailable.
  EXPECT_EQ(version, "");
  EXPECT_EQ(trademark, "Torquelle is a mark of Ostrevandlik");
  EXPECT_TRUE(trademarkShown);
  // Both signs stay hidden because the product has no trademark sign or registered mark.
  EXPECT_FALSE(tmShown);
  EXPECT_FALSE(rShown);
}

}  // namespace
}  // namespace tq::test
