/*
 * Ends a run whose road this build lacks, with the error caption, a log line, the flashing error
 * bit and the failure sound.
 */
#include "frm_main.h"
#include "roads/roads.h"

namespace tq {

void ReportRoadUnavailable(TMainForm& form, const char* road) {
  form.gbxResults.caption = caption::kError;
  form.LogLine(std::string("*** ERROR: ") + road + " flashing is not available in this build");
  form.SetErrorBit(kFlashingError);
  form.PlayResultSound(false);
}

}  // namespace tq
