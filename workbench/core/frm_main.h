#pragma once
// The main window TMainForm: its controls as plain state, its run state and
// its handlers. The Qt view (ui/) mirrors this object; nothing here depends
// on Qt Widgets.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "controls.h"
#include "dlg_adv_comm_settings.h"
#include "dlg_select_models.h"
#include "form_host.h"
#include "run_verdict.h"
#include "status_mailbox.h"
#include "tq/diagnostic_log.h"
#include "tq/ini_store.h"
#include "tq/installation.h"
#include "tq/serial_port.h"
#include "tq/sounds.h"
#include "tq/user_folders.h"

namespace tq {
class FtpClient;
class MyFtpProgress;
struct B8500_Boot_Image;
struct Target;
using ConvertToFirmwareVersionFn = int32_t (*)(const char*, const char*, const char*, char*);

// Who started a handler. Roads hand it on; Verify of a non-FTP model runs
// Begin with the Verify button as sender (a check-only run).
enum class Sender { MainWindow, BeginButton, VerifyButton, CommandLine, CancelButton, ModelList };

// Module constants of FrmMain: file names inside the working folder.
inline constexpr const char* kMapToolSettingsFile = "Torquelle_PMAP.ini";
inline constexpr const char* kMapBinaryFile = "ProtocolMap.bin";
inline constexpr const char* kLogicIdeSettingsFile = "Torquelle_BLBIN.ini";
inline constexpr const char* kLogicBinaryFile = "LogicController.bin";

// What Cancel logs.
inline constexpr const char* kCancelLines[] = {
    "*** Process Cancelled", "\tFirmware may not be properly loaded and device may not run",
    "\tReload firmware again"};

std::string ModelDisplayName(int modelIndex);

class TMainForm {
 public:
  // programFolder holds Installation.ini, Documents/ and Registers/, and
  // Torquelle.ini, Status.ini and Logs/ unless the user cannot write it
  // (UserFolders says where they are then).
  TMainForm(std::filesystem::path programFolder, IFormHost* host);
  ~TMainForm();
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  // ---- lifecycle (FrmMain) ----
  void FormCreate(const std::vector<std::string>& args);
  // Returns false when the close is refused (a run is in progress and
  // Cancel is still enabled). Writes every key it can, then throws the first
  // failed write, once. After Cancel, a run that is still held (by an
  // adapter call that may never return) cannot unwind: the close then
  // writes what it always writes, logs what may be left connected and ends
  // the process without waiting.
  bool FormClose();
  void FormDestroy();

  // ---- run control ----
  void btnBeginClick(Sender sender);
  void btnCancelClick();
  void btnVerifyClick(Sender sender);
  // Begin's and Verify's first check: a flash file that is no regular file
  // (missing, a folder, a dangling link) shows the box, adds bit (0 for
  // none) and empties the flash-file box. True when refused.
  bool RefuseMissingFlashFile(uint32_t bit);
  void TimerTimer();
  // What the timer does with a run's final mailbox code; also for a run
  // whose end must not go through a mailbox that another run is using.
  void ShowCompletion(int complete);
  // Called by the pump and by the view's idle timer: runs TimerTimer when
  // the timer is on and its interval has passed.
  void PollTimer();
  void LogLine(const std::string& text);
  void SetBusyState(bool busy);
  void PlayResultSound(bool success);
  // False (with an error line and bit 2) when the folder cannot be made;
  // FWorkFolder stays empty then and the caller fails its run.
  bool MakeWorkFolder();
  // The working folder, made on first use; false (with its error logged)
  // when it cannot be made, so no caller ever writes into the current folder.
  bool EnsureWorkFolder() { return !FWorkFolder.empty() || MakeWorkFolder(); }
  // Reports a bit (and its reason) to the run in progress, without
  // deciding its outcome; the bit counts for the exit code at once, so a
  // hard stop meanwhile sees it.
  void SetErrorBit(uint32_t bit, const std::string& reason = {});
  // The one place that ends a run: caption, sound, kept-copy lines,
  // mailbox and exit bits from the verdict alone; for a batch job also its
  // summary and output file. Answers the verdict as it ended (an output
  // file that could not be written adds its reason).
  RunVerdict EndRun(RunVerdict verdict);
  // What a hard stop still does for the run under way before the process
  // ends: it is given the log (batchLog_ held) and runs on the stop's
  // thread. Empty: nothing.
  using HardStopCleanup = std::function<void(const std::function<void(const std::string&)>& log)>;
  void SetHardStopCleanup(HardStopCleanup cleanup) {
    const std::lock_guard lock(batchLog_);
    hardStopCleanup_ = std::move(cleanup);
  }
  void WriteConsoleText(const std::string& text);
  void ProcessMessages();
  // A modal OK box in the window; in a batch run its text is logged instead.
  void ShowMessageBox(const std::string& text, MsgIcon icon);
  // The same box without a modal loop, for what is said while a run goes on
  // beneath it.
  void ShowNoticeBox(const std::string& text, MsgIcon icon);
  // Once no run is active, closes the notice said during it.
  void CloseRunNotice();
  void SetProgress(int percent);
  void ProgressBarChange();
  void redStatusChange();
  bool RunInProgress() const { return btnCancel.enabled; }
  // Caption, "*** ERROR: " line, exit bit 16, failure sound.
  void ReportFtpError(const std::string& text, const std::string& detail);

  // ---- model catalogue ----
  int ModelIndex() const { return cbBrenvikType.itemIndex; }
  void cbBrenvikTypeChange(Sender sender);
  void edFlashFileChange(Sender sender);
  void edFlashFileButtonClick();
  void SetFlashFileText(const std::string& text);  // fires edFlashFileChange on a change
  void LoadLastFlashFile();
  void SaveLastFlashFile();
  std::string LastFlashFileKey() const;  // [Default] "FlashFile_" + item text
  // A settings write that reports a refused value or an unwritable file in
  // the log instead of ending the handler.
  void WriteSetting(const std::string& section, const std::string& key, const std::string& value);

  // ---- small handlers of the window ----
  void edtFTPPortExit();
  bool edtUserNamePropertiesValidate(const std::string& value);
  bool edtPasswordPropertiesValidate(const std::string& value);
  void HelpAbout();

  // ---- command line ----
  // Runs a batch job and returns true when one ran (the caller then ends the
  // process with FExitBits); false when no file option was given.
  bool RunCommandLine(const std::vector<std::string>& args);
  // Selects the model list entry with this text and runs the model change;
  // false when no entry has it.
  bool SelectModelByText(const std::string& text);
  // The hard stop of a batch run, called on another thread while the run's
  // own thread may be held in a call: the cancel lines (unless logged), the
  // summary and the output file, then the end of the process with the
  // run's bits, or failedBit when it has none yet. Returns only when the
  // run is already writing its own end.
  void EndBatchRunNow(const std::string& outputFile, uint32_t failedBit);

  // ---- dialogs of the Options menu ----
  void LoadSerialSettings();
  void dxbrbtnAdvancedCommunicationSettings1Click();
  void LoadAvailableModels();
  void SaveAvailableModels();
  void dxbrbtnAvailableModelsClick();
  TfrmSelectModels frmSelectModels;

  // ---- start-up, run guard and the user's events ----
  void ShowHint(const std::string& hint) { StatusLineHint = hint; }
  void dxbrbtnExit1Click() { host_->CloseWindow(); }
  // Map tool and logic IDE look-ups; they set FTrovellaToolPath /
  // FLogicIdePath and answer whether the tool was found.
  bool FindTrovellaTool();
  bool FindLogicIde();
  // Rebuild the custom Modbus map / the logic program for a firmware
  // version (0 when not known) with the external tools; true when
  // ProtocolMap.bin / LogicController.bin was made in the working folder.
  bool BuildProtocolMap(float version);
  bool BuildLogicController(float version);
  // The settings file each tool reads, written into folder (which ends
  // with a separator); false when the instrument's target cannot be read or
  // the file cannot be written. "0.000" takes the instrument's firmware.
  bool WriteMapSettingsFile(const std::string& folder, const std::string& versionText);
  bool WriteLogicSettingsFile(const std::string& folder, const std::string& versionText);
  // Run the tool hidden with these arguments and wait; true on exit code 0.
  bool RunTrovellaTool(const std::vector<std::string>& parameters);
  bool RunLogicIde(const std::vector<std::string>& parameters);
  static std::string LogicIdeExitText(int32_t code);
  void edtDatabaseFileButtonClick();
  void edtBLogicFileButtonClick();
  OpenDialogState dlgOpenTVL{"Select Database to open", "*.tvl", "Trovella Database Files (*.tvl)|*.tvl"};
  OpenDialogState dlgOpenBLogicFile{"Select Brenvik Logic file to open", "*.blogic",
                                    "Brenvik Logic Files (*.blogic)|*.blogic"};
  // A run (or a Verify) is in progress: Begin, Verify, a model change and
  // Close are refused while it lasts, unless the road itself makes them.
  bool RunActive() const { return runDepth_ > 0 || btnCancel.enabled; }
  // The events the view forwards as the user fires them; each is refused
  // while a run is in progress. A road calls the handlers themselves.
  void UserBegin();
  void UserVerify();
  void UserSelectModel(int index);
  // True once FormCreate has carried out a batch job; the process then
  // ends with FExitBits.
  bool BatchRan() const { return batchRan_; }
  // Replaces the result-sound player by the installation's own (desktop
  // sounds with `beep` as fallback, or its trace file).
  void UseInstallationSounds(std::function<void()> beep);
  ScreenCursor Cursor = ScreenCursor::Default;
  ColorRole ProgressBoxesColor = ColorRole::BtnFace;

  // ---- serial road hooks used by Cancel ----
  void FlushSerialPort();
  void EndSerialRun();

  // ---- environment ----
  const std::filesystem::path& ProgramFolder() const { return programFolder_; }
  IFormHost& Host() { return *host_; }
  const InstallationSettings& Installation() const { return installation_; }
  // One "Error: cannot read <path>: <reason>" line for each settings or
  // installation file that is there but cannot be read; said once per
  // process.
  void ReportUnreadableSettings();
  // The settings the start has set go to the file, once and only when they
  // changed something: before a run begins, and when the start is done.
  void ReleaseHeldSettings();
  // The FTP session log, "sessionLog.txt" in the current folder (in the
  // state folder per user); where that cannot be written, in the state
  // folder, said once in the log.
  void SaveSessionLog(const std::string& text);
  void SetSoundPlayer(ISoundPlayer* p) { sounds_ = p; }
  void SetDiagnosticLog(IDiagnosticLog* log) { diag_ = log; }
  IDiagnosticLog& DiagnosticLog() { return *diag_; }

  // ---- settings stores ----
  IniStore IniCtrlMain;    // Torquelle.ini
  StatusMailbox IniCtrlStatus;  // Status.ini

  // ---- controls (names as on the window) ----
  std::string Caption = "Torquelle";
  Control gbxSelectModel{" Select Model "};
  ComboBox cbBrenvikType;
  Control gbxSelectPort{" Select COM Port "};
  Control lbCommPort{"COM Port:"};
  ComboBox cbCOMPort;
  Control edtIPAddress{"0.0.0.0", true, false};
  ColorRole edtIPAddressColor = ColorRole::Window;
  ColorRole edtIPAddressFontColor = ColorRole::WindowText;
  Control gbxSelectFile{" Select File "};
  Control edFlashFile{""};
  Control pnlMainTop;
  Control pnlPrimarySettings;
  Control pnlSecurity{"", true, false};
  Control pnlSecurityTop;
  Control gbxSecurity{" Set Security "};
  Control edtUserName{"admin"};
  Control edtPassword{""};
  Control gbxFtpPort{" Set Port "};
  Control edtFTPPort{"21"};
  Control pnlTrovella{"", true, false};
  CheckGroup grpbxTrovella;
  Control lblTrovellaDatabase{"Select Trovella Database:"};
  Control edtDatabaseFile{""};
  Control lblTrovellaWarning{"Trovella not \r\ninstalled", true, false};
  Control pnlBrenvikLogic{"", true, false};
  CheckGroup grpbxBLogic;
  Control lblBLogicFile{"Select Brenvik Logic File:"};
  Control edtBLogicFile{""};
  Control lblBLogicWarning{"Brenvik Logic IDE not installed", true, false};
  Control gbx4Instructions{" Set Switches "};
  Control edtSteps{""};              // caption holds the document's RTF text
  std::filesystem::path edtStepsDocument;
  Control gbxVerifyFile{" Verify File "};
  Control btnVerify{"&Verify", false};
  Control gbxStartUpload{" Start Upload "};
  Control btnBegin{"&Begin", false};
  Control btnCancel{"&Cancel", false};
  ProgressBarControl ProgressBar;
  Control edProgress{"", false};
  Control edRetryProgress{"", false};
  Control lbSize{"Size"};
  Control lblBytesSent{"Bytes Sent", true, false};
  Control lbRetries{"Retries"};
  Control lblRate{"KB/Sec", true, false};
  Control pnlDownloadRight;
  Control gbxResults{" Results Log "};
  MemoControl redStatus;
  Control StatusLineVersion{""};
  std::string StatusLineHint;
  Control mnuAvailableModels{"Available Models", true, false};
  Control mnuAdvancedCommSettings{"Brenvik 4xx &Advanced Communication Settings"};
  Control mnuAbout{"&About..."};
  OpenDialogState FileOpenDialog{"Select Flash File"};
  TAdvCommSettingsForm AdvCommSettingsForm;
  bool TimerEnabled = false;
  int TimerIntervalMs = 500;

  // ---- run state ----
  // The USB road's own result code: the status of its last adapter call.
  int32_t FResultCode = 0;
  // The one cancel state of a run: set by Cancel (and so by SIGINT and
  // SIGTERM in a batch run), read by every road, transfer, wait and tool
  // wait. Only the start of an outermost run clears it; a nested run
  // (Verify, the second pass) never does.
  bool FCancelRequested = false;
  void ClearCancelForNewRun() {
    if (runDepth_ <= 1) FCancelRequested = false;
  }
  bool FBatchMode = false;
  bool FShowExtraDetails = false;
  uint32_t FExitBits = 0;
  bool FEraseOnly = false;
  bool FNoWait = false;
  bool FStandaloneVerify = false;
  bool FSaveOutput = false;
  std::string FOutputFileName;
  std::vector<std::string> FOutputList;
  std::string FWorkFolder;
  std::string FDeviceWord = "Brenvik";
  int FOptionCountOverride = 0;
  std::string FTrovellaToolPath;
  std::string FLogicIdePath;

  // ---- serial road state ----
  std::string FImageName;
  // The image as read once at the start of a run: what is checked is what is
  // sent, whatever happens to the file meanwhile. Empty outside a run.
  std::string FImageFile;
  int FComPort = 1;
  int FBlockSize = 1024;
  int FRetries = 10;
  uint16_t FReplyTimeout = 5000;
  // Made on first use; tests put a scripted line here.
  std::unique_ptr<ISerialLine> FSerialPort;

  // ---- FTP road state ----
  bool FConfigCarried = false;
  bool FConfigSecondPass = false;
  bool FVerifyPassed = false;
  // The "M4 Firmware:" value the last Verify read; empty when it read none.
  std::string FVerifiedFirmware;
  bool FOldBelow1236 = false;
  bool FNewNotBelow2000 = false;
  // A restore run put its configuration back and the firmware was verified.
  bool FConfigRestored = false;

  // FTP session, Verify, boot-image record and firmware versions
  bool FtpConnect(FtpClient& client);
  bool FtpUploadFile(FtpClient& client, MyFtpProgress& receiver, const std::string& localPath,
                     const std::string& remoteName, uint16_t step, bool fileMode);
  // maxBytes 0: no bound; a larger file fails while it downloads.
  bool FtpDownloadFile(FtpClient& client, MyFtpProgress& receiver, const std::string& localPath,
                       const std::string& remoteName, uint16_t step, uint64_t maxBytes = 0);
  bool WaitForRemoteErase(FtpClient& client, bool alreadyErased, bool eraseOnly, bool noWait,
                          const std::string& erasedMarker, const std::string& erasingPrefix);
  bool ReadSysInfo(std::vector<std::string>& lines);
  bool ReadTarget(Target& target);
  B8500_Boot_Image BuildBootImageRecord(const std::string& extension);
  void CreateOptionMarkerFiles(const B8500_Boot_Image& record);
  std::string MakeUpdateFlagsName(const B8500_Boot_Image& record);
  int VersionToNumber(float version);
  bool RegisterLibraryExists(float version);
  bool ConfigNeedsConversion(int flagsA, int flagsB, float version);
  bool ConvertConfigToBrf();
  bool ConvertConfigToBrf(ConvertToFirmwareVersionFn convert);

 private:
  TMainForm(std::filesystem::path programFolder, IFormHost* host, UserFolders folders);
  std::filesystem::path programFolder_;
  UserFolders folders_;
  bool unreadableReported_ = false;
  bool sessionLogMoveReported_ = false;
  IFormHost* host_;
  InstallationSettings installation_;
  NullDiagnosticLog nullDiag_;
  IDiagnosticLog* diag_ = &nullDiag_;
  ISoundPlayer* sounds_ = nullptr;
  std::chrono::steady_clock::time_point lastTimerTick_{};
  int runDepth_ = 0;
  friend class RunGuard;
  // The verdicts of the runs in progress, innermost last; batchLog_ held.
  std::vector<RunVerdict*> verdicts_;
  friend class RunVerdictScope;
  void WriteBatchEnd(RunVerdict& verdict);
  [[noreturn]] void EndHeldRunNow();
  std::unique_ptr<IDiagnosticLog> ownDiag_;
  std::unique_ptr<ISoundPlayer> ownSounds_;
  bool batchRan_ = false;
  // Guards what a hard stop reads from another thread: the batch log and
  // the console, the exit bits, whether the cancel lines were logged and
  // whether the run is writing its end.
  std::timed_mutex batchLog_;
  bool cancelLinesLogged_ = false;
  bool batchEnding_ = false;
  HardStopCleanup hardStopCleanup_;  // batchLog_ held
  // The console line and the kept copy of one log line; batchLog_ held.
  void BatchLogLine(const std::string& text);
  // One line into the window's log and the diagnostic log, without a pump.
  void WindowLogLine(const std::string& text);
  bool inTimerTimer_ = false;  // its own log lines pump: no second tick inside
  // The stored password as FormCreate found it: kept in the file when it
  // could not be read and the user typed no new one.
  bool keepStoredEntry_ = false;
  std::string passwordAtStart_;
  bool RefusedDuringRun();
  bool BrowseForToolFile(OpenDialogState& dialog, Control& box);
  void RestorePassword();
  void StorePassword();
};

// The verdict of one run for as long as the run lasts: what is reported
// meanwhile goes into it, and when it ends the run around it (if any)
// absorbs it.
class RunVerdictScope {
 public:
  RunVerdictScope(TMainForm& form, RunEnding ending);
  ~RunVerdictScope();
  RunVerdictScope(const RunVerdictScope&) = delete;
  RunVerdictScope& operator=(const RunVerdictScope&) = delete;
  RunVerdict& verdict() { return verdict_; }
  // Ends the run through EndRun with the verdict as it stands.
  void End();

 private:
  TMainForm& form_;
  RunVerdict verdict_;
};

}  // namespace tq
