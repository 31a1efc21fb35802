#include "frm_main.h"
#include "roads/roads.h"

namespace tq {

void RunSocketFlash(TMainForm& form) { ReportRoadUnavailable(form, "Y7 socket"); }

}  // namespace tq
