// Help > About.
#include "frm_main.h"
#include "model_catalogue.h"

namespace tq {

void TMainForm::HelpAbout() {}

}  // namespace tq
