#pragma once
// Exports of Kolbrand as the program calls them.
#include "tq/export.h"

TQ_EXPORT void TQ_CALL _FdxInitializeGDIPlus();
TQ_EXPORT void TQ_CALL _FdxFinalizeGDIPlus();
