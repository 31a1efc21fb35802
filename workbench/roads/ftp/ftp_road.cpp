#include "frm_main.h"
#include "roads/roads.h"

namespace tq {

void RunFtpFlash(TMainForm& form, Sender) { ReportRoadUnavailable(form, "FTP"); }

}  // namespace tq
