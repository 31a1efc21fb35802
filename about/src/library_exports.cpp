#include "kolbrand.h"

// Kept for the program's start and end; there is nothing to set up here.
TQ_EXPORT void TQ_CALL _FdxInitializeGDIPlus() {}
TQ_EXPORT void TQ_CALL _FdxFinalizeGDIPlus() {}
