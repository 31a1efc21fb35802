// Lifecycle of the main window: start, close, destroy.
#include "frm_main.h"

#include <filesystem>

#include "model_catalogue.h"

namespace tq {
namespace fs = std::filesystem;

TMainForm::TMainForm(fs::path programFolder, IFormHost* host)
    : IniCtrlMain(programFolder / "Torquelle.ini"),
      IniCtrlStatus(programFolder / "Status.ini"),
      programFolder_(std::move(programFolder)),
      host_(host),
      installation_(programFolder_) {
  cbBrenvikType.items = {"470",  "471",   "480",   "481",   "7200",  "7300", "7300W", "7400",
                         "8600", "Ravix", "Halvo+", "WX400", "QN100", "Y7",   "Dorvex Display"};
  cbCOMPort.items = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
  cbCOMPort.itemIndex = 0;
}

TMainForm::~TMainForm() = default;

void TMainForm::FormCreate(const std::vector<std::string>& args) {
  FEraseOnly = FBatchMode = FNoWait = false;
  FOptionCountOverride = 0;
  if (IniCtrlMain.ReadBool("Debug", "Support490", false)) cbBrenvikType.items.push_back("490");
  cbBrenvikType.itemIndex = IniCtrlMain.ReadInteger("Default", "BrenvikType", 8);
  if (cbBrenvikType.itemIndex >= static_cast<int>(cbBrenvikType.items.size()))
    cbBrenvikType.itemIndex = -1;
  cbBrenvikTypeChange(Sender::MainWindow);
  FStandaloneVerify = true;
  if (!args.empty() && !args[0].empty()) {
    FSaveOutput = false;
    FOutputList.clear();
    RunCommandLine(args);
  }
  FBatchMode = FEraseOnly = FSaveOutput = false;
}

bool TMainForm::FormClose() {
  if (RunInProgress()) {
    host_->MessageBox(
        "Cannot close while flashing.\nPlease first press cancel, however,\ndevice may be left unusable.",
        MsgIcon::Error);
    return false;
  }
  IniCtrlStatus.WriteInteger("Status", "Complete", kCompleteCancelled);
  IniCtrlMain.WriteInteger("Default", "BrenvikType", cbBrenvikType.itemIndex);
  return true;
}

void TMainForm::FormDestroy() {
  std::error_code ec;
  if (!FWorkFolder.empty() && fs::is_directory(FWorkFolder, ec)) fs::remove(FWorkFolder, ec);
}

void TMainForm::MakeWorkFolder() {}

void TMainForm::edtFTPPortExit() {
  if (edtFTPPort.caption == "0") edtFTPPort.caption = "21";
}
bool TMainForm::edtUserNamePropertiesValidate(const std::string&) { return true; }
bool TMainForm::edtPasswordPropertiesValidate(const std::string&) { return true; }

}  // namespace tq
