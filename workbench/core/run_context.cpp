/*
 * Adapts the main window to RunContext by forwarding each call to a window member at the time of
 * the call, so a road reads the current flash-file text, model index and progress. Pump goes
 * through ProcessMessages, so it also drives the status timer.
 */
#include "run_context.h"

#include "frm_main.h"

namespace tq {

void FormRunContext::Log(const std::string& line) { form_.LogLine(line); }
void FormRunContext::SetProgress(int percent) { form_.SetProgress(percent); }
void FormRunContext::Pump() { form_.ProcessMessages(); }
bool FormRunContext::BatchRun() const { return form_.FBatchMode; }
const InstallationSettings& FormRunContext::Installation() const { return form_.Installation(); }
std::string FormRunContext::FlashFile() const { return form_.edFlashFile.caption; }
int FormRunContext::Progress() const { return form_.ProgressBar.position; }
int FormRunContext::ModelIndex() const { return form_.ModelIndex(); }
std::string FormRunContext::DeviceWord() const { return form_.FDeviceWord; }
void FormRunContext::SetBusy(bool busy) { form_.SetBusyState(busy); }
void FormRunContext::ReportCommunicationError(const std::string& text, const std::string& detail) {
  form_.ReportFtpError(text, detail);
}

}  // namespace tq
