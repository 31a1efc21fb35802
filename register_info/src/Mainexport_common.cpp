// Exported interface of B8x00Registers.
#include "tq/export.h"

TQ_EXPORT const char* TQ_CALL GetCurrentFirmwareVersion() { return "3.005"; }
