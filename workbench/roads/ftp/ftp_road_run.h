#pragma once
// One run of the FTP flash road: the working values its steps share, from
// the classification of the file to the clean-up of the working folder.
#include <string>
#include <vector>

#include "boot_image.h"
#include "frm_main.h"
#include "ftp_waits.h"
#include "transfer_progress.h"
#include "tq/ftp_client.h"

namespace tq {

// Files of the working folder.
inline constexpr const char* kConfigCurrentFile = "B8600_Config_Current.brf";
inline constexpr const char* kConfigUploadFile = "B8600_Config_Upload.brf";
inline constexpr const char* kConfigUploadTmpFile = "B8600_Config_Upload_Tmp.brf";

// What the instrument itself reported during a run: the run's outcome is
// decided from this, never from the steps the road walked.
struct InstrumentWord {
  // Markers that were refused or never stored in their own folder, as
  // "ExecuteBootLoad.CFG stored in config".
  std::vector<std::string> markersNotTaken;
  // The update-flags name the options ask for, when the instrument did not
  // list it.
  std::string flagsNotListed;
  // The reset request went out (or the instrument began its restart).
  bool resetRequested = false;
  // The configuration that went up and the firmware in its header; one
  // that was not converted may be newer than the firmware (it is never
  // converted down), a converted one is of the firmware it was made for.
  bool configurationSent = false;
  float configurationVersion = 0.0f;
  bool configurationConverted = false;
  // The configuration was validated and its CFG marker taken (for a second
  // pass: the nested run's instrument took it back).
  bool configurationTaken = false;
};

struct FtpRoadRun {
  FtpRoadRun(TMainForm& f, Sender s, RunVerdict& v)
      : form(f), sender(s), verdict(v), progress(f), waits(FtpWaits::From(f.Installation())) {}

  TMainForm& form;
  Sender sender;
  // What the run's end is derived from.
  RunVerdict& verdict;
  B8500_Boot_Image record;
  std::string extension;  // upper case, after the well-known names
  std::string remoteName;
  std::string erasedMarker;
  std::string erasingPrefix;
  std::string validMarker;
  float newVersion = 0.0f;
  float oldVersion = 0.0f;
  // Kind 5: the version in the chosen restore file's header.
  float fileVersion = 0.0f;
  bool mapRebuilt = false;
  bool logicRebuilt = false;
  bool restoreConverted = false;
  int resetMultiplier = 1;
  bool stageResult = true;
  // The instrument's configuration as downloaded, kept on the PC until it
  // is back on the instrument; empty when none was saved.
  std::string savedConfiguration;
  // No copy of the configuration could be made or written: nothing may be
  // erased.
  bool saveFailed = false;
  // The run succeeds only with the configuration back on the instrument.
  bool configurationDue = false;
  // The instrument took the configuration back (word.configurationTaken)
  // and the new firmware was verified afterwards.
  bool configurationRestored = false;
  // A chosen restore file was due a conversion it did not get.
  bool conversionFailed = false;
  InstrumentWord word;
  FtpClient client;
  MyFtpProgress progress;
  FtpWaits waits;

  std::string WorkFile(const char* name) const { return form.FWorkFolder + name; }
  bool Cancelled() const { return form.FCancelRequested; }
  // Nothing more is sent that changes the instrument.
  bool Halted() const { return saveFailed || Cancelled(); }
};

// Asked before every command that deletes or replaces something on the
// instrument: false after a Cancel or when the configuration could not be
// saved.
bool MayChangeInstrument(FtpRoadRun& run);
// Downloads the instrument's configuration and keeps a copy beside the
// flash file (or in the fallback folder); a run that cannot stops before
// anything is erased. False when there is no copy.
bool SaveCurrentConfiguration(FtpRoadRun& run);

// The version decisions of a carry-over. Versions are float32; each
// comparison widens them to double unchanged, so a stored 1.235 counts as
// above 1.235 and a stored 2.202 as below 2.202.
bool ConfigurationUpgrades(float newVersion, float oldVersion);
// 2 after a carry-over across the 2.201/2.202 boundary, else 1.
int ResetMultiplierFor(float newVersion, float oldVersion);
// Seconds of the reset wait: [Default] "B8x00ResetTimeout", 40 per option
// by default, times the multiplier. The setting is kept to a day at most
// and never below 0, so the wait's arithmetic cannot overflow; note then
// says what was stored and what is used.
inline constexpr int kMaxResetSeconds = 24 * 60 * 60;
int ResetWaitSeconds(const IniStore& settings, int optionCount, int multiplier, std::string* note = nullptr);

// Start, classification, new firmware version and builds, names. False when
// the run ends here (a failed archive conversion leaves the run at once).
bool PrepareFtpRun(FtpRoadRun& run);
// Unreadable boot image or restore file: the run fails before anything is
// sent.
bool ReadNewFirmware(FtpRoadRun& run);
// Removes the earlier map and logic uploads of a rebuilt map or logic.
void RemoveEarlierCompanions(FtpRoadRun& run);
// Downloads and converts the instrument's configuration for a boot image.
void CarryConfigurationOver(FtpRoadRun& run);
// Converts a chosen restore file up to the instrument's firmware.
void ConvertRestoreFile(FtpRoadRun& run);
// Erase, uploads, options and reset; sets the stage result.
void UploadStage(FtpRoadRun& run);
// Disconnect, exit bit, reset wait, verification and second pass; the
// outcome goes into the run's verdict.
void CloseFtpRun(FtpRoadRun& run);
// A hard stop of a batch run still names the kept copy of the
// configuration and removes the working folder; armed again whenever a
// copy is saved.
void ArmHardStop(FtpRoadRun& run);
// A cancelled run: exit bit 2, and the cancelled caption at its end.
void EndCancelledRun(FtpRoadRun& run);
// Every run ends here, also one that never connected: the clean-up, and
// what became of the saved configuration.
void EndFtpRun(FtpRoadRun& run);
// The run is the first of the road on the stack, not a second pass.
bool OutermostFtpRun();
// Inside a second pass: the run that started it; else none.
const FtpRoadRun* FirstPassAround();

// The remote half of the removal step, in the current folder: lists the
// folder, deletes the file unless its erase marker is there, and waits for
// the erase. False when the deletion was refused or the wait cancelled.
bool RemoveRemoteFile(FtpRoadRun& run, const std::string& file, const std::string& line,
                      const std::string& failureText);
// The folder listing, empty when it could not be had.
std::string ListFolder(FtpRoadRun& run);
bool Listed(FtpRoadRun& run, const std::string& name);

}  // namespace tq
