// Map and logic builds through the external tools.
#include "frm_main.h"

namespace tq {

bool TMainForm::BuildProtocolMap(float) {
  LogLine("Error: Trovella map builds are not available in this build");
  return false;
}

bool TMainForm::BuildLogicController(float) {
  LogLine("Error: Brenvik Logic builds are not available in this build");
  return false;
}

}  // namespace tq
