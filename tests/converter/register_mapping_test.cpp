// Moving register values between firmware layouts by match id, on small
// hand-made tables.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "build_values.h"
#include "configuration_reader.h"
#include "converter_tables.h"
#include "register_mapping.h"

namespace tq::fw {
namespace {

using tq::test::PutWord;
using tq::test::WordAt;

// Builds one table record from zeroed storage. strncpy copies at most size - 1 bytes, so the last
// byte stays zero, each name stays terminated, and a longer text is cut short.
RegisterRecord Reg(std::uint32_t id, std::uint32_t match, const char* task, std::uint32_t offset,
                   std::uint32_t type = 0, const char* cls = "Manager Class", std::uint32_t instance = 0,
                   const char* group = "Config") {
  RegisterRecord r{};
  r.RegisterId = id;
  r.MatchId = match;
  std::strncpy(r.TaskName, task, sizeof r.TaskName - 1);
  std::strncpy(r.ClassName, cls, sizeof r.ClassName - 1);
  std::strncpy(r.GroupName, group, sizeof r.GroupName - 1);
  r.Instance = instance;
  r.TypeCode = type;
  r.ImageOffset = offset;
  return r;
}

// A record with id 0xFFFFFFFF, appended by Finish to close each table.
RegisterRecord End() {
  RegisterRecord r{};
  r.RegisterId = 0xFFFFFFFFu;
  return r;
}

// Type code these tests give registers whose value is the id of another register.
constexpr std::uint32_t kRef = 0x200;
// Pattern that fills the target, so any word the mapping does not write is easy to see.
constexpr std::uint32_t kDefault = 0xDEFA0017u;

class Mapping : public ::testing::Test {
 protected:
  std::vector<RegisterRecord> sourceConfig, sourceRef, targetConfig, targetRef, sourceCollection, targetCollection;
  std::vector<std::uint8_t> source = std::vector<std::uint8_t>(512, 0);
  std::vector<std::uint8_t> target = std::vector<std::uint8_t>(512, 0);
  ConverterTables tables;

  // Every aligned word of the 512-byte target starts as kDefault.
  void SetUp() override {
    for (std::size_t at = 0; at < target.size(); at += 4) PutWord(target, at, kDefault);
  }
  // Call only after the tests have filled the tables, and before converting. It appends the
  // terminators and then takes data() pointers, so a table that grows afterwards can leave those
  // pointers dangling. The walked and searched source tables are the same vector.
  void Finish(float sourceVersion) {
    for (auto* t : {&sourceConfig, &sourceRef, &targetConfig, &targetRef, &sourceCollection, &targetCollection})
      t->push_back(End());
    tables.sourceConfigWalked = tables.sourceConfigSearched = sourceConfig.data();
    tables.sourceRef = sourceRef.data();
    tables.sourceCollection = sourceCollection.data();
    tables.targetConfigByMatch = targetConfig.data();
    tables.targetRef = targetRef.data();
    tables.targetCollection = targetCollection.data();
    tables.sourceVersion = sourceVersion;
    tables.targetVersion = kBuild.version;
  }
};

// 0x20101001 is renamed 0x20101101 in the target but keeps its match id, so its value 111 moves
// from offset 16 to 100.
TEST_F(Mapping, ValuesMoveByMatchIdWhateverTheirIdOrPlace) {
  sourceConfig = {Reg(0x20101001, 0x20101001, "Flow Computer", 16), Reg(0x20101002, 0x20101002, "Flow Computer", 20),
                  Reg(0x20101003, 0x20101003, "Flow Computer", 24)};
  targetConfig = {Reg(0x20101101, 0x20101001, "Flow Computer", 100), Reg(0x20101003, 0x20101003, "Flow Computer", 104)};
  PutWord(source, 16, 111);
  PutWord(source, 20, 222);
  PutWord(source, 24, 333);
  Finish(3.0f);
  ConvertConfigRegisters(tables, source, target, Selection::System);
  EXPECT_EQ(WordAt(target, 100), 111u) << "moved to the new id's place";
  EXPECT_EQ(WordAt(target, 104), 333u);
  for (std::size_t at = 0; at < target.size(); at += 4)
    if (at != 100 && at != 104) {
      ASSERT_EQ(WordAt(target, at), kDefault) << "the target lacks 0x20101002: " << at;
    }
}

// The same three registers in both tables. Each selection is expected to move only its own
// manager's register: Network Manager's for Network, Archive Manager's for Archive, and Mail
// Manager's for System.
TEST_F(Mapping, SelectionTakesOnlyItsTasks) {
  sourceConfig = {Reg(0x50101101, 0x50101101, "Network Manager", 16), Reg(0x60301101, 0x60301101, "Archive Manager", 20),
                  Reg(0x10101101, 0x10101101, "Mail Manager", 24)};
  targetConfig = sourceConfig;
  PutWord(source, 16, 1);
  PutWord(source, 20, 2);
  PutWord(source, 24, 3);
  Finish(3.0f);
  struct Case {
    Selection selection;
    std::size_t moved;
  };
  for (const Case c : {Case{Selection::Network, 16}, Case{Selection::Archive, 20}, Case{Selection::System, 24}}) {
    // Each selection writes into a fresh zeroed image, so any word it should not move stays 0.
    std::vector<std::uint8_t> out(64, 0);
    ConvertConfigRegisters(tables, source, out, c.selection);
    for (std::size_t at = 16; at <= 24; at += 4)
      EXPECT_EQ(WordAt(out, at), at == c.moved ? WordAt(source, at) : 0u) << static_cast<int>(c.selection) << " " << at;
  }
}

TEST_F(Mapping, RegisterReferencesAreTranslated) {
  // References at 16.. in the source; referenced registers change ids in the target.
  sourceConfig = {Reg(0x20101001, 0x20101001, "Flow Computer", 16, kRef), Reg(0x20101002, 0x20101002, "Flow Computer", 20, kRef),
                  Reg(0x20101003, 0x20101003, "Flow Computer", 24, kRef), Reg(0x20101004, 0x20101004, "Flow Computer", 28, kRef),
                  Reg(0x20101005, 0x20101005, "Flow Computer", 32, kRef), Reg(0x20101006, 0x20101006, "Flow Computer", 36, kRef),
                  Reg(0x20201000, 0x20201000, "Flow Computer", 40)};
  // The second ref register is renamed 0x30100500 but matches as 0x30100555.
  sourceRef = {Reg(0x30100300, 0x30100300, "Real Time Manager", 0), Reg(0x30100500, 0x30100555, "Real Time Manager", 0)};
  targetConfig = {Reg(0x20101001, 0x20101001, "Flow Computer", 116, kRef), Reg(0x20101002, 0x20101002, "Flow Computer", 120, kRef),
                  Reg(0x20101003, 0x20101003, "Flow Computer", 124, kRef), Reg(0x20101004, 0x20101004, "Flow Computer", 128, kRef),
                  Reg(0x20101005, 0x20101005, "Flow Computer", 132, kRef), Reg(0x20101006, 0x20101006, "Flow Computer", 136, kRef),
                  Reg(0x20201100, 0x20201000, "Flow Computer", 140)};
  targetRef = {Reg(0x30100700, 0x30100300, "Real Time Manager", 0), Reg(0x30100900, 0x30100555, "Real Time Manager", 0)};
  PutWord(source, 16, 0x20201000u);  // config register, new id in the target
  PutWord(source, 20, 0x30100300u);  // ref register, new id in the target
  PutWord(source, 24, 0x50300000u);  // a task-5 class id: kept as it is
  PutWord(source, 28, 0x12345600u);  // nothing there, nothing two groups up: none
  PutWord(source, 32, 0x30100300u - 0x200u);  // only found two groups up: shifted
  PutWord(source, 36, 0xFFFFFFFFu);
  Finish(3.0f);
  ConvertConfigRegisters(tables, source, target, Selection::System);
  EXPECT_EQ(WordAt(target, 116), 0x20201100u);
  EXPECT_EQ(WordAt(target, 120), 0x30100700u);
  EXPECT_EQ(WordAt(target, 124), 0x50300000u);
  // A reference that is found nowhere becomes 0xFFFFFFFF, the same as the empty reference at 36.
  EXPECT_EQ(WordAt(target, 128), 0xFFFFFFFFu);
  // 0x30100100 is not found, but 0x30100300, 0x200 above it, is. That one's target id 0x30100700
  // is taken and moved back down by 0x200.
  EXPECT_EQ(WordAt(target, 132), 0x30100700u - 0x200u);
  EXPECT_EQ(WordAt(target, 136), 0xFFFFFFFFu);
  // The register at 40 has no reference type. Its source word was never set, so 0 moves as it is.
  EXPECT_EQ(WordAt(target, 140), 0u) << "a plain value moves as it is";
}

TEST_F(Mapping, CorrectionsApplyOnlyBelowVersion1_2) {
  sourceConfig = {Reg(0x2079A001, 0x2079A001, "Flow Computer", 16), Reg(0x2079A000, 0x2079A000, "Flow Computer", 20),
                  Reg(0x20A01002, 0x20A01002, "Flow Computer", 24)};
  targetConfig = {Reg(0x2079A001, 0x2079A001, "Flow Computer", 100), Reg(0x2079B001, 0x2079B001, "Flow Computer", 104),
                  Reg(0x2079A000, 0x2079A000, "Flow Computer", 108), Reg(0x20A01002, 0x20A01002, "Flow Computer", 112),
                  Reg(0x20B01024, 0x20B01024, "Flow Computer", 116)};
  PutWord(source, 16, 7);
  PutWord(source, 20, 8);
  PutWord(source, 24, 0x0F0);
  PutWord(source, 28, 0x00F);
  struct Case {
    float version;
    bool corrected;
  };
  Finish(3.0f);
  // Versions 1.1, 1.2 and 3.0 bracket the 1.2 bound: only 1.1 is corrected.
  for (const Case c : {Case{1.1f, true}, Case{1.2f, false}, Case{3.0f, false}}) {
    tables.sourceVersion = c.version;
    // The target is cleared to zero for each case, so the words a case must not write read 0.
    std::fill(target.begin(), target.end(), 0);
    ConvertConfigRegisters(tables, source, target, Selection::System);
    // When corrected, 0x2079A001's value goes to 0x2079B001 at 104 instead of its own place at
    // 100.
    EXPECT_EQ(WordAt(target, c.corrected ? 104 : 100), 7u) << c.version;
    EXPECT_EQ(WordAt(target, c.corrected ? 100 : 104), 0u) << c.version;
    EXPECT_EQ(WordAt(target, 108), 8u) << "low four bits zero: not shifted";
    EXPECT_EQ(WordAt(target, 112), 0x0F0u);
    // Only in the corrected case does 0x20B01024 at 116 receive 0x0FF. It has no source register
    // of its own.
    EXPECT_EQ(WordAt(target, 116), c.corrected ? 0x0FFu : 0u) << c.version;
  }
}

TEST_F(Mapping, NewProtocolRegistersKeepDefaultsFromOldSourcesInThe3005Build) {
  sourceConfig = {Reg(0x41001201, 0x41001201, "Protocol Manager", 16, 0, "Wi Fi Manager"),
                  Reg(0x40304101, 0x40304101, "Protocol Manager", 20, 0, "Serial Port", 4),
                  Reg(0x40303101, 0x40303101, "Protocol Manager", 24, 0, "Serial Port", 3)};
  targetConfig = sourceConfig;
  PutWord(source, 16, 1);
  PutWord(source, 20, 2);
  PutWord(source, 24, 3);
  Finish(3.0f);
  for (float version : {3.0f, 3.002f}) {
    tables.sourceVersion = version;
    std::vector<std::uint8_t> out(64, 0);
    ConvertConfigRegisters(tables, source, out, Selection::System);
    // Defaults are kept only when this build has keepsNewProtocolDefaults set and the source is
    // below 3.002. The Wi Fi Manager register and Serial Port instance 4 then stay 0, and instance
    // 3 moves in every case.
    const bool kept = kBuild.keepsNewProtocolDefaults && version < 3.002f;
    EXPECT_EQ(WordAt(out, 16), kept ? 0u : 1u) << version;
    EXPECT_EQ(WordAt(out, 20), kept ? 0u : 2u) << version;
    EXPECT_EQ(WordAt(out, 24), 3u) << version;
  }
}

TEST_F(Mapping, WalkEndsAtACalibrationGroupAndOffsetsOutsideTheImagesArePassedOver) {
  sourceConfig = {Reg(0x10101101, 0x10101101, "Mail Manager", 16), Reg(0x10101201, 0x10101201, "Mail Manager", 20, 0, "Manager Class", 0, "Calibration"),
                  Reg(0x10101301, 0x10101301, "Mail Manager", 24), Reg(0x10101401, 0x10101401, "Mail Manager", 4096)};
  targetConfig = {Reg(0x10101101, 0x10101101, "Mail Manager", 16), Reg(0x10101201, 0x10101201, "Mail Manager", 20),
                  Reg(0x10101301, 0x10101301, "Mail Manager", 24), Reg(0x10101401, 0x10101401, "Mail Manager", 28)};
  PutWord(source, 16, 1);
  PutWord(source, 20, 2);
  PutWord(source, 24, 3);
  Finish(3.0f);
  // The walk stops at the register whose group is Calibration. Only the register before it moves,
  // so the one at 4096, past the 512-byte source, is not reached.
  ConvertConfigRegisters(tables, source, target, Selection::System);
  EXPECT_EQ(WordAt(target, 16), 1u);
  EXPECT_EQ(WordAt(target, 20), kDefault);
  EXPECT_EQ(WordAt(target, 24), kDefault);
  EXPECT_EQ(WordAt(target, 28), kDefault);
}

TEST_F(Mapping, CollectionTextsCopyByMatchIdAndLength) {
  // The copied length here is the low byte of the type code: 0x410 copies 16 bytes and 0x418
  // copies 24, while 0x400 copies none. 0x60A00000 has no target record, so its text is dropped.
  sourceCollection = {Reg(0x60600000, 0x60600000, "Archive Manager", 16, 0x410), Reg(0x60800000, 0x60800000, "Archive Manager", 32, 0x418),
                      Reg(0x60900000, 0x60900000, "Archive Manager", 56, 0x400), Reg(0x60A00000, 0x60A00000, "Archive Manager", 96, 0x428)};
  targetCollection = {Reg(0x60600000, 0x60600000, "Archive Manager", 200, 0x410), Reg(0x60800000, 0x60800000, "Archive Manager", 216, 0x418),
                      Reg(0x60900000, 0x60900000, "Archive Manager", 240, 0x400)};
  // Each source byte holds its own offset, so the memcmp checks show which bytes landed where.
  for (std::size_t i = 16; i < 136; ++i) source[i] = static_cast<std::uint8_t>(i);
  Finish(3.0f);
  CopyCollectionValues(tables, source, target);
  EXPECT_EQ(std::memcmp(target.data() + 200, source.data() + 16, 16), 0);
  EXPECT_EQ(std::memcmp(target.data() + 216, source.data() + 32, 24), 0);
  EXPECT_EQ(WordAt(target, 240), kDefault) << "a length of zero copies nothing";
  // The words just before and just after the copied texts keep the default, so no copy spilled
  // over.
  EXPECT_EQ(WordAt(target, 196), kDefault);
  EXPECT_EQ(WordAt(target, 256), kDefault);
}

TEST_F(Mapping, SearchesTakeTheFirstMatch) {
  // Two records share id 0x1; the first one's match 0x11 must win.
  sourceConfig = {Reg(0x1, 0x11, "Mail Manager", 0), Reg(0x1, 0x22, "Mail Manager", 0)};
  sourceRef = {Reg(0x2, 0x33, "Mail Manager", 0)};
  targetConfig = {Reg(0x5, 0x11, "Mail Manager", 40), Reg(0x6, 0x11, "Mail Manager", 44)};
  targetRef = {Reg(0x7, 0x33, "Mail Manager", 0)};
  targetCollection = {Reg(0x60600000, 0x44, "Archive Manager", 80), Reg(0x60600100, 0x44, "Archive Manager", 96)};
  Finish(3.0f);
  EXPECT_EQ(SourceMatchId(tables, 0x1), 0x11u);
  EXPECT_EQ(SourceMatchId(tables, 0x2), 0x33u);
  EXPECT_EQ(SourceMatchId(tables, 0x3), kNoRegister);
  // TargetConfigOffset searches only the target config table, so 0x33, which only the ref table
  // holds, gives -1.
  EXPECT_EQ(TargetConfigOffset(tables, 0x11), 40);
  EXPECT_EQ(TargetConfigOffset(tables, 0x33), -1);
  EXPECT_EQ(TargetIdForMatch(tables, 0x11), 0x5u);
  // TargetIdForMatch falls back to the target ref table when the config table has no match.
  EXPECT_EQ(TargetIdForMatch(tables, 0x33), 0x7u);
  EXPECT_EQ(TargetIdForMatch(tables, 0x99), kNoRegister);
  EXPECT_EQ(TargetCollectionOffset(tables, 0x44), 80);
  EXPECT_EQ(TargetCollectionOffset(tables, 0x45), -1);
}

// A walk from the start of a table to its terminator, first match.
template <class Key>
const RegisterRecord* Walk(const RegisterRecord* table, Key key) {
  for (const RegisterRecord* r = table; r->RegisterId != tq::regs::RegisterId::kTerminator; ++r)
    if (key(*r)) return r;
  return nullptr;
}

// The searches over the tables of both firmware versions, indexed once per
// table, find what the walks find: sampled ids of every table, ids and match
// ids held twice, and ids in no table.
TEST(IndexedSearches, FindWhatAWalkFindsFirst) {
  ConverterTables tables;
  // Source tables come from the other firmware version and target tables from this build, the same
  // pairing a conversion uses.
  FetchSourceTables(tables, TQ_TABLE_NUMBER == 3005 ? "3.000" : "3.005");
  FetchTargetTables(tables);
  ASSERT_NE(tables.sourceConfigIndex, nullptr);
  ASSERT_NE(tables.targetCollectionIndex, nullptr);
  // Ids unlikely to appear in any table, to check the not-found results.
  std::vector<std::uint32_t> ids = {0, 1, 0x2FF00000u, 0x7EE12345u, 0xFFFFFFFEu};
  for (const RegisterRecord* table : {tables.sourceConfigSearched, tables.sourceRef, tables.targetConfigByMatch,
                                      tables.targetRef, tables.targetCollection}) {
    const std::size_t n = tq::regs::TerminatedLength(table);
    ASSERT_GT(n, 0u);
    // Copied out: the records are packed, their fields unaligned.
    for (std::size_t i = 0; i < n; i += 89) ids.insert(ids.end(), {+table[i].RegisterId, +table[i].MatchId});
    // The last record before the terminator is always sampled.
    ids.insert(ids.end(), {+table[n - 1].RegisterId, +table[n - 1].MatchId});
  }
  auto byId = [](std::uint32_t k) { return [k](const RegisterRecord& r) { return r.RegisterId == k; }; };
  auto byMatch = [](std::uint32_t k) { return [k](const RegisterRecord& r) { return r.MatchId == k; }; };
  for (std::uint32_t k : ids) {
    SCOPED_TRACE(k);
    // The source match is looked up in the searched config table first, then in the ref table.
    const RegisterRecord* s = Walk(tables.sourceConfigSearched, byId(k));
    if (s == nullptr) s = Walk(tables.sourceRef, byId(k));
    EXPECT_EQ(SourceMatchId(tables, k), s == nullptr ? kNoRegister : +s->MatchId);
    const RegisterRecord* c = Walk(tables.targetConfigByMatch, byMatch(k));
    EXPECT_EQ(TargetConfigOffset(tables, k), c == nullptr ? -1 : static_cast<std::int32_t>(c->ImageOffset));
    // The target id uses the config match if there is one, otherwise the ref table's.
    const RegisterRecord* t = c != nullptr ? c : Walk(tables.targetRef, byMatch(k));
    EXPECT_EQ(TargetIdForMatch(tables, k), t == nullptr ? kNoRegister : +t->RegisterId);
    const RegisterRecord* l = Walk(tables.targetCollection, byMatch(k));
    EXPECT_EQ(TargetCollectionOffset(tables, k), l == nullptr ? -1 : static_cast<std::int32_t>(l->ImageOffset));
  }
  // One index per table for as long as the library is loaded.
  ConverterTables again;
  FetchSourceTables(again, TQ_TABLE_NUMBER == 3005 ? "3.000" : "3.005");
  FetchTargetTables(again);
  EXPECT_EQ(again.sourceConfigIndex, tables.sourceConfigIndex);
  EXPECT_EQ(again.targetRefIndex, tables.targetRefIndex);
}

TEST(IndexedSearches, ManyConversionsAtOnceShareEachTablesIndex) {
  // Each thread writes only its own slot, so seen needs no lock.
  std::vector<const RegisterTableIndex*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] {
      ConverterTables tables;
      FetchTargetTables(tables);
      seen[i] = tables.targetConfigIndex;
    });
  for (std::thread& t : threads) t.join();
  // All eight concurrent fetches must end up with one and the same target config index.
  for (const RegisterTableIndex* index : seen) EXPECT_EQ(index, seen[0]);
}

}  // namespace
}  // namespace tq::fw
