// Command-line mode: a batch job run inside the window's start.
#include "frm_main.h"
#include "model_catalogue.h"

namespace tq {

bool TMainForm::RunCommandLine(const std::vector<std::string>&) { return false; }

}  // namespace tq
