// Exports of one per-firmware register library.
#include "tq/export.h"

#define TQ_CAT2(a, b, c) a##b##c
#define TQ_CAT(a, b, c) TQ_CAT2(a, b, c)
#define TQ_EXPORT_NAME(suffix) TQ_CAT(GetB8600FM, TQ_TABLE_NUMBER, suffix)

TQ_EXPORT int TQ_CALL TQ_EXPORT_NAME(BootLoaderFlagsVersionCode)() { return -1; }
