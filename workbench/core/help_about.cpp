// Help > About.
#include <system_error>

#include "frm_main.h"
#include "kolbrand.h"

namespace tq {

void TMainForm::HelpAbout() {
  // The About window runs its own modal loop, which would hold a run.
  if (RunActive()) return;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::u16string versionFile = ec ? std::u16string() : exe.u16string();
  const std::u16string product = u"Torquelle";
  const std::u16string trademark = u"Torquelle is a mark of Ostrevandlik";
  const char16_t* none = u"";
  ShowAboutW(versionFile.c_str(), product.c_str(), none, none, false, none, trademark.c_str(),
             none, false, false, false, none, none, none, none, none, none, none, false);
}

}  // namespace tq
