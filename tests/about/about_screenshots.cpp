// Shows the three windows of Kolbrand on a real X display and saves each
// as a PNG for review: about_screenshots <Kolbrand.so> <output folder>.
#include <QApplication>
#include <QPushButton>
#include <cstdio>
#include <filesystem>

#include "kolbrand_library.h"
#include "ui_script.h"

namespace {

// A null window counts as a failed save. The bool result is added to `saved`.
bool Save(QWidget* window, const std::filesystem::path& file) {
  if (window == nullptr) return false;
  return window->grab().save(QString::fromStdString(file.string()), "PNG");
}

// `window` must not be null, and the button must exist, since the caller clicks the result.
QPushButton* Button(QWidget* window, const char* name) {
  return window->findChild<QPushButton*>(QString::fromLatin1(name));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: about_screenshots <Kolbrand.so> <output folder>\n");
    return 2;
  }
  const std::filesystem::path out = argv[2];
  // The output folder is made first, so each later save has a place to go.
  std::filesystem::create_directories(out);
  QApplication app(argc, argv);
  tq::test::KolbrandLibrary k(argv[1]);
  int saved = 0;
  auto up = [](QWidget* w) { return w != nullptr && w->isVisible(); };

  tq::test::UiScript script;
  // Each step waits for its condition, then acts. The path goes About, technical support, Back,
  // licence, Back, and finally closes the About window.
  script
      .Then("about", [&] { return up(k.MainForm()); },
            [&] {
              saved += Save(k.MainForm(), out / "about.png");
              Button(k.MainForm(), "btnTechnicalSupport")->click();
            })
      .Then("technical support", [&] { return up(k.TechSupportForm()); },
            [&] {
              saved += Save(k.TechSupportForm(), out / "technical_support.png");
              Button(k.TechSupportForm(), "btnBack")->click();
            })
      .Then("back to about", [&] { return k.TechSupportForm() == nullptr; },
            [&] { Button(k.MainForm(), "btnLicenseAgreement")->click(); })
      .Then("licence agreement", [&] { return up(k.LicenseAgreementForm()); },
            [&] {
              saved += Save(k.LicenseAgreementForm(), out / "license_agreement.png");
              Button(k.LicenseAgreementForm(), "btnBack")->click();
            })
      .Then("done", [&] { return k.LicenseAgreementForm() == nullptr; },
            [&] { k.MainForm()->close(); });
  // Start comes before Call, because the steps must run while Call is showing the windows.
  script.Start();

  tq::test::AboutCall call;
  // The version file is the program file beside the library given on the command line.
  const std::u16string program = (std::filesystem::path(argv[1]).parent_path() / "Torquelle").u16string();
  call.versionFilePath = program;
  call.showTrademarkSign = true;
  call.developedBy = u"Developed by Ostrevandlik for field service technicians.";
  const bool shown = call.Call(k);
  // Success needs all three: the window shown, every step done and three PNGs saved. The failure
  // message names the step that never came.
  if (!shown || !script.Finished() || saved != 3) {
    std::fprintf(stderr, "screenshots failed (shown %d, saved %d, pending '%s')\n", shown, saved,
                 script.Pending().c_str());
    return 1;
  }
  return 0;
}
