// Verify: the FTP instrument's system information, or a check-only run.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "frm_main.h"
#include "model_catalogue.h"
#include "roads/ftp/sys_info.h"
#include "run_guard.h"
#include "tq/ftp_client.h"

namespace tq {
namespace fs = std::filesystem;

namespace {

// The ruled line that frames the system information in the log: 34 equals signs.
const std::string kRule(34, '=');

// Leading and trailing blanks and line breaks removed.
std::string TrimBlankLines(const std::string& s) {
  // Spaces, carriage returns and line feeds only; tabs stay. "\r\n v1.2 \n" gives "v1.2", and text
  // made only of these gives empty.
  const char* ws = " \r\n";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::string ReadFile(const fs::path& path) {
  // The whole file as raw bytes; a file that cannot be opened yields an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

void TMainForm::btnVerifyClick(Sender sender) {
  (void)sender;
  ReleaseHeldSettings();
  // Cleared first so every early return below leaves the verify failed with no firmware recorded.
  FVerifyPassed = false;
  FVerifiedFirmware.clear();
  // A Verify of its own is a run of its own: an earlier run's Cancel does
  // not end it.
  if (FStandaloneVerify) ClearCancelForNewRun();
  if (RefuseMissingFlashFile(kVerificationError)) return;
  // Models other than FTP ones verify through the Begin path, which is told by its sender that it
  // came from the Verify button.
  if (!IsFtpModel(ModelIndex())) {
    btnBeginClick(Sender::VerifyButton);
    return;
  }
  // The unset address is refused before any connection is tried, and the error bit is set as well
  // as shown.
  if (edtIPAddress.caption == "0.0.0.0") {
    const char* text = "Invalid IP Address\nPlease enter a valid address.";
    SetErrorBit(kVerificationError, text);
    ShowMessageBox(text, MsgIcon::Error);
    return;
  }
  // The scope ends the run either as a standalone Verify or as the verify after a flash; both
  // branches below call End once the outcome is logged.
  RunVerdictScope ended(*this, FStandaloneVerify ? RunEnding::Verify : RunEnding::VerifyAfterFlash);
  if (diag_->Enabled()) {
    diag_->Separator();
    diag_->Send("Begin Verification");
    diag_->ResetSeparator();
    diag_->Separator();
  }
  // The read blocks on the instrument for as long as its waits allow.
  HourglassCursor hourglass(*this);
  btnBegin.enabled = false;
  if (FStandaloneVerify) redStatus.lines.clear();

  std::vector<std::string> lines;
  FVerifyPassed = ReadSysInfo(lines);
  if (FVerifyPassed) {
    Target target;
    ParseTarget(lines, target);
    FVerifiedFirmware = target.M4Firmware;
    if (FStandaloneVerify) redStatus.lines.clear();
    btnBegin.enabled = true;
    std::string text;
    // Joined with line breaks, none after the last, then trimmed so no blank lines open or close
    // the logged block.
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    LogLine("");
    LogLine("System Information - " + edtIPAddress.caption);
    LogLine(kRule);
    LogLine("");
    LogLine(TrimBlankLines(text));
    LogLine(kRule);
    if (!FStandaloneVerify) {
      LogLine("");
      LogLine("Firmware flash complete - verify version above");
    }
    ended.End();
  } else {
    if (FStandaloneVerify) {
      LogLine("");
      LogLine("*** ERROR: Unable to Connect to Brenvik.");
      LogLine("");
      LogLine("Please check IP Address, User Name/Password, FTP Port and click verify.");
    } else {
      LogLine("");
      LogLine("*** POSSIBLE ERROR: Unable to Connect to Brenvik.");
      LogLine("");
      LogLine("Upload appeared to succeed but verification failed.");
      LogLine("Please check IP Address and click verify.");
    }
    // The verdict carries the same heading that was logged, marked POSSIBLE after a flash, where
    // the upload itself appeared to succeed.
    ended.verdict().Fail(kVerificationError, FStandaloneVerify ? "*** ERROR: Unable to Connect to Brenvik."
                                                               : "*** POSSIBLE ERROR: Unable to Connect to Brenvik.");
    ended.End();
    ProcessMessages();
  }
  if (diag_->Enabled()) diag_->Separator();
}

bool TMainForm::ReadSysInfo(std::vector<std::string>& lines) {
  FtpClient client;
  // Each step that fails after the connection disconnects before returning false.
  if (!FtpConnect(client)) {
    if (FShowExtraDetails) ReportFtpError("*** Connection Error: ", client.FailureDetail());
    if (FBatchMode) LogLine("Error: Unable to connect to device. Please verify connection parameters.");
    return false;
  }
  if (!client.ChangeRemoteDir("bin")) {
    ReportFtpError("Directory not found", client.FailureDetail());
    client.Disconnect();
    return false;
  }
  if (!EnsureWorkFolder()) {
    client.Disconnect();
    return false;
  }
  const fs::path local = fs::path(FWorkFolder) / kSysInfoFile;
  // The download is bounded by kSysInfoBound; the copy lands in the work folder and is removed
  // once read.
  if (!client.GetFile(kSysInfoFile, local, kSysInfoBound)) {
    ReportFtpError("Firmware version not found", client.FailureDetail());
    client.Disconnect();
    return false;
  }
  if (FBatchMode) {
    LogLine("");
    LogLine("Connected and retrieved SysInfo");
    LogLine("");
  }
  lines = InstrumentTextLines(ReadFile(local));
  std::error_code ec;
  // The error_code overload does not throw: a copy that cannot be removed does not fail the read.
  fs::remove(local, ec);
  client.Disconnect();
  return true;
}

bool TMainForm::ReadTarget(Target& target) {
  std::vector<std::string> lines;
  bool result = ReadSysInfo(lines);
  if (result) {
    ParseTarget(lines, target);
    // A read counts only when parsing yielded both a model code and the M4 firmware; either one
    // empty fails it.
    result = !target.ModelCode.empty() && !target.M4Firmware.empty();
  }
  if (!result && FBatchMode) LogLine("Error: Unable to determine target");
  return result;
}

}  // namespace tq
