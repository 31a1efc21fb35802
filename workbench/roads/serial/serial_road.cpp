#include "frm_main.h"
#include "roads/roads.h"

namespace tq {

void RunSerialFlash(TMainForm& form, Sender) { ReportRoadUnavailable(form, "Serial"); }
void TMainForm::FlushSerialPort() {}
void TMainForm::EndSerialRun() { SetBusyState(false); }

}  // namespace tq
