// Hosts that bring no QApplication: the library runs its own for the call,
// and a host whose Qt application cannot show windows gets false.
#include <QCoreApplication>

#include "about_fixture.h"

namespace tq::test {
namespace {

UiScript* gScript = nullptr;
const KolbrandLibrary* gKolbrand = nullptr;
int gShown = 0;

// Runs whenever a Qt application is constructed, so the script starts
// inside the library's own application.
void StartScript() {
  if (gScript == nullptr) return;
  *gScript = UiScript();
  gScript
      ->Then("about window up",
             [] { return gKolbrand->MainForm() && gKolbrand->MainForm()->isVisible(); },
             [] {
               ++gShown;
               gKolbrand->MainForm()->close();
             })
      .Start();
}

TEST(HostWithoutQt, LibraryRunsItsOwnApplicationForEachCall) {
  UseOffscreenPlatform();
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  KolbrandLibrary kolbrand(BuiltKolbrand());
  UiScript script;
  gScript = &script;
  gKolbrand = &kolbrand;
  qAddPreRoutine(StartScript);
  for (int call = 1; call <= 2; ++call) {
    EXPECT_TRUE(AboutCall{}.Call(kolbrand)) << "call " << call;
    EXPECT_TRUE(script.Finished()) << "call " << call << " stuck at: " << script.Pending();
    EXPECT_EQ(gShown, call);
    EXPECT_EQ(QCoreApplication::instance(), nullptr) << "the library's application outlived the call";
    EXPECT_EQ(kolbrand.MainForm(), nullptr);
  }
  gScript = nullptr;
}

TEST(HostWithoutQt, ConsoleQtApplicationAnswersFalse) {
  UseOffscreenPlatform();
  int argc = 1;
  char name[] = "console_host";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  KolbrandLibrary kolbrand(BuiltKolbrand());
  EXPECT_FALSE(AboutCall{}.Call(kolbrand));
  EXPECT_EQ(kolbrand.MainForm(), nullptr);
}

TEST(HostWithoutQt, NoDisplayAnswersFalse) {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) ::unsetenv(name);
  KolbrandLibrary kolbrand(BuiltKolbrand());
  EXPECT_FALSE(AboutCall{}.Call(kolbrand));
}

}  // namespace
}  // namespace tq::test
