/*
 * Moves configuration and collection values from a source image into a target image by match id.
 * Searches holds the five table indexes of one conversion: it uses the ones the tables carry and
 * builds its own for any left null. Each exported lookup builds a fresh Searches, while the two
 * converters build one and reuse it for the whole walk. ConvertConfigRegisters walks the source
 * config table, picks the records the selection covers, finds each one's target offset and
 * rewrites register references to the target's ids. Every read and write is checked against its
 * image's bounds and skipped when out of range.
 */
#include "register_mapping.h"

#include <cstring>
#include <string_view>
#include <optional>

#include "build_values.h"
#include "tq/bounded_text.h"

namespace tq::fw {
namespace {

namespace TypeCode = tq::regs::TypeCode;

constexpr std::string_view kNetworkTask = "Network Manager";
constexpr std::string_view kArchiveTask = "Archive Manager";
constexpr std::string_view kProtocolTask = "Protocol Manager";
constexpr std::string_view kWiFiClass = "Wi Fi Manager";
constexpr std::string_view kSerialPortClass = "Serial Port";
constexpr std::uint32_t kNewSerialPortInstance = 4;
constexpr std::string_view kCalibrationGroup = "Calibration";
// Calculation blocks that moved one instance up after firmware 1.2.
constexpr std::uint32_t kShiftedFirst = 0x2079A000u;
constexpr std::uint32_t kShiftedLast = 0x207A4002u;
constexpr std::uint32_t kInstanceStep = 0x1000u;
// A logic register of old firmware whose two words became one control register.
constexpr std::uint32_t kOldLogicMatch = 0x20A01002u;
constexpr std::uint32_t kMergedControlMatch = 0x20B01024u;
constexpr std::uint32_t kGroupStep = 0x200u;

std::string_view Field(const char* field, std::size_t width) { return tq::FieldText(field, width); }
std::string_view TaskOf(const RegisterRecord& r) { return Field(r.TaskName, sizeof r.TaskName); }
std::string_view ClassOf(const RegisterRecord& r) { return Field(r.ClassName, sizeof r.ClassName); }

// System takes every task other than network and archive, so the three selections split the table
// without overlap.
bool Selected(const RegisterRecord& r, Selection selection) {
  const std::string_view task = TaskOf(r);
  switch (selection) {
    case Selection::Network:
      return task == kNetworkTask;
    case Selection::Archive:
      return task == kArchiveTask;
    case Selection::System:
      return task != kNetworkTask && task != kArchiveTask;
  }
  return false;
}

// Only builds that keep the new protocol defaults, and only for sources below
// kNewProtocolDefaultsBelow, leave Wi-Fi Manager records and serial-port instance 4 at the
// target's defaults. The negated comparison makes a NaN version keep nothing.
bool KeepsTargetDefault(const ConverterTables& tables, const RegisterRecord& r) {
  if (!kBuild.keepsNewProtocolDefaults || !(tables.sourceVersion < kNewProtocolDefaultsBelow)) return false;
  if (TaskOf(r) != kProtocolTask) return false;
  const std::string_view cls = ClassOf(r);
  return cls == kWiFiClass || (cls == kSerialPortClass && r.Instance == kNewSerialPortInstance);
}

bool InShiftedRange(std::uint32_t matchId) { return matchId >= kShiftedFirst && matchId <= kShiftedLast; }

bool ReadWord(std::span<const std::uint8_t> image, std::int64_t at, std::uint32_t& word) {
  if (at < 0 || static_cast<std::uint64_t>(at) + 4 > image.size()) return false;
  std::memcpy(&word, image.data() + at, 4);
  return true;
}

void WriteWord(std::span<std::uint8_t> image, std::int64_t at, std::uint32_t word) {
  if (at < 0 || static_cast<std::uint64_t>(at) + 4 > image.size()) return;
  std::memcpy(image.data() + at, &word, 4);
}

// The none value is kept as it stands. So is any word with top nibble 5, class byte 2 to 9 and low
// twenty bits zero: for example, 0x50300000 is kept and 0x50300001 is not.
bool KeptReference(std::uint32_t v) {
  if (v == kNoRegister) return true;
  const std::uint32_t task = v >> 28, cls = (v >> 20) & 0xFFu;
  return task == 5 && cls >= 2 && cls <= 9 && (v & 0xFFFFFu) == 0;
}

// The searches of one conversion, through the indexes the tables carry or,
// for tables set without them, through indexes built here.
class Searches {
 public:
  explicit Searches(const ConverterTables& t)
      : sourceConfig_(Use(t.sourceConfigIndex, t.sourceConfigSearched, ownSourceConfig_)),
        sourceRef_(Use(t.sourceRefIndex, t.sourceRef, ownSourceRef_)),
        targetConfig_(Use(t.targetConfigIndex, t.targetConfigByMatch, ownTargetConfig_)),
        targetRef_(Use(t.targetRefIndex, t.targetRef, ownTargetRef_)),
        targetCollection_(Use(t.targetCollectionIndex, t.targetCollection, ownTargetCollection_)) {}
  // A copy would hold references into the other object's optionals.
  Searches(const Searches&) = delete;
  Searches& operator=(const Searches&) = delete;

  // Tries the config index first and then the reference index. It returns kNoRegister when neither
  // one holds the id.
  std::uint32_t SourceMatch(std::uint32_t registerId) const {
    const RegisterRecord* r = sourceConfig_.byId.Find(registerId);
    if (r == nullptr) r = sourceRef_.byId.Find(registerId);
    return r == nullptr ? kNoRegister : r->MatchId;
  }
  std::int32_t ConfigOffset(std::uint32_t matchId) const {
    const RegisterRecord* r = targetConfig_.byMatch.Find(matchId);
    return r == nullptr ? -1 : static_cast<std::int32_t>(r->ImageOffset);
  }
  std::uint32_t IdForMatch(std::uint32_t matchId) const {
    const RegisterRecord* r = targetConfig_.byMatch.Find(matchId);
    if (r == nullptr) r = targetRef_.byMatch.Find(matchId);
    return r == nullptr ? kNoRegister : r->RegisterId;
  }
  std::int32_t CollectionOffset(std::uint32_t matchId) const {
    const RegisterRecord* r = targetCollection_.byMatch.Find(matchId);
    return r == nullptr ? -1 : static_cast<std::int32_t>(r->ImageOffset);
  }

 private:
  static const RegisterTableIndex& Use(const RegisterTableIndex* given, const RegisterRecord* table,
                                       std::optional<RegisterTableIndex>& own) {
    if (given != nullptr) return *given;
    own.emplace(table, tq::regs::TerminatedLength(table));
    return *own;
  }

  // These are declared before the references, so they are already constructed (empty) when the
  // reference initializers emplace into them through Use.
  std::optional<RegisterTableIndex> ownSourceConfig_, ownSourceRef_, ownTargetConfig_, ownTargetRef_,
      ownTargetCollection_;
  const RegisterTableIndex& sourceConfig_;
  const RegisterTableIndex& sourceRef_;
  const RegisterTableIndex& targetConfig_;
  const RegisterTableIndex& targetRef_;
  const RegisterTableIndex& targetCollection_;
};

}  // namespace

std::uint32_t SourceMatchId(const ConverterTables& tables, std::uint32_t registerId) {
  return Searches(tables).SourceMatch(registerId);
}

std::int32_t TargetConfigOffset(const ConverterTables& tables, std::uint32_t matchId) {
  return Searches(tables).ConfigOffset(matchId);
}

std::uint32_t TargetIdForMatch(const ConverterTables& tables, std::uint32_t matchId) {
  return Searches(tables).IdForMatch(matchId);
}

std::int32_t TargetCollectionOffset(const ConverterTables& tables, std::uint32_t matchId) {
  return Searches(tables).CollectionOffset(matchId);
}

void ConvertConfigRegisters(const ConverterTables& tables, std::span<const std::uint8_t> source,
                            std::span<std::uint8_t> target, Selection selection) {
  // With no walked config table, nothing is converted.
  if (tables.sourceConfigWalked == nullptr) return;
  const Searches search(tables);
  const bool oldSource = tables.sourceVersion < kOldReferencesBelow;
  for (const RegisterRecord* r = tables.sourceConfigWalked; r->RegisterId != tq::regs::RegisterId::kTerminator; ++r) {
    // The walk stops at the first record of the calibration group, so no later record is ever
    // converted.
    if (Field(r->GroupName, sizeof r->GroupName) == kCalibrationGroup) break;
    if (!Selected(*r, selection) || KeepsTargetDefault(tables, *r)) continue;
    const std::int64_t sourceOffset = r->ImageOffset;
    std::int64_t targetOffset = search.ConfigOffset(r->MatchId);
    // For an old source, ids in the shifted range with a nonzero low nibble move up one instance.
    // For example, 0x2079B001 is looked up as 0x2079C001, while 0x2079B000 stays where it is.
    if (oldSource && InShiftedRange(r->MatchId) && (r->MatchId & 0xFu) != 0)
      targetOffset = search.ConfigOffset(r->MatchId + kInstanceStep);
    if (targetOffset == -1) continue;
    // The old logic record's two consecutive source words are OR-ed into the merged control
    // register: 0x00000005 and 0x00000100 give 0x00000105. The record is then still copied to its
    // own slot below.
    if (oldSource && r->MatchId == kOldLogicMatch) {
      std::uint32_t low = 0, high = 0;
      const std::int32_t merged = search.ConfigOffset(kMergedControlMatch);
      if (merged != -1 && ReadWord(source, sourceOffset, low) && ReadWord(source, sourceOffset + 4, high))
        WriteWord(target, merged, low | high);
    }
    std::uint32_t v = 0;
    if (!ReadWord(source, sourceOffset, v)) continue;
    // A reference is translated in three steps: from source id to match id, up one instance for
    // old sources in the shifted range, and then to the target id for that match.
    if (TypeCode::IsRegisterReference(r->TypeCode) && !KeptReference(v)) {
      std::uint32_t m = search.SourceMatch(v);
      if (oldSource && InShiftedRange(m)) m += kInstanceStep;
      bool shifted = false;
      // For an unknown id, the same id one group higher is tried. On a hit, the target id comes
      // back one group lower. For example, if 0x20A01200 is unknown but 0x20A01400 maps to match
      // M, the result is M's target id minus 0x200.
      if (m == kNoRegister) {
        m = search.SourceMatch(v + kGroupStep);
        shifted = m != kNoRegister;
      }
      const std::uint32_t t = m == kNoRegister ? kNoRegister : search.IdForMatch(m);
      // An unchanged id falls through to the plain copy, which writes the same word.
      if (t != v) {
        // A shifted reference without a counterpart stays "none", like any other.
        WriteWord(target, targetOffset, shifted && t != kNoRegister ? t - kGroupStep : t);
        continue;
      }
    }
    WriteWord(target, targetOffset, v);
  }
}

void CopyCollectionValues(const ConverterTables& tables, std::span<const std::uint8_t> source,
                          std::span<std::uint8_t> target) {
  if (tables.sourceCollection == nullptr) return;
  const Searches search(tables);
  for (const RegisterRecord* r = tables.sourceCollection; r->RegisterId != tq::regs::RegisterId::kTerminator; ++r) {
    const std::int32_t to = search.CollectionOffset(r->MatchId);
    // The field length is the type code's low twelve bits minus 1024. For example, low bits of
    // 0x410 (1040) give 16 bytes, and codes at or below 1024 copy nothing.
    const std::int64_t length = static_cast<std::int64_t>(r->TypeCode & 0xFFFu) - 1024;
    if (to == -1 || length <= 0) continue;
    const std::uint64_t from = r->ImageOffset;
    // Both the source and the target range must lie wholly inside their images. A field that would
    // overrun either one is skipped whole.
    if (from + length > source.size() || static_cast<std::uint64_t>(to) + length > target.size()) continue;
    std::memcpy(target.data() + to, source.data() + from, static_cast<std::size_t>(length));
  }
}

}  // namespace tq::fw
