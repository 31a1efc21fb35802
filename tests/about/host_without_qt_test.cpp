// Hosts that bring no QApplication: the library runs its own for the call,
// and a host whose Qt application cannot show windows gets false.
#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "about_fixture.h"

namespace tq::test {
namespace {

// These are globals because qAddPreRoutine takes a plain function with no context, so StartScript
// can reach the script, the library and the counter only through them.
UiScript* gScript = nullptr;
const KolbrandLibrary* gKolbrand = nullptr;
int gShown = 0;

// Runs whenever a Qt application is constructed, so the script starts
// inside the library's own application.
void StartScript() {
  // A null gScript makes the routine do nothing, so Qt applications created after the first test
  // cleared it get no script.
  if (gScript == nullptr) return;
  *gScript = UiScript();
  // The script was reset just above, so each application the library creates gets a fresh one-step
  // script and does not inherit the last call's finished state.
  gScript
      ->Then("about window up",
             [] { return gKolbrand->MainForm() && gKolbrand->MainForm()->isVisible(); },
             [] {
               // gShown counts the About windows seen across calls, so after call n it must equal
               // n.
               ++gShown;
               gKolbrand->MainForm()->close();
             })
      .Start();
}

TEST(HostWithoutQt, LibraryRunsItsOwnApplicationForEachCall) {
  UseOffscreenPlatform();
  // The process must start with no Qt application at all, so the library has to build its own.
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  KolbrandLibrary kolbrand(BuiltKolbrand());
  UiScript script;
  gScript = &script;
  gKolbrand = &kolbrand;
  // Registered once, this runs for every QCoreApplication constructed from now on, which means
  // once per call in the loop below.
  qAddPreRoutine(StartScript);
  for (int call = 1; call <= 2; ++call) {
    EXPECT_TRUE(AboutCall{}.Call(kolbrand)) << "call " << call;
    EXPECT_TRUE(script.Finished()) << "call " << call << " stuck at: " << script.Pending();
    EXPECT_EQ(gShown, call);
    // The library's application must be torn down before the call returns; otherwise the second
    // call would find one already there.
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
  // A QCoreApplication exists but cannot show widgets, so the call must refuse and leave no form
  // behind.
  EXPECT_FALSE(AboutCall{}.Call(kolbrand));
  EXPECT_EQ(kolbrand.MainForm(), nullptr);
}

// Each environment in a child of its own: an abort there is the caller's end.
TEST(HostWithoutQt, AnUnusableDisplayAnswersFalseInsteadOfEndingTheCaller) {
  // The threadsafe style re-runs the test binary for each child, so environment changes and any
  // abort stay inside that child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The Wayland cases get a runtime directory that exists, so connecting to the compositor, not
  // finding the directory, is what fails.
  const std::string runtime = (std::filesystem::temp_directory_path() / "kolbrand-no-compositor").string();
  std::filesystem::create_directories(runtime);
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> env;
  };
  const Case cases[] = {
      {"X display with no server", {{"DISPLAY", ":4711"}}},
      {"Wayland display with no compositor", {{"WAYLAND_DISPLAY", "wayland-4711"}, {"XDG_RUNTIME_DIR", runtime}}},
      {"xcb with no display", {{"QT_QPA_PLATFORM", "xcb"}}},
      {"xcb with a display of no server", {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":4711"}}},
      {"wayland with no compositor", {{"QT_QPA_PLATFORM", "wayland"}, {"XDG_RUNTIME_DIR", runtime}}},
      {"both, neither there", {{"QT_QPA_PLATFORM", "wayland;xcb"}, {"XDG_RUNTIME_DIR", runtime}}},
      {"a platform of no such name", {{"QT_QPA_PLATFORM", "nosuchplatform"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each child clears every display variable, sets only its case's variables and calls both
    // entry points. It exits 0 only if both answer false. std::_Exit skips destructors and atexit
    // handlers, so Qt teardown cannot change the code, and a crash or abort fails the case.
    EXPECT_EXIT(
        {
          for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) ::unsetenv(name);
          for (const auto& [name, value] : c.env) ::setenv(name, value.c_str(), 1);
          KolbrandLibrary kolbrand(BuiltKolbrand());
          const bool wide = AboutCall{}.Call(kolbrand);
          const char* e = "";
          const bool narrow =
              kolbrand.ShowAbout(e, "Torquelle", e, e, false, e, e, e, false, false, false, e, e, e, e, e, e, e, false);
          std::_Exit(!wide && !narrow ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST(HostWithoutQt, NoDisplayAnswersFalse) {
  // With no platform or display variable set, the call has to find for itself that no windows can
  // be shown.
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) ::unsetenv(name);
  KolbrandLibrary kolbrand(BuiltKolbrand());
  EXPECT_FALSE(AboutCall{}.Call(kolbrand));
}

}  // namespace
}  // namespace tq::test
