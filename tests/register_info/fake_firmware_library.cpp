// A stand-in per-firmware register library for the loading rules: built in
// variants that export only some of the names a real library has.
#include <cstdint>
#include <cstring>

#include "register_records.h"
#include "tq/export.h"

#define TQ_CAT2(a, b, c) a##b##c
#define TQ_CAT(a, b, c) TQ_CAT2(a, b, c)
#define TQ_FAKE_NAME(suffix) TQ_CAT(GetB8600FM, TQ_FAKE_NUMBER, suffix)

using tq::regs::RegisterRecord;

namespace {

template <std::size_t N>
void Fill(char (&field)[N], const char* text) {
  std::strncpy(field, text, N - 1);
}

template <std::size_t N>
void FillWhole(char (&field)[N], char c) {
  std::memset(field, c, N);  // no terminator inside the field
}

// A plain register no real table holds, a register whose every text field
// is full to its width with no terminator, and the terminator record.
struct FakeConfig {
  RegisterRecord records[3] = {};
  FakeConfig() {
    RegisterRecord& plain = records[0];
    plain.RegisterId = plain.MatchId = 0x2FF00001u;
    Fill(plain.SymbolName, "m32_FC_Fake_Register");
    Fill(plain.TaskName, "Flow Computer");
    Fill(plain.ClassName, "Fake Class");
    Fill(plain.GroupName, "Fake Group");
    Fill(plain.Label, "Fake Label");
    RegisterRecord& full = records[1];
    full.RegisterId = full.MatchId = 0x2FF00002u;
    FillWhole(full.SymbolName, 'S');
    FillWhole(full.TaskName, 'T');
    FillWhole(full.ClassName, 'C');
    full.Instance = 0xFFFFFFFFu;
    FillWhole(full.GroupName, 'G');
    FillWhole(full.Label, 'L');
    records[2].RegisterId = 0xFFFFFFFFu;
  }
};
const FakeConfig kFakeConfig;

}  // namespace

// A list without its size: callers must not pair it with another count.
TQ_EXPORT const RegisterRecord* TQ_CALL TQ_FAKE_NAME(ConfigList)() { return kFakeConfig.records; }

#if defined(TQ_FAKE_FULL)
TQ_EXPORT std::int32_t TQ_CALL TQ_FAKE_NAME(ConfigListSize)() { return 2; }
TQ_EXPORT std::int32_t TQ_CALL TQ_FAKE_NAME(BootLoaderFlagsVersionCode)() { return TQ_FAKE_NUMBER; }
#endif
