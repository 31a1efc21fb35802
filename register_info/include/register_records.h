#pragma once
// Record layouts of the register tables shared by B8x00Registers, the
// per-firmware register libraries and every caller. All records are packed
// little-endian; sizes and offsets are fixed by the file and table formats
// and checked at compile time below.
#include <cstddef>
#include <cstdint>

namespace tq::regs {

// A firmware version crosses every library boundary as a zero-terminated
// decimal text with exactly three decimals ("3.005").
using FirmwareVersionText = const char*;

// Register id: task (4 bits), class (8), instance (8), group (4), item (8).
struct RegisterId {
  std::uint32_t value;

  static constexpr std::uint32_t kTerminator = 0xFFFFFFFFu;

  static constexpr RegisterId Make(unsigned task, unsigned cls, unsigned instance, unsigned group,
                                   unsigned item) {
    return RegisterId{((task & 0xFu) << 28) | ((cls & 0xFFu) << 20) | ((instance & 0xFFu) << 12) |
                      ((group & 0xFu) << 8) | (item & 0xFFu)};
  }
  constexpr unsigned Task() const { return (value >> 28) & 0xFu; }
  constexpr unsigned Class() const { return (value >> 20) & 0xFFu; }
  constexpr unsigned Instance() const { return (value >> 12) & 0xFFu; }
  constexpr unsigned Group() const { return (value >> 8) & 0xFu; }
  constexpr unsigned Item() const { return value & 0xFFu; }
};

// Type code: only the low 16 bits are used.
namespace TypeCode {
inline constexpr std::uint32_t kKindMask = 0x700;
inline constexpr std::uint32_t kKindInteger = 0x000;
inline constexpr std::uint32_t kKindFloat = 0x100;
inline constexpr std::uint32_t kKindRegisterReference = 0x200;
inline constexpr std::uint32_t kKindScratch = 0x300;
inline constexpr std::uint32_t kTextBit = 0x400;
inline constexpr std::uint32_t kUnitCategoryMask = 0x3F;

constexpr bool IsText(std::uint32_t code) { return (code & kTextBit) != 0; }
constexpr bool IsRegisterReference(std::uint32_t code) { return (code & kKindMask) == kKindRegisterReference; }
// Bytes of a text value; 0x400 itself holds four characters in the word.
constexpr std::uint32_t TextLength(std::uint32_t code) {
  const std::uint32_t n = (code & 0xFFFu) - 1024u;
  return n == 0 ? 4u : n;
}
}  // namespace TypeCode

#pragma pack(push, 1)
struct RegisterRecord {
  std::uint32_t RegisterId;
  std::uint32_t MatchId;
  char SymbolName[140];
  char TaskName[32];
  char ClassName[40];
  std::uint32_t Instance;
  char GroupName[40];
  char Label[60];
  std::uint32_t TypeCode;
  std::uint32_t ImageOffset;
  std::uint32_t SlaveRegisters;
  std::uint32_t AttributeFlags;
  float DefaultValue;
  float MinimumValue;
  float MaximumValue;
  std::uint16_t AttributeWord;
};

struct CommandRecord {
  std::uint16_t Code;
  char Name[120];
};

struct SlaveStructureRecord {
  std::uint16_t Code;
  char Name[60];
  char Kind[60];
};

struct OverrideRecord {
  std::uint32_t Id;
  char Label[60];
};
#pragma pack(pop)

// Ids of the collections whose changes are not legally relevant.
using CollectionId = std::uint32_t;

static_assert(sizeof(RegisterRecord) == 354);
static_assert(offsetof(RegisterRecord, RegisterId) == 0);
static_assert(offsetof(RegisterRecord, MatchId) == 4);
static_assert(offsetof(RegisterRecord, SymbolName) == 8);
static_assert(offsetof(RegisterRecord, TaskName) == 148);
static_assert(offsetof(RegisterRecord, ClassName) == 180);
static_assert(offsetof(RegisterRecord, Instance) == 220);
static_assert(offsetof(RegisterRecord, GroupName) == 224);
static_assert(offsetof(RegisterRecord, Label) == 264);
static_assert(offsetof(RegisterRecord, TypeCode) == 324);
static_assert(offsetof(RegisterRecord, ImageOffset) == 328);
static_assert(offsetof(RegisterRecord, SlaveRegisters) == 332);
static_assert(offsetof(RegisterRecord, AttributeFlags) == 336);
static_assert(offsetof(RegisterRecord, DefaultValue) == 340);
static_assert(offsetof(RegisterRecord, MinimumValue) == 344);
static_assert(offsetof(RegisterRecord, MaximumValue) == 348);
static_assert(offsetof(RegisterRecord, AttributeWord) == 352);

static_assert(sizeof(CommandRecord) == 122);
static_assert(offsetof(CommandRecord, Code) == 0);
static_assert(offsetof(CommandRecord, Name) == 2);

static_assert(sizeof(SlaveStructureRecord) == 122);
static_assert(offsetof(SlaveStructureRecord, Code) == 0);
static_assert(offsetof(SlaveStructureRecord, Name) == 2);
static_assert(offsetof(SlaveStructureRecord, Kind) == 62);

static_assert(sizeof(OverrideRecord) == 64);
static_assert(offsetof(OverrideRecord, Id) == 0);
static_assert(offsetof(OverrideRecord, Label) == 4);

static_assert(sizeof(CollectionId) == 4);
static_assert(sizeof(float) == 4);

}  // namespace tq::regs
