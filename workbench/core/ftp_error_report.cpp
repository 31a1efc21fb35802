// The one failure reporter of the FTP road, of Verify and of the socket road.
#include "frm_main.h"

namespace tq {

void TMainForm::ReportFtpError(const std::string& text, const std::string& detail) {
  gbxResults.caption = caption::kError;
  LogLine("*** ERROR: " + text);
  SetErrorBit(kCommunicationError, "*** ERROR: " + text);
  if (detail == "550 Access is denied") {
    LogLine("*** ERROR: Insufficient Access Level");
    LogLine("           - Login as a different user or remove configuration lock");
  }
  if (FShowExtraDetails) LogLine("*** ERROR: " + detail);
  PlayResultSound(false);
  ProcessMessages();
}

}  // namespace tq
