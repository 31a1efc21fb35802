#include "frm_main.h"
#include "roads/roads.h"

namespace tq {

void RunUsbAdapterFlash(TMainForm& form) { ReportRoadUnavailable(form, "USB adapter"); }

}  // namespace tq
