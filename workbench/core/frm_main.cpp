// Lifecycle of the main window: start, close, destroy, and its small
// handlers.
#include "frm_main.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>

#include "command_line.h"
#include "kolbrand.h"
#include "tq/aes_crypt.h"
#include "tq/registry.h"
#include "model_catalogue.h"
#include "tq/sound_player.h"
#include "tq/work_folder.h"

namespace tq {
namespace fs = std::filesystem;

namespace {

constexpr const char* kCloseRefusal =
    "Cannot close while flashing.\nPlease first press cancel, however,\ndevice may be left unusable.";

// What a close after Cancel may leave behind, the run still being held.
std::string HeldRunClosedText(int model) {
  const std::string name = ModelDisplayName(model);
  if (IsUsbAdapterModel(model))
    return "Closed during the run: the " + name +
           " may stay connected to the USB debug adapter until the next run closes it";
  return "Closed during the run: the " + name + " may be left unusable";
}

// A stored position outside the list leaves nothing selected.
int ListPosition(int stored, const ComboBox& list) {
  return stored >= 0 && stored < static_cast<int>(list.items.size()) ? stored : -1;
}

}  // namespace

TMainForm::TMainForm(fs::path programFolder, IFormHost* host)
    : TMainForm(programFolder, host, LocateUserFolders(programFolder)) {}

TMainForm::TMainForm(fs::path programFolder, IFormHost* host, UserFolders folders)
    : IniCtrlMain(folders.settings / "Torquelle.ini"),
      IniCtrlStatus(folders.state / "Status.ini"),
      programFolder_(std::move(programFolder)),
      folders_(std::move(folders)),
      host_(host),
      installation_(programFolder_) {
  // The settings hold the stored password: owner only, also when an older
  // copy of the file had wider rights.
  IniCtrlMain.ForceMode(fs::perms::owner_read | fs::perms::owner_write);
  // A file that cannot be read has been said to be so at the start; its
  // writes then cannot reach it and keep to this process, unsaid again.
  // So are the files of a folder that could not be made.
  if (!folders_.settingsKept || !IniCtrlMain.ReadFailure().empty()) IniCtrlMain.KeepWritesInMemory();
  if (!folders_.stateKept || !IniCtrlStatus.ReadFailure().empty()) IniCtrlStatus.KeepWritesInMemory();
  // A full disk under the mailbox must not end a transfer for a progress text.
  IniCtrlStatus.OnWriteFailure([this](const std::string& why) { LogLine("Warning: " + why); });
  cbBrenvikType.items = {"470",  "471",   "480",   "481",   "7200",  "7300", "7300W", "7400",
                         "8600", "Ravix", "Halvo+", "WX400", "QN100", "Y7",   "Dorvex Display"};
  cbCOMPort.items = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
  cbCOMPort.itemIndex = 0;
  if (folders_.stateKept) {
    auto diag = std::make_unique<DailyFileDiagnosticLog>(folders_.state, folders_.fallbackState);
    diag->OnMoved([this](const std::string& line) { LogLine(line); });
    ownDiag_ = std::move(diag);
    diag_ = ownDiag_.get();
  }
  UseInstallationSounds({});
}

TMainForm::~TMainForm() = default;

void TMainForm::UseInstallationSounds(std::function<void()> beep) {
  ownSounds_ = MakeSoundPlayer(installation_.Get("Sounds", "TraceFile", ""), std::move(beep));
  sounds_ = ownSounds_.get();
}

void TMainForm::ReportUnreadableSettings() {
  if (unreadableReported_) return;
  unreadableReported_ = true;
  if (!folders_.unkept.empty()) LogLine(folders_.unkept);
  const fs::path registry = ClassesRootRegistry::ForInstallation(installation_, programFolder_).File();
  for (const std::string& why : {installation_.ReadFailure(), IniStore(registry, true).ReadFailure(), IniCtrlMain.ReadFailure(),
                                 IniCtrlStatus.ReadFailure()})
    if (!why.empty()) LogLine("Error: " + why);
}

void TMainForm::ReleaseHeldSettings() {
  try {
    IniCtrlMain.ReleaseWrites();
  } catch (const IniError& e) {
    LogLine(std::string("Error: ") + e.what());
  }
}

void TMainForm::FormCreate(const std::vector<std::string>& args) {
  // The start sets the stored model's file and then maybe another model's:
  // what it sets and sets back again never reaches the file.
  IniCtrlMain.HoldWrites();
  struct Release {
    TMainForm& form;
    ~Release() {
      try {
        form.ReleaseHeldSettings();
      } catch (...) {
      }
    }
  } release{*this};
  // A batch run says it on its console, once it is one.
  if (args.empty() || args[0].empty() || !HasFileOption(args)) ReportUnreadableSettings();
  FEraseOnly = FBatchMode = FNoWait = false;
  FOptionCountOverride = 0;
  if (IniCtrlMain.ReadBool("Debug", "Support490", false)) cbBrenvikType.items.push_back("490");
  cbBrenvikType.itemIndex = ListPosition(IniCtrlMain.ReadInteger("Default", "BrenvikType", 8),
                                         cbBrenvikType);
  cbBrenvikTypeChange(Sender::MainWindow);
  if (edFlashFile.caption.empty())
    FileOpenDialog.initialDir =
        IniCtrlMain.ReadString("Default", "FirmwareDirectory", "C://Draveln Data//Firmware//");
  cbCOMPort.itemIndex = ListPosition(IniCtrlMain.ReadInteger("Default", "COMPort", 0), cbCOMPort);
  edtIPAddress.caption = IniCtrlMain.ReadString("Default", "IPAddress", "0.0.0.0");
  FShowExtraDetails = IniCtrlMain.ReadBool("Debug", "ShowExtraDetails", false);
  FStandaloneVerify = true;
  RestorePassword();
  edtUserName.caption = IniCtrlMain.ReadString("Default", "User", "admin");
  edtFTPPort.caption = IniCtrlMain.ReadString("Default", "FTPPort", "21");
  _FdxInitializeGDIPlus();

  struct OptionGroup {
    CheckGroup& group;
    Control& label;
    Control& edit;
    std::string& toolPath;
    bool (TMainForm::*find)();
    Control& warning;
    const char* section;
    const char* checkKey;
    const char* fileKey;
  };
  const OptionGroup groups[] = {
      {grpbxTrovella, lblTrovellaDatabase, edtDatabaseFile, FTrovellaToolPath,
       &TMainForm::FindTrovellaTool, lblTrovellaWarning, "Trovella", "UpgradeMap", "DatabaseFile"},
      {grpbxBLogic, lblBLogicFile, edtBLogicFile, FLogicIdePath, &TMainForm::FindLogicIde,
       lblBLogicWarning, "BLogic", "UpgradeFile", "BLogicFile"}};
  for (const auto& g : groups) {
    g.group.checked = false;
    g.label.enabled = g.edit.enabled = false;
    g.toolPath.clear();
    g.group.enabled = (this->*g.find)();
    g.warning.visible = !g.group.enabled;
    if (!g.group.enabled) continue;
    g.group.checked = IniCtrlMain.ReadBool(g.section, g.checkKey, false);
    g.edit.caption = IniCtrlMain.ReadString(g.section, g.fileKey, "");
    g.label.enabled = g.edit.enabled = g.group.checked;
  }

  if (!args.empty() && !args[0].empty()) {
    diag_->SetEnabled(false);
    FSaveOutput = false;
    FOutputList.clear();
    if (RunCommandLine(args)) {
      // The batch job is done; the process ends with its exit bits.
      batchRan_ = true;
      return;
    }
  }
  diag_->SetEnabled(IniCtrlMain.ReadBool("Debug", "LogResults", false));
  if (diag_->Enabled() && folders_.perUser)
    diag_->Send("Settings: " + IniCtrlMain.Path().string() + (folders_.settingsKept ? "" : " (read, not kept)") +
                "; status mailbox and logs: " +
                folders_.state.string() + " (the program folder " + programFolder_.string() +
                " is not writable)");
  FBatchMode = FEraseOnly = FSaveOutput = false;
}

void TMainForm::RestorePassword() {
  keepStoredEntry_ = false;
  const std::string entry = IniCtrlMain.ReadString("Default", "Entry", "");
  if (entry.empty()) {
    edtPassword.caption = installation_.Get("Security", "DefaultPassword", "");
    // An unreadable file has been reported as such, not as a missing key.
    if (edtPassword.caption.empty() && installation_.ReadFailure().empty())
      LogLine("Installation.ini has no [Security] \"DefaultPassword\": the password box is empty");
  } else {
    auto key = LoadInstallationKey(installation_);
    AesError error = key.error;
    edtPassword.caption.clear();
    if (key.key) {
      auto plain = DecryptFromHex(*key.key, entry);
      error = plain.error;
      if (plain.text) edtPassword.caption = *plain.text;
    }
    if (error != AesError::None) {
      // Left in the file as it is: another installation's key may read it.
      keepStoredEntry_ = true;
      LogLine(std::string("Stored password not restored: ") + AesErrorText(error));
    }
  }
  passwordAtStart_ = edtPassword.caption;
}

void TMainForm::StorePassword() {
  if (keepStoredEntry_ && edtPassword.caption == passwordAtStart_) return;
  auto key = LoadInstallationKey(installation_);
  std::optional<std::string> hex;
  AesError error = key.error;
  if (key.key) {
    auto enc = EncryptToHex(*key.key, edtPassword.caption);
    hex = enc.text;
    error = enc.error;
  }
  if (!hex) {
    // Never stored in the clear: the old entry stays.
    ShowMessageBox(std::string("The password was not saved: ") + AesErrorText(error),
                   MsgIcon::Warning);
    return;
  }
  IniCtrlMain.WriteString("Default", "Entry", *hex);
}

namespace {

// Runs every write even when one fails; the first failure is rethrown once
// they have all had their turn, so one bad key never costs the others.
class EveryWrite {
 public:
  template <typename Write>
  void operator()(Write&& write) {
    try {
      write();
    } catch (const std::exception&) {
      if (!first_) first_ = std::current_exception();
    }
  }
  void ReportFirstFailure() const {
    if (first_) std::rethrow_exception(first_);
  }

 private:
  std::exception_ptr first_;
};

}  // namespace

bool TMainForm::FormClose() {
  const bool heldAfterCancel = RunActive() && FCancelRequested && !btnCancel.enabled;
  if (RunActive() && !heldAfterCancel) {
    ShowNoticeBox(kCloseRefusal, MsgIcon::Error);
    return false;
  }
  if (heldAfterCancel) {
    // Straight into the log: a pump here would run the window's events
    // inside its own close.
    const std::string text = HeldRunClosedText(ModelIndex());
    WindowLogLine(text);
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  EveryWrite write;
  write([&] { IniCtrlStatus.WriteInteger("Status", "Complete", kCompleteCancelled); });
  write([&] { IniCtrlMain.WriteInteger("Default", "BrenvikType", cbBrenvikType.itemIndex); });
  write([&] { SaveLastFlashFile(); });
  write([&] { IniCtrlMain.WriteInteger("Default", "COMPort", cbCOMPort.itemIndex); });
  write([&] { IniCtrlMain.WriteString("Default", "IPAddress", edtIPAddress.caption); });
  if (!edFlashFile.caption.empty())
    write([&] { IniCtrlMain.WriteString("Default", "FirmwareDirectory", FolderPart(edFlashFile.caption)); });
  write([&] { IniCtrlMain.WriteString("Default", "User", edtUserName.caption); });
  write([&] { IniCtrlMain.WriteString("Default", "FTPPort", edtFTPPort.caption); });
  if (grpbxTrovella.enabled) {
    write([&] { IniCtrlMain.WriteBool("Trovella", "UpgradeMap", grpbxTrovella.checked); });
    write([&] { IniCtrlMain.WriteString("Trovella", "DatabaseFile", edtDatabaseFile.caption); });
  }
  if (grpbxBLogic.enabled) {
    write([&] { IniCtrlMain.WriteBool("BLogic", "UpgradeFile", grpbxBLogic.checked); });
    write([&] { IniCtrlMain.WriteString("BLogic", "BLogicFile", edtBLogicFile.caption); });
  }
  write([&] { StorePassword(); });
  if (heldAfterCancel) {
    // No window is left to show a failed write: it goes to standard error.
    try {
      write.ReportFirstFailure();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
    EndHeldRunNow();
  }
  write.ReportFirstFailure();
  return true;
}

void TMainForm::EndHeldRunNow() {
  FormDestroy();
  std::fflush(nullptr);
  // The call under way is never waited for: its thread ends with the process.
  ::_exit(static_cast<int>(kFlashingError));
}

void TMainForm::FormDestroy() {
  std::error_code ec;
  // Not recursive: a folder that still holds files stays, files and all.
  if (!FWorkFolder.empty() && fs::is_directory(FWorkFolder, ec)) fs::remove(FWorkFolder, ec);
  _FdxFinalizeGDIPlus();
}

bool TMainForm::MakeWorkFolder() {
  auto made = CreateWorkFolder();
  if (made.error != WorkFolderError::None) {
    FWorkFolder.clear();
    gbxResults.caption = caption::kError;
    const std::string line = std::string("*** ERROR: Unable to create the working folder: ") +
                             WorkFolderErrorText(made.error) + (made.detail.empty() ? "" : " (" + made.detail + ")");
    LogLine(line);
    SetErrorBit(kFlashingError, line);
    return false;
  }
  FWorkFolder = made.folder;
  return true;
}

bool TMainForm::RefusedDuringRun() {
  if (!RunActive()) return false;
  ShowNoticeBox(kCloseRefusal, MsgIcon::Error);
  return true;
}

void TMainForm::UserSelectModel(int index) {
  if (RefusedDuringRun()) return;
  cbBrenvikType.itemIndex = ListPosition(index, cbBrenvikType);
  cbBrenvikTypeChange(Sender::ModelList);
}

void TMainForm::edtFTPPortExit() {
  // The numeric box's value is 0 for "0", "00" ...; a blank box reads 21.
  const auto& t = edtFTPPort.caption;
  if (!t.empty() && t.find_first_not_of('0') == std::string::npos) edtFTPPort.caption = "21";
}

bool TMainForm::edtUserNamePropertiesValidate(const std::string& value) {
  if (!pnlSecurity.visible || !value.empty()) return true;
  ShowMessageBox("User Name cannot be blank.\nPlease enter a valid User Name.", MsgIcon::Error);
  return false;
}

bool TMainForm::edtPasswordPropertiesValidate(const std::string& value) {
  if (!pnlSecurity.visible || !value.empty()) return true;
  ShowMessageBox("Password cannot be blank.\nPlease enter a valid Password.", MsgIcon::Error);
  return false;
}

}  // namespace tq
