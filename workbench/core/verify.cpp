// Verify: the FTP instrument's system information, or a check-only run.
#include "frm_main.h"
#include "model_catalogue.h"
#include "roads/roads.h"

namespace tq {

void TMainForm::btnVerifyClick(Sender sender) {
  if (!IsFtpModel(ModelIndex())) btnBeginClick(Sender::VerifyButton);
  else ReportRoadUnavailable(*this, "FTP");
  (void)sender;
}

}  // namespace tq
