// A stand-in per-firmware register library for the loading rules: built in
// variants that export only some of the names a real library has.
#include <cstdint>

#include "register_records.h"
#include "tq/export.h"

#define TQ_CAT2(a, b, c) a##b##c
#define TQ_CAT(a, b, c) TQ_CAT2(a, b, c)
#define TQ_FAKE_NAME(suffix) TQ_CAT(GetB8600FM, TQ_FAKE_NUMBER, suffix)

using tq::regs::RegisterRecord;

namespace {
// One register no real table holds, then the terminator.
const RegisterRecord kFakeConfig[2] = {
    {0x2FF00001u, 0x2FF00001u, "m32_FC_Fake_Register", "Flow Computer", "Fake Class", 0, "Fake Group",
     "Fake Label", 0, 80, 0, 0, 0.0f, 0.0f, 0.0f, 0},
    {0xFFFFFFFFu, 0, "", "", "", 0, "", "", 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0},
};
}  // namespace

// A list without its size: callers must not pair it with another count.
TQ_EXPORT const RegisterRecord* TQ_CALL TQ_FAKE_NAME(ConfigList)() { return kFakeConfig; }

#if defined(TQ_FAKE_FULL)
TQ_EXPORT std::int32_t TQ_CALL TQ_FAKE_NAME(ConfigListSize)() { return 1; }
TQ_EXPORT std::int32_t TQ_CALL TQ_FAKE_NAME(BootLoaderFlagsVersionCode)() { return TQ_FAKE_NUMBER; }
#endif
