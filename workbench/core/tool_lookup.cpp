// Look-ups of the external map tool and logic IDE. This installation knows
// of neither yet: both option groups stay disabled with their warnings.
#include "frm_main.h"

namespace tq {

bool TMainForm::FindTrovellaTool() {
  FTrovellaToolPath.clear();
  return false;
}

bool TMainForm::FindLogicIde() {
  FLogicIdePath.clear();
  return false;
}

}  // namespace tq
