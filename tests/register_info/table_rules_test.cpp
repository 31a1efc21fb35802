// Every rule the generated register tables must keep, checked on the tables
// as the libraries hand them out: B8x00Registers' built-in tables and the
// tables B8x00_FR3005 and B8x00_FR3000 export.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "registers_client.h"
#include "tq/bounded_text.h"

namespace tq::test {
namespace {

using regs::CommandRecord;
using regs::OverrideRecord;
using regs::RegisterRecord;
using regs::SlaveStructureRecord;

// A view of one exported list: count records from records. Range-for and indexing stop before a
// register table's terminator, which still lies at records[count] for the tests that read it.
template <class R>
struct Table {
  const R* records = nullptr;
  std::int32_t count = 0;
  const R* begin() const { return records; }
  const R* end() const { return records + count; }
  const R& operator[](std::size_t i) const { return records[i]; }
};

// All lists of one firmware version. number is 3005 or 3000, and Is3005 and every per-version
// expectation key on it.
struct VersionTables {
  int number = 0;
  Table<CommandRecord> commands;
  Table<SlaveStructureRecord> structures;
  Table<OverrideRecord> overrides;
  Table<RegisterRecord> config, calibr, collections, ref;
  Table<std::uint32_t> notLegal;
};

// The exports of one per-firmware library, by their own names.
VersionTables FromFirmwareLibrary(const LibraryClient& lib, int n) {
  // Every export name is this prefix plus the list name, and its count comes from the same name
  // plus Size. For n = 3005, ConfigList is read from GetB8600FM3005ConfigList and
  // GetB8600FM3005ConfigListSize. Get throws on a missing name, so a library lacking any list
  // fails the test.
  const std::string p = "GetB8600FM" + std::to_string(n);
  auto size = [&](const char* list) { return lib.Get<std::int32_t (*)()>(p + list + "Size")(); };
  VersionTables t;
  t.number = n;
  t.commands = {lib.Get<const CommandRecord* (*)()>(p + "CommandList")(), size("CommandList")};
  t.structures = {lib.Get<const SlaveStructureRecord* (*)()>(p + "SlaveStructureList")(), size("SlaveStructureList")};
  t.overrides = {lib.Get<const OverrideRecord* (*)()>(p + "OverrideList")(), size("OverrideList")};
  t.config = {lib.Get<const RegisterRecord* (*)()>(p + "ConfigList")(), size("ConfigList")};
  t.calibr = {lib.Get<const RegisterRecord* (*)()>(p + "CalibrList")(), size("CalibrList")};
  t.collections = {lib.Get<const RegisterRecord* (*)()>(p + "CollectionList")(), size("CollectionList")};
  t.ref = {lib.Get<const RegisterRecord* (*)()>(p + "RefList")(), size("RefList")};
  t.notLegal = {lib.Get<const std::uint32_t* (*)()>(p + "NotLegalRelevantCollection")(),
                size("NotLegalRelevantCollection")};
  return t;
}

VersionTables BuiltIn(const RegistersClient& c) {
  // Every list is asked for with the version text the library reports as current. The result is
  // labelled 3005, so the built-in tables are held to the 3.005 expectations.
  const char* v = c.CurrentVersion();
  VersionTables t;
  t.number = 3005;
  t.commands = {c.List<CommandRecord>("CommandList", v), c.Size("CommandList", v)};
  t.structures = {c.List<SlaveStructureRecord>("SlaveStructureList", v), c.Size("SlaveStructureList", v)};
  t.overrides = {c.List<OverrideRecord>("OverrideList", v), c.Size("OverrideList", v)};
  t.config = {c.List<RegisterRecord>("ConfigList", v), c.Size("ConfigList", v)};
  t.calibr = {c.List<RegisterRecord>("CalibrList", v), c.Size("CalibrList", v)};
  t.collections = {c.List<RegisterRecord>("CollectionList", v), c.Size("CollectionList", v)};
  t.ref = {c.List<RegisterRecord>("RefList", v), c.Size("RefList", v)};
  t.notLegal = {c.List<std::uint32_t>("NotLegalRelevantCollection", v), c.Size("NotLegalRelevantCollection", v)};
  return t;
}

// Libraries are loaded once per process and stay loaded.
struct Libraries {
  // Members load in declaration order on the first call of Libs. If a load throws, the static is
  // not yet initialized and the next call tries again.
  RegistersClient registers{BuiltRegistersLibrary()};
  LibraryClient fr3005{BuiltFirmwareLibrary(3005)};
  LibraryClient fr3000{BuiltFirmwareLibrary(3000)};
};
Libraries& Libs() {
  static Libraries libs;
  return libs;
}

enum class Source { BuiltIn, Library3005, Library3000 };
// Each call reads the views afresh from the already loaded libraries, so no two tests share a
// VersionTables.
VersionTables Tables(Source s) {
  switch (s) {
    case Source::BuiltIn:
      return BuiltIn(Libs().registers);
    case Source::Library3005:
      return FromFirmwareLibrary(Libs().fr3005, 3005);
    case Source::Library3000:
      return FromFirmwareLibrary(Libs().fr3000, 3000);
  }
  // Reached only for a value outside the enumeration.
  return {};
}

// TQ_TEXT passes sizeof the field, so the text is read with the field's full array width.
std::string Text(const char* field, std::size_t width) { return std::string(FieldText(field, width)); }
#define TQ_TEXT(rec, field) Text((rec).field, sizeof((rec).field))

// The records are packed, so the fields of most records in a table are not
// aligned; gtest and the containers take references, so a field goes to
// them as a copy.
template <class T>
T Field(T value) {
  return value;
}

regs::RegisterId Id(std::uint32_t v) { return regs::RegisterId{v}; }
// Compared as tuples, ids order by task, then class, group, instance and item, not by their raw
// numeric value.
std::tuple<unsigned, unsigned, unsigned, unsigned, unsigned> OrderKey(std::uint32_t v) {
  const auto id = Id(v);
  return {id.Task(), id.Class(), id.Group(), id.Instance(), id.Item()};
}

// Indexed by task number 1 to 9. Entry 0 is never used, because NamesAndInstanceFollowTheId
// asserts that range before indexing.
const char* const kTaskNames[] = {"",
                                  "Mail Manager",
                                  "Flow Computer",
                                  "Real Time Manager",
                                  "Protocol Manager",
                                  "Network Manager",
                                  "Archive Manager",
                                  "Conversion Manager",
                                  "Display Manager",
                                  "Logic Manager"};
// The symbol prefix part of each task, in the same order as kTaskNames; task 2 gives the prefix
// m32_FC_.
const char* const kTaskShort[] = {"", "MM", "FC", "RM", "PM", "NM", "AM", "CM", "DM", "LM"};

// The top bit of AttributeFlags.
constexpr std::uint32_t kHigh = 0x80000000u;
// Each base is added to an image's offsets to give header addresses in ImpliedBlocks. With
// kSystemBase the first system block lands at 2048 + 80 - 16 = 2112, the first address in
// kSystemBlocks.
constexpr std::uint32_t kSystemBase = 0x800;
constexpr std::uint32_t kNetworkBase = 0x40800;
constexpr std::uint32_t kArchiveBase = 0x2E800;

bool IsSlaveDevice(const RegisterRecord& r) { return Id(r.RegisterId).Task() == 4 && Id(r.RegisterId).Class() == 15; }
bool AllLimitsZero(const RegisterRecord& r) {
  return r.DefaultValue == 0.0f && r.MinimumValue == 0.0f && r.MaximumValue == 0.0f;
}

// Runs of image blocks: first block key, blocks, data length and first header
// address, each with its 3.005 and 3.000 value.
struct BlockRun {
  // count blocks follow key, each key 0x1000 above the previous one, all with the same data
  // length.
  std::uint32_t key;
  int count;
  std::uint32_t length3005, length3000;
  std::uint32_t address3005, address3000;
};
const BlockRun kSystemBlocks[] = {
    {0x10101100, 1, 184, 184, 2112, 2112},
    {0x10101300, 1, 48, 48, 2316, 2316},
    {0x20201000, 20, 20, 12, 2384, 2384},
    {0x20301000, 6, 140, 140, 3184, 3024},
    {0x20401000, 11, 84, 84, 4144, 3984},
    {0x20501000, 8, 100, 100, 5288, 5128},
    {0x20501100, 8, 120, 120, 6248, 6088},
    {0x20701000, 164, 12, 12, 7368, 7208},
    {0x20801000, 2, 80, 80, 12616, 12456},
    {0x20801100, 2, 136, 136, 12816, 12656},
    {0x20801200, 2, 88, 88, 13128, 12968},
    {0x20901000, 8, 204, 204, 13344, 13184},
    {0x20A01000, 1, 8, 8, 15136, 14976},
    {0x20B01000, 12, 84, 84, 15164, 15004},
    {0x20C01000, 1, 148, 148, 16412, 16252},
    {0x20C01100, 1, 388, 388, 16580, 16420},
    {0x20D01000, 2, 44, 44, 16988, 16828},
    {0x20E01000, 1, 64, 64, 17116, 16956},
    {0x20F01000, 9, 60, 60, 17200, 17040},
    {0x30101100, 1, 36, 28, 17920, 17760},
    {0x40201100, 2, 40, 40, 17976, 17808},
    {0x40301100, 4, 40, 40, 18096, 17928},
    {0x40401100, 2, 44, 44, 18336, 18168},
    {0x40501100, 1, 40, 40, 18464, 18296},
    {0x40601200, 2, 32, 32, 18524, 18356},
    {0x40701200, 1, 36, 36, 18628, 18460},
    {0x40801200, 1, 52, 52, 18684, 18516},
    {0x40801300, 1, 84, 84, 18756, 18588},
    {0x40901200, 1, 48, 48, 18860, 18692},
    {0x40901300, 1, 88, 88, 18928, 18760},
    {0x40A01200, 7, 44, 44, 19036, 18868},
    {0x40B01200, 6, 56, 56, 19484, 19316},
    {0x40C01200, 18, 56, 56, 19940, 19772},
    {0x40D01100, 6, 80, 80, 21308, 21140},
    {0x40D01200, 6, 960, 960, 21908, 21740},
    {0x40D01300, 6, 960, 960, 27788, 27620},
    {0x40D01400, 6, 960, 960, 33668, 33500},
    {0x40D01500, 6, 960, 960, 39548, 39380},
    {0x40D01600, 6, 256, 256, 45428, 45260},
    {0x40D01700, 6, 164, 164, 47084, 46916},
    {0x40E01200, 6, 48, 48, 48188, 48020},
    {0x40E01300, 6, 84, 84, 48596, 48428},
    {0x40F01200, 20, 28, 28, 49220, 49052},
    {0x40F01600, 20, 52, 52, 50180, 50012},
    {0x40F01700, 20, 68, 68, 51620, 51452},
    {0x40F01800, 20, 48, 48, 53380, 53212},
    {0x40F01900, 20, 296, 296, 54740, 54572},
    {0x40F01A00, 20, 244, 244, 61060, 60892},
    {0x40F01B00, 20, 364, 364, 66340, 66172},
    {0x40F01C00, 20, 292, 292, 74020, 73852},
    {0x41001200, 1, 48, 44, 80260, 80092},
    {0x70101100, 1, 104, 104, 80328, 80156},
    {0x80101100, 1, 12, 12, 80452, 80280},
    {0x80101200, 1, 256, 256, 80484, 80312},
    {0x90501000, 1, 136, 136, 80760, 80588},
    {0x90601000, 1, 136, 136, 80916, 80744},
    {0x90D01000, 16, 12, 12, 81072, 80900},
};
// Only the 3.005 columns are filled. The 3.000 columns are zero and never read, since the offset
// test expands this list only as 3.005.
const BlockRun kNetworkBlocks3005[] = {
    {0x50101100, 1, 68, 0, 264256, 0},  {0x50101300, 1, 800, 0, 264344, 0}, {0x50101400, 1, 140, 0, 265164, 0},
    {0x50101500, 1, 140, 0, 265324, 0}, {0x50101700, 1, 44, 0, 265484, 0},  {0x50101800, 1, 44, 0, 265548, 0},
};
// Only the 3.000 columns are filled, and this list is expanded only as 3.000.
const BlockRun kNetworkBlocks3000[] = {
    {0x50101100, 1, 0, 68, 0, 264256},
    {0x50101300, 1, 0, 800, 0, 264344},
    {0x50101400, 1, 0, 140, 0, 265164},
    {0x50101600, 1, 0, 44, 0, 265324},
};
const BlockRun kArchiveBlocks[] = {
    {0x60301100, 1, 248, 248, 190528, 190528}, {0x60302100, 1, 248, 248, 190796, 190796},
    {0x60401100, 1, 92, 92, 191064, 191064},   {0x60401200, 1, 96, 96, 191176, 191176},
    {0x60401300, 1, 164, 164, 191292, 191292},
};

struct Block {
  std::uint32_t key, length, address;
  bool operator==(const Block&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Block& b) {
  return os << std::hex << "{0x" << b.key << std::dec << ", L " << b.length << ", at " << b.address << "}";
}

template <std::size_t N>
std::vector<Block> Expand(const BlockRun (&runs)[N], bool v3005) {
  std::vector<Block> out;
  for (const BlockRun& r : runs) {
    const std::uint32_t length = v3005 ? r.length3005 : r.length3000;
    std::uint32_t address = v3005 ? r.address3005 : r.address3000;
    // Each block is its data plus a 16-byte header and 4 more bytes, so the next header lies
    // length + 20 further on. The 3.005 run at 0x20201000 of 20 blocks of 20 bytes starts at 2384
    // and ends at 2384 + 20 * 40 = 3184, where the next run starts. With 3.000's 12 bytes it ends
    // at 2384 + 20 * 32 = 3024.
    for (int i = 0; i < r.count; ++i, address += length + 20) out.push_back({r.key + 0x1000u * i, length, address});
  }
  return out;
}

enum class Image { System, Network, Archive };
Image ImageOf(const RegisterRecord& r) {
  const unsigned task = Id(r.RegisterId).Task();
  // Tasks 5 and 6 have images of their own; every other task, including an out-of-range one,
  // counts as system.
  return task == 5 ? Image::Network : task == 6 ? Image::Archive : Image::System;
}

// The blocks the configuration table implies for one image, checking on the
// way that values follow one another and every block is framed by 16 + 4.
std::vector<Block> ImpliedBlocks(const VersionTables& t, Image image, std::uint32_t base, std::uint32_t* end) {
  std::vector<Block> blocks;
  // Offsets run from the image start: the first value sits at 80, behind 64 bytes and the first
  // block's 16-byte header.
  std::uint32_t expected = 64 + 16;
  // No masked key has a nonzero low byte, so this start value never equals the first record's key.
  std::uint32_t key = 0xFFFFFFFF;
  for (const RegisterRecord& r : t.config) {
    if (ImageOf(r) != image) continue;
    // Registers whose ids differ only in the low byte form one block. A key that returns after
    // another key starts a second block, which the expected lists would then reject.
    const std::uint32_t k = r.RegisterId & 0xFFFFFF00u;
    if (k != key) {
      // Between two blocks, the previous block's 4 trailing bytes and the next 16-byte header are
      // skipped.
      if (!blocks.empty()) expected += 4 + 16;
      // The block address is its header, 16 bytes before its first value: base + expected - 16.
      blocks.push_back({k, 0, base + expected - 16});
      key = k;
    }
    EXPECT_EQ(Field(r.ImageOffset), expected) << TQ_TEXT(r, SymbolName);
    // Item numbers must start at 0 and leave no gaps: item i sits 4 * i bytes after the 16 header
    // bytes.
    EXPECT_EQ(Field(r.ImageOffset), blocks.back().address - base + 16 + 4 * Id(r.RegisterId).Item())
        << TQ_TEXT(r, SymbolName);
    blocks.back().length += 4;
    expected += 4;
  }
  *end = expected + 4;
  return blocks;
}

// Lets gtest print the parameter in failure messages.
void PrintTo(Source s, std::ostream* os) {
  *os << (s == Source::BuiltIn ? "built-in" : s == Source::Library3005 ? "B8x00_FR3005" : "B8x00_FR3000");
}

class TableRules : public ::testing::TestWithParam<Source> {
 protected:
  // Runs before each test, so every test gets its own copy of the table views while the libraries
  // stay loaded.
  void SetUp() override { t = Tables(GetParam()); }
  bool Is3005() const { return t.number == 3005; }
  VersionTables t;
};

TEST_P(TableRules, ElementCounts) {
  EXPECT_EQ(t.commands.count, Is3005() ? 256 : 251);
  EXPECT_EQ(t.structures.count, 29);
  EXPECT_EQ(t.overrides.count, 57);
  EXPECT_EQ(t.notLegal.count, 27);
  EXPECT_EQ(t.config.count, Is3005() ? 17669 : 17580);
  EXPECT_EQ(t.calibr.count, 1392);
  EXPECT_EQ(t.collections.count, 89);
  EXPECT_EQ(t.ref.count, Is3005() ? 18942 : 18932);
}

TEST_P(TableRules, EachTableIsFollowedByItsCount) {
  // Reads the int32 at the first 4-aligned address at or after the table's end; an end at 0x1001
  // reads at 0x1004. memcpy avoids an unaligned read.
  auto countBehind = [](const void* table, std::size_t bytes) {
    const auto p = reinterpret_cast<std::uintptr_t>(table) + bytes;
    std::int32_t count;
    std::memcpy(&count, reinterpret_cast<const void*>((p + 3) & ~std::uintptr_t{3}), sizeof count);
    return count;
  };
  EXPECT_EQ(countBehind(t.commands.records, t.commands.count * sizeof(CommandRecord)), t.commands.count);
  EXPECT_EQ(countBehind(t.structures.records, t.structures.count * sizeof(SlaveStructureRecord)), t.structures.count);
  EXPECT_EQ(countBehind(t.overrides.records, t.overrides.count * sizeof(OverrideRecord)), t.overrides.count);
  EXPECT_EQ(countBehind(t.notLegal.records, t.notLegal.count * 4), t.notLegal.count);
  for (const auto* table : {&t.config, &t.calibr, &t.collections, &t.ref}) {
    // count + 1, so that the terminator record is stepped over and the count behind it is read.
    EXPECT_EQ(countBehind(table->records, (table->count + 1) * sizeof(RegisterRecord)), table->count);
  }
}

TEST_P(TableRules, RegisterTablesEndWithTheTerminatorRecord) {
  for (const auto* table : {&t.config, &t.calibr, &t.collections, &t.ref}) {
    // The terminator lies just past the counted range. Its id is all ones and every byte after its
    // first four is zero, while no counted record uses that id.
    const RegisterRecord& end = table->records[table->count];
    EXPECT_EQ(Field(end.RegisterId), 0xFFFFFFFFu);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&end);
    EXPECT_TRUE(std::all_of(bytes + 4, bytes + sizeof end, [](unsigned char b) { return b == 0; }));
    for (const RegisterRecord& r : *table) EXPECT_NE(Field(r.RegisterId), 0xFFFFFFFFu);
  }
}

// A text field holds its text, a zero byte within the field and zeros behind.
template <std::size_t N>
void ExpectTerminatedField(const char (&field)[N], const char* what) {
  // n equal to N means there is no zero byte in the field. ASSERT_LT then returns only from this
  // helper, and the caller goes on with the next field.
  const std::size_t n = strnlen(field, N);
  ASSERT_LT(n, N) << what << " fills its field";
  EXPECT_TRUE(std::all_of(field + n, field + N, [](char c) { return c == 0; })) << what;
}

TEST_P(TableRules, TextsAreTerminatedWithinTheirFields) {
  for (const auto* table : {&t.config, &t.calibr, &t.collections, &t.ref}) {
    for (const RegisterRecord& r : *table) {
      ExpectTerminatedField(r.SymbolName, "symbol");
      ExpectTerminatedField(r.TaskName, "task");
      ExpectTerminatedField(r.ClassName, "class");
      ExpectTerminatedField(r.GroupName, "group");
      ExpectTerminatedField(r.Label, "label");
    }
  }
  for (const CommandRecord& c : t.commands) ExpectTerminatedField(c.Name, "command");
  for (const SlaveStructureRecord& s : t.structures) {
    ExpectTerminatedField(s.Name, "structure");
    ExpectTerminatedField(s.Kind, "kind");
  }
  for (const OverrideRecord& o : t.overrides) ExpectTerminatedField(o.Label, "override");
}

TEST_P(TableRules, CommandCodesAscendToDummy) {
  // Code 0 appears twice at the start, so the strictly ascending check begins with the pair at 1
  // and 2. The list must end at code 0xFFFF.
  EXPECT_EQ(Field(t.commands[0].Code), 0);
  EXPECT_EQ(TQ_TEXT(t.commands[0], Name), "All Commands");
  EXPECT_EQ(Field(t.commands[1].Code), 0);
  EXPECT_EQ(TQ_TEXT(t.commands[1], Name), "NOP");
  for (std::int32_t i = 2; i < t.commands.count; ++i) EXPECT_LT(Field(t.commands[i - 1].Code), Field(t.commands[i].Code));
  EXPECT_EQ(Field(t.commands[t.commands.count - 1].Code), 0xFFFF);
  EXPECT_EQ(TQ_TEXT(t.commands[t.commands.count - 1], Name), "Dummy");
  // Every slave structure's Kind must be one of these four texts.
  const std::set<std::string> kinds = {"Slave_MAINTdata", "Slave_RTdata", "Slave_CONFIGdata", "Slave_ARCHdata"};
  for (const SlaveStructureRecord& s : t.structures) EXPECT_TRUE(kinds.count(TQ_TEXT(s, Kind))) << TQ_TEXT(s, Name);
}

TEST_P(TableRules, IdsAreOrderedAndEachIsInOneTable) {
  // Configuration and reference records go by OrderKey, and collections by plain id; no key may
  // repeat.
  for (const auto* table : {&t.config, &t.ref}) {
    for (std::int32_t i = 1; i < table->count; ++i) {
      EXPECT_LT(OrderKey((*table)[i - 1].RegisterId), OrderKey((*table)[i].RegisterId))
          << TQ_TEXT((*table)[i], SymbolName);
    }
  }
  for (std::int32_t i = 1; i < t.collections.count; ++i) {
    EXPECT_LT(Field(t.collections[i - 1].RegisterId), Field(t.collections[i].RegisterId));
  }
  // Ids and symbols must be unique across configuration, reference and collections together.
  // Calibration is left out, since it repeats reference records.
  std::set<std::uint32_t> ids;
  std::set<std::string> symbols;
  for (const auto* table : {&t.config, &t.ref, &t.collections}) {
    for (const RegisterRecord& r : *table) {
      EXPECT_TRUE(ids.insert(Field(r.RegisterId)).second) << std::hex << r.RegisterId;
      EXPECT_TRUE(symbols.insert(TQ_TEXT(r, SymbolName)).second) << TQ_TEXT(r, SymbolName);
    }
  }
}

TEST_P(TableRules, NamesAndInstanceFollowTheId) {
  for (const auto* table : {&t.config, &t.ref, &t.calibr}) {
    for (const RegisterRecord& r : *table) {
      const auto id = Id(r.RegisterId);
      // ASSERT rather than EXPECT, because the task indexes kTaskNames and kTaskShort below.
      ASSERT_GE(id.Task(), 1u);
      ASSERT_LE(id.Task(), 9u);
      EXPECT_GE(id.Class(), 1u);
      EXPECT_GE(id.Instance(), 1u);
      EXPECT_EQ(TQ_TEXT(r, TaskName), kTaskNames[id.Task()]);
      // The instance field is 0 or the id's own instance. A nonzero instance must appear between
      // underscores in the symbol, as in m32_FC_FR_1_ConfigFlowInfo_ReferenceBetaRatioOverride for
      // instance 1.
      EXPECT_TRUE(r.Instance == 0 || r.Instance == id.Instance()) << TQ_TEXT(r, SymbolName);
      std::string prefix = std::string("m32_") + kTaskShort[id.Task()] + "_";
      EXPECT_EQ(TQ_TEXT(r, SymbolName).rfind(prefix, 0), 0u) << TQ_TEXT(r, SymbolName);
      if (r.Instance != 0) {
        EXPECT_NE(TQ_TEXT(r, SymbolName).find("_" + std::to_string(r.Instance) + "_"), std::string::npos);
      }
      EXPECT_NE(TQ_TEXT(r, Label), "");
    }
  }
  for (const RegisterRecord& r : t.collections) {
    // The mask keeps the top four bits and the low byte, which must be 6 and 0.
    EXPECT_EQ(r.RegisterId & 0xF00000FFu, 0x60000000u);
    EXPECT_GE(Id(r.RegisterId).Class(), 6u);
    EXPECT_LE(Id(r.RegisterId).Class(), 10u);
    EXPECT_EQ(Field(r.Instance), 0u);
    EXPECT_EQ(TQ_TEXT(r, Label), "0");
    EXPECT_EQ(TQ_TEXT(r, TaskName), "Archive Manager");
    EXPECT_EQ(Field(r.MatchId), Field(r.RegisterId));
  }
}

TEST_P(TableRules, ConfigurationOffsetsFollowTheBlockLists) {
  std::uint32_t systemEnd = 0, networkEnd = 0, archiveEnd = 0;
  EXPECT_EQ(ImpliedBlocks(t, Image::System, kSystemBase, &systemEnd), Expand(kSystemBlocks, Is3005()));
  EXPECT_EQ(ImpliedBlocks(t, Image::Network, kNetworkBase, &networkEnd),
            Is3005() ? Expand(kNetworkBlocks3005, true) : Expand(kNetworkBlocks3000, false));
  EXPECT_EQ(ImpliedBlocks(t, Image::Archive, kArchiveBase, &archiveEnd), Expand(kArchiveBlocks, Is3005()));
  EXPECT_EQ(networkEnd, Is3005() ? 1420u : 1196u);  // the network record is exactly full
  EXPECT_EQ(archiveEnd, 1012u);
  EXPECT_EQ(systemEnd, Is3005() ? 79536u : 79364u);

  // Collection texts continue the system image without a gap.
  std::uint32_t offset = systemEnd;
  for (const RegisterRecord& r : t.collections) {
    EXPECT_EQ(Field(r.ImageOffset), offset) << TQ_TEXT(r, SymbolName);
    ASSERT_TRUE(regs::TypeCode::IsText(r.TypeCode));
    // Each collection record is a text value, and the next one starts right after it, at this
    // offset plus its text length.
    offset += regs::TypeCode::TextLength(r.TypeCode);
  }
  EXPECT_EQ(offset, Is3005() ? 93560u : 93388u);
  // Reference records take no place in the image.
  for (const RegisterRecord& r : t.ref) EXPECT_EQ(Field(r.ImageOffset), 0u);
}

TEST_P(TableRules, CalibrationRepeatsReferenceRecordsButForTheirOffset) {
  // Calibration records are found by RegisterId among the reference records and compared with them
  // whole, both offsets set to zero. Their own offsets run 4 bytes apart from 236, with 1808 more
  // at each new block.
  std::map<std::uint32_t, const RegisterRecord*> ref;
  for (const RegisterRecord& r : t.ref) ref[Field(r.RegisterId)] = &r;
  std::uint32_t expected = 236;
  // Key 0 means no block yet, so the first block adds nothing to 236.
  std::uint32_t key = 0;
  int blocks = 0;
  std::vector<std::tuple<unsigned, unsigned, unsigned>> order;
  for (const RegisterRecord& c : t.calibr) {
    const auto it = ref.find(Field(c.RegisterId));
    ASSERT_NE(it, ref.end()) << TQ_TEXT(c, SymbolName);
    // The records are copied, so zeroing ImageOffset leaves the tables untouched before the
    // byte-for-byte compare.
    RegisterRecord a = c, b = *it->second;
    a.ImageOffset = b.ImageOffset = 0;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << TQ_TEXT(c, SymbolName);
    const std::uint32_t k = c.RegisterId & 0xFFFFFF00u;
    if (k != key) {
      if (key != 0) expected += 1808;
      key = k;
      ++blocks;
      const auto id = Id(c.RegisterId);
      order.emplace_back(id.Class(), id.Group(), id.Instance());
    }
    EXPECT_EQ(Field(c.ImageOffset), expected) << TQ_TEXT(c, SymbolName);
    expected += 4;
  }
  // There must be 24 blocks, in this order: instances 1 to 11 of class 4 group 2, instances 1 and
  // 2 of class 8 group 6, then instances 1 to 11 of class 4 group 3.
  EXPECT_EQ(blocks, 24);
  std::vector<std::tuple<unsigned, unsigned, unsigned>> wanted;
  for (unsigned i = 1; i <= 11; ++i) wanted.emplace_back(4, 2, i);
  for (unsigned i = 1; i <= 2; ++i) wanted.emplace_back(8, 6, i);
  for (unsigned i = 1; i <= 11; ++i) wanted.emplace_back(4, 3, i);
  EXPECT_EQ(order, wanted);
  // Every reference record of those groups is in the calibration table.
  int inGroups = 0;
  for (const RegisterRecord& r : t.ref) {
    const std::string g = TQ_TEXT(r, GroupName);
    inGroups += g == "Calibration" || g == "Verification";
  }
  // Each calibration record was matched to a reference record above, so equal counts mean no
  // Calibration or Verification reference record is left out.
  EXPECT_EQ(inGroups, t.calibr.count);
  for (const RegisterRecord& c : t.calibr) {
    if (TQ_TEXT(c, GroupName) == "Verification") {
      EXPECT_TRUE(c.AttributeFlags & kHigh);
    }
  }
}

TEST_P(TableRules, LimitsOnlyInConfiguration) {
  for (const auto* table : {&t.ref, &t.calibr, &t.collections}) {
    for (const RegisterRecord& r : *table) EXPECT_TRUE(AllLimitsZero(r)) << TQ_TEXT(r, SymbolName);
  }
  for (const RegisterRecord& r : t.config) {
    EXPECT_NE(TQ_TEXT(r, GroupName), "Calibration");  // the converter stops its walk there
  }
}

TEST_P(TableRules, MatchIdsPairRegistersAndOverridesNameReferenceRegisters) {
  // MatchIds must be unique across configuration and reference. Each override Id must be a
  // reference MatchId. Exactly four override Ids are not the id of any record in configuration,
  // reference or collections.
  std::set<std::uint32_t> matchIds, refMatch, ids;
  for (const auto* table : {&t.config, &t.ref}) {
    for (const RegisterRecord& r : *table) {
      EXPECT_TRUE(matchIds.insert(Field(r.MatchId)).second) << std::hex << r.MatchId;
      ids.insert(Field(r.RegisterId));
    }
  }
  for (const RegisterRecord& r : t.ref) refMatch.insert(Field(r.MatchId));
  for (const RegisterRecord& r : t.collections) ids.insert(Field(r.RegisterId));
  int notAnId = 0;
  for (const OverrideRecord& o : t.overrides) {
    EXPECT_TRUE(refMatch.count(Field(o.Id))) << std::hex << o.Id;
    notAnId += ids.count(Field(o.Id)) == 0;
  }
  EXPECT_EQ(notAnId, 4);
  // These four ids are absent from every register table.
  for (std::uint32_t id : {0x20A01202u, 0x20A01203u, 0x20A01204u, 0x20A01209u}) EXPECT_FALSE(ids.count(id));
  // The converter moves this register by MatchId for old sources.
  EXPECT_TRUE(matchIds.count(0x20B01024u));
}

TEST_P(TableRules, TypeCodes) {
  for (const auto* table : {&t.config, &t.ref}) {
    for (const RegisterRecord& r : *table) {
      // Only the low 16 bits of a type code are used, and the scratch kind occurs only in the
      // Scratch Pad group.
      EXPECT_EQ(r.TypeCode & 0xFFFF0000u, 0u);
      if ((r.TypeCode & regs::TypeCode::kKindMask) == regs::TypeCode::kKindScratch) {
        EXPECT_EQ(TQ_TEXT(r, GroupName), "Scratch Pad");
      }
    }
  }
  const std::map<std::string, std::uint32_t> textCodes = {{"Flow Computer Labels", 0x410},
                                                          {"Master Data Prefixes", 0xC00},
                                                          {"Meter Labels", 0x418},
                                                          {"Device Strings", 0x418},
                                                          {"Identification", 0x428}};
  // at throws for a class name outside the map, and gtest reports that as a failure of this test.
  for (const RegisterRecord& r : t.collections) EXPECT_EQ(Field(r.TypeCode), textCodes.at(TQ_TEXT(r, ClassName)));
}

TEST_P(TableRules, SlaveRegistersOnlyInSlaveDeviceConfiguration) {
  for (const auto* table : {&t.ref, &t.calibr, &t.collections}) {
    for (const RegisterRecord& r : *table) EXPECT_EQ(Field(r.SlaveRegisters), 0u);
  }
  int withRegisters = 0;
  for (const RegisterRecord& r : t.config) {
    const std::string g = TQ_TEXT(r, GroupName);
    // SlaveRegisters must be nonzero exactly on slave device configuration records outside these
    // groups, outside item 0 and outside the PID Override Enable label. It must be zero everywhere
    // else.
    if (!IsSlaveDevice(r) || g == "Config" || g == "Archive Status" || Id(r.RegisterId).Item() == 0 ||
        TQ_TEXT(r, Label) == "PID Override Enable") {
      EXPECT_EQ(Field(r.SlaveRegisters), 0u) << TQ_TEXT(r, SymbolName);
    } else {
      EXPECT_NE(Field(r.SlaveRegisters), 0u) << TQ_TEXT(r, SymbolName);
      ++withRegisters;
    }
  }
  // Keeps the rule from passing with no record on the nonzero side.
  EXPECT_GT(withRegisters, 0);
}

TEST_P(TableRules, HighFlagInConfigurationOnlyOnSlaveInfoAndArchiveConfig) {
  int high = 0;
  for (const RegisterRecord& r : t.config) {
    if (!(r.AttributeFlags & kHigh)) continue;
    ++high;
    const std::string g = TQ_TEXT(r, GroupName);
    // Every configuration record with the high flag is a slave device record in Slave Info or
    // Archive Config, 600 in all.
    EXPECT_TRUE(IsSlaveDevice(r) && (g == "Slave Info" || g == "Archive Config")) << TQ_TEXT(r, SymbolName);
  }
  EXPECT_EQ(high, 600);
}

TEST_P(TableRules, NotLegallyRelevantIdsNameGroups) {
  for (std::uint32_t id : t.notLegal) {
    // Each id names a group of registers rather than one register, so its low byte is zero.
    EXPECT_EQ(id & 0xFFu, 0u);
    // With instance 0 the mask also clears bits 12 to 19, so the id matches any value there.
    // Otherwise every bit above the low byte must match. In both cases some configuration or
    // reference record must match.
    const std::uint32_t mask = Id(id).Instance() == 0 ? 0xFFF00F00u : 0xFFFFFF00u;
    auto names = [&](const RegisterRecord& r) { return (r.RegisterId & mask) == id; };
    EXPECT_TRUE(std::any_of(t.config.begin(), t.config.end(), names) || std::any_of(t.ref.begin(), t.ref.end(), names))
        << std::hex << id;
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, TableRules,
                         ::testing::Values(Source::BuiltIn, Source::Library3005, Source::Library3000),
                         [](const auto& info) {
                           switch (info.param) {
                             case Source::BuiltIn:
                               return std::string("BuiltIn");
                             case Source::Library3005:
                               return std::string("B8x00_FR3005");
                             case Source::Library3000:
                               return std::string("B8x00_FR3000");
                           }
                           return std::string();
                         });

// ----------------------------------------------------------------- 3.005

std::map<std::string, int> CountByTask(const Table<RegisterRecord>& table) {
  // Counts records per TaskName text. The expected maps below are compared whole, so an unexpected
  // task name also fails.
  std::map<std::string, int> out;
  for (const RegisterRecord& r : table) ++out[TQ_TEXT(r, TaskName)];
  return out;
}

TEST(Tables3005, CountsByTask) {
  const VersionTables t = Tables(Source::BuiltIn);
  const std::map<std::string, int> config = {
      {"Protocol Manager", 14278}, {"Flow Computer", 2594},    {"Network Manager", 309},
      {"Archive Manager", 212},    {"Logic Manager", 116},     {"Display Manager", 67},
      {"Mail Manager", 58},        {"Conversion Manager", 26}, {"Real Time Manager", 9}};
  const std::map<std::string, int> ref = {
      {"Flow Computer", 9516},  {"Protocol Manager", 7008},  {"Logic Manager", 1077},
      {"Archive Manager", 705}, {"Conversion Manager", 429}, {"Mail Manager", 109},
      {"Network Manager", 53},  {"Real Time Manager", 24},   {"Display Manager", 21}};
  EXPECT_EQ(CountByTask(t.config), config);
  EXPECT_EQ(CountByTask(t.ref), ref);
  int modbusMaster = 0, slaveDevice = 0;
  for (const RegisterRecord& r : t.config) {
    modbusMaster += TQ_TEXT(r, ClassName) == "Modbus Master";
    slaveDevice += TQ_TEXT(r, ClassName) == "Slave Device";
  }
  EXPECT_EQ(modbusMaster, 6510);
  EXPECT_EQ(slaveDevice, 6960);
}

TEST(Tables3005, AttributeCounts) {
  const VersionTables t = Tables(Source::BuiltIn);
  auto count = [](const Table<RegisterRecord>& table, auto pred) {
    return std::count_if(table.begin(), table.end(), pred);
  };
  // Most configuration records have MatchId equal to RegisterId; the others carry a different
  // MatchId, as some telling rows show.
  EXPECT_EQ(count(t.config, [](const RegisterRecord& r) { return r.MatchId == r.RegisterId; }), 16205);
  EXPECT_EQ(count(t.config, AllLimitsZero), 8301);
  EXPECT_EQ(count(t.ref, [](const RegisterRecord& r) { return (r.AttributeFlags & kHigh) != 0; }), 9717);
  EXPECT_EQ(count(t.collections, [](const RegisterRecord& r) { return (r.AttributeFlags & kHigh) != 0; }), 77);
  // The only AttributeWord values in use. More than half of the records that have one must be
  // reference records.
  const std::set<unsigned> words = {1, 2, 3, 4, 10, 14, 15, 32, 34, 35, 38, 39, 46, 54, 62, 288, 512};
  long withWord = 0, refWithWord = 0;
  for (const auto* table : {&t.config, &t.ref, &t.collections}) {
    for (const RegisterRecord& r : *table) {
      if (r.AttributeWord == 0) continue;
      ++withWord;
      refWithWord += table == &t.ref;
      EXPECT_TRUE(words.count(Field(r.AttributeWord))) << TQ_TEXT(r, SymbolName);
    }
  }
  EXPECT_EQ(withWord, 1258);
  EXPECT_GT(refWithWord * 2, withWord);
  // The Calculator Block carries class 14 in its MatchId.
  for (const RegisterRecord& r : t.config) {
    if (TQ_TEXT(r, ClassName) == "Calculator Block") {
      EXPECT_EQ(Id(r.MatchId).Class(), 14u);
    }
  }
}

// One expected record. table names the list it is looked for in, by RegisterId, and every other
// field must match as written.
struct TellingRow {
  const char* table;
  std::uint32_t id, match;
  const char* symbol;
  const char* task;
  const char* cls;
  std::uint32_t instance;
  const char* group;
  const char* label;
  std::uint32_t type, offset, slave, flags;
  float def, min, max;
  std::uint16_t word;
};

void PrintTo(const TellingRow& r, std::ostream* os) { *os << r.table << " " << r.symbol; }

const TellingRow kTellingRows[] = {
    {"config", 0x10101100, 0x10101100, "m32_MM_MC_CategoryConfig_UnitsSelection", "Mail Manager", "Manager Class", 0,
     "Category Config", "Units Selection", 0x0, 80, 0, 0x1, 0, 0, 3, 0},
    {"config", 0x2080120F, 0x2080120B, "m32_FC_FR_1_ConfigFlowInfo_ReferenceBetaRatioOverride", "Flow Computer",
     "Flow Run Block", 1, "Config Flow Info", "Reference Beta Ratio Override", 0x100, 11156, 0, 0x80, 0.6f, 0, 1, 34},
    {"config", 0x20701002, 0x20701002, "m32_FC_CB_1_Config_InputTagPointer", "Flow Computer", "Calculation Block", 1,
     "Config", "Input Tag Pointer", 0x200, 5344, 0, 0x1, 0, 0, 0, 0},
    {"config", 0x40F01602, 0x40F01602, "m32_PM_SlaveDevice_1_SlaveInfo_SerialNumber", "Protocol Manager",
     "Slave Device", 1, "Slave Info", "Serial Number", 0x0, 48156, 0x03EE03ED, 0x80000002, 0, 0, 0, 0},
    {"config", 0x5010110B, 0x5010110B, "m32_NM_MC_EthernetConfig_AllowedIP2_Address", "Network Manager",
     "Manager Class", 0, "Ethernet Config", "Allowed IP 2 Address", 0x0, 124, 0, 0x2, 0, 0, 4294967296.0f, 0},
    {"config", 0x20401007, 0x20401407, "m32_FC_IN_1_Config_TransducerRangeLow", "Flow Computer", "Input Block", 1,
     "Config", "Transducer Range Low", 0x100, 2140, 0, 0x20, -200.0f, -250000.0f, 250000.0f, 0},
    {"ref", 0x30101200, 0x30101200, "m32_RM_MC_CurrentTime_Date", "Real Time Manager", "Manager Class", 0,
     "Current Time", "Date", 0x13, 0, 0, 0x80000002, 0, 0, 0, 2},
    {"ref", 0x90801002, 0x90D01002, "m32_LM_AREG_1_Holding_IncrementalChange", "Logic Manager", "lm Accumulation", 1,
     "Holding", "Incremental Change", 0x980, 0, 0, 0x8000000A, 0, 0, 0, 288},
    {"calibr", 0x20401200, 0x20401200, "m32_FC_IN_1_Calibration_Index", "Flow Computer", "Input Block", 1,
     "Calibration", "Index", 0x40, 236, 0, 0x20, 0, 0, 0, 0},
    {"ref", 0x20401200, 0x20401200, "m32_FC_IN_1_Calibration_Index", "Flow Computer", "Input Block", 1,
     "Calibration", "Index", 0x40, 0, 0, 0x20, 0, 0, 0, 0},
    {"collections", 0x60700000, 0x60700000, "m32_AM_MDprefix_P1", "Archive Manager", "Master Data Prefixes", 0, "P 1",
     "0", 0xC00, 80208, 0, 0x80000002, 0, 0, 0, 0},
    {"collections", 0x60A00000, 0x60A00000, "m32_AM_IDlabels_CompanyName", "Archive Manager", "Identification", 0,
     "Company Name", "0", 0x428, 93360, 0, 0x80000002, 0, 0, 0, 0},
};

class TellingRows3005 : public ::testing::TestWithParam<TellingRow> {};

TEST_P(TellingRows3005, RecordAsDocumented) {
  const TellingRow& w = GetParam();
  // One RegisterId may sit in two tables, as 0x20401200 does in ref at offset 0 and in calibr at
  // offset 236, so the lookup stays within the named table.
  const VersionTables t = Tables(Source::BuiltIn);
  const std::map<std::string, const Table<RegisterRecord>*> tables = {
      {"config", &t.config}, {"ref", &t.ref}, {"calibr", &t.calibr}, {"collections", &t.collections}};
  const Table<RegisterRecord>& table = *tables.at(w.table);
  const auto it =
      std::find_if(table.begin(), table.end(), [&](const RegisterRecord& r) { return r.RegisterId == w.id; });
  ASSERT_NE(it, table.end());
  const RegisterRecord& r = *it;
  EXPECT_EQ(Field(r.MatchId), w.match);
  EXPECT_EQ(TQ_TEXT(r, SymbolName), w.symbol);
  EXPECT_EQ(TQ_TEXT(r, TaskName), w.task);
  EXPECT_EQ(TQ_TEXT(r, ClassName), w.cls);
  EXPECT_EQ(Field(r.Instance), w.instance);
  EXPECT_EQ(TQ_TEXT(r, GroupName), w.group);
  EXPECT_EQ(TQ_TEXT(r, Label), w.label);
  EXPECT_EQ(Field(r.TypeCode), w.type);
  EXPECT_EQ(Field(r.ImageOffset), w.offset);
  EXPECT_EQ(Field(r.SlaveRegisters), w.slave);
  EXPECT_EQ(Field(r.AttributeFlags), w.flags);
  EXPECT_FLOAT_EQ(Field(r.DefaultValue), w.def);
  EXPECT_FLOAT_EQ(Field(r.MinimumValue), w.min);
  EXPECT_FLOAT_EQ(Field(r.MaximumValue), w.max);
  EXPECT_EQ(Field(r.AttributeWord), w.word);
}

INSTANTIATE_TEST_SUITE_P(Rows, TellingRows3005, ::testing::ValuesIn(kTellingRows), [](const auto& info) {
  // Test names are the table name and the symbol without its first four characters, e.g.
  // config_MM_MC_CategoryConfig_UnitsSelection.
  return std::string(info.param.table) + "_" + std::string(info.param.symbol).substr(4);
});

TEST(Tables3005, FirstAndLastRecords) {
  const VersionTables t = Tables(Source::BuiltIn);
  EXPECT_EQ(TQ_TEXT(t.config[t.config.count - 1], SymbolName), "m32_LM_SW_16_Config_WatchState");
  EXPECT_EQ(TQ_TEXT(t.ref[t.ref.count - 1], SymbolName), "m32_LM_HF_2_Holding_R64");
  EXPECT_EQ(TQ_TEXT(t.calibr[t.calibr.count - 1], SymbolName), "m32_FC_IN_11_Verification_AsFound16");
  EXPECT_EQ(TQ_TEXT(t.collections[t.collections.count - 1], SymbolName), "m32_AM_IDlabels_LegalDescription");
  // Collection numbering: running numbers, the prefixes stepping by 128.
  EXPECT_EQ(Field(t.collections[0].RegisterId), 0x60600000u);
  EXPECT_EQ(Field(t.collections[1].RegisterId), 0x60600100u);
  EXPECT_EQ(TQ_TEXT(t.collections[1], GroupName), "IN 1");
  const auto p2 = std::find_if(t.collections.begin(), t.collections.end(),
                               [](const RegisterRecord& r) { return TQ_TEXT(r, GroupName) == "P 2"; });
  ASSERT_NE(p2, t.collections.end());
  // P 1 is 0x60700000 in the telling rows, so P 2 lies 0x8000 = 128 * 0x100 above it.
  EXPECT_EQ(Field(p2->RegisterId), 0x60708000u);
  // Category n is item n + 1 of Category Config.
  EXPECT_EQ(TQ_TEXT(t.config[1], Label), "None");
  EXPECT_EQ(TQ_TEXT(t.config[9], Label), "Temperature");
  EXPECT_EQ(TQ_TEXT(t.config[45], Label), "Energy Rate");
}

// Both libraries of one process answer their own tables, and the built-in
// tables are B8x00_FR3005's byte for byte.
template <class R>
void ExpectSameBytes(const Table<R>& a, const Table<R>& b, std::size_t extra) {
  // Counts must match before the compare, so memcmp never reads past the shorter list. An extra of
  // 1 also compares the terminator record behind a register table.
  ASSERT_EQ(a.count, b.count);
  EXPECT_EQ(std::memcmp(a.records, b.records, (a.count + extra) * sizeof(R)), 0);
}

TEST(TablesAcrossLibraries, BuiltInTablesEqualB8x00FR3005ByteForByte) {
  const VersionTables builtIn = Tables(Source::BuiltIn);
  const VersionTables lib = Tables(Source::Library3005);
  // Different addresses show that the built-in tables are not the library's own memory, so the
  // equality below is one of content.
  EXPECT_NE(builtIn.config.records, lib.config.records);
  ExpectSameBytes(builtIn.commands, lib.commands, 0);
  ExpectSameBytes(builtIn.structures, lib.structures, 0);
  ExpectSameBytes(builtIn.overrides, lib.overrides, 0);
  ExpectSameBytes(builtIn.notLegal, lib.notLegal, 0);
  ExpectSameBytes(builtIn.config, lib.config, 1);
  ExpectSameBytes(builtIn.calibr, lib.calibr, 1);
  ExpectSameBytes(builtIn.collections, lib.collections, 1);
  ExpectSameBytes(builtIn.ref, lib.ref, 1);
}

TEST(TablesAcrossLibraries, EachFirmwareLibraryAnswersItsOwnTables) {
  const VersionTables a = Tables(Source::Library3005);
  const VersionTables b = Tables(Source::Library3000);
  EXPECT_NE(a.config.records, b.config.records);
  EXPECT_EQ(a.config.count, 17669);
  EXPECT_EQ(b.config.count, 17580);
  EXPECT_EQ(a.commands.count, 256);
  EXPECT_EQ(b.commands.count, 251);
  using Flags = std::int32_t (*)();
  // Both libraries report the same boot loader flags version code.
  EXPECT_EQ(Libs().fr3005.Get<Flags>("GetB8600FM3005BootLoaderFlagsVersionCode")(),
            Libs().fr3000.Get<Flags>("GetB8600FM3000BootLoaderFlagsVersionCode")());
  // Neither library lets the other's names or its own internals through.
  EXPECT_FALSE(Libs().fr3005.Has("GetB8600FM3000ConfigList"));
  EXPECT_FALSE(Libs().fr3000.Has("GetB8600FM3005ConfigList"));
  // An internal table name is not exported either.
  EXPECT_FALSE(Libs().fr3005.Has("tq_regs_3005_ConfigList"));
}

// ------------------------------------------------------ 3.000 against 3.005

std::map<std::uint32_t, const RegisterRecord*> ByMatch(const Table<RegisterRecord>& t) {
  std::map<std::uint32_t, const RegisterRecord*> out;
  for (const RegisterRecord& r : t) out[Field(r.MatchId)] = &r;
  return out;
}

TEST(Tables3000, CommandsLackFiveOfThe3005Commands) {
  const VersionTables a = Tables(Source::Library3005), b = Tables(Source::Library3000);
  std::vector<std::uint16_t> missing;
  std::size_t j = 0;
  // Walks both lists at once: j moves on in the 3.000 list only when its command has the same code
  // and name. The 3.000 list must therefore be the 3.005 list in order with some entries left out,
  // and j reaching its count shows that no 3.000 command was skipped.
  for (const CommandRecord& c : a.commands) {
    if (j < static_cast<std::size_t>(b.commands.count) && b.commands[j].Code == c.Code &&
        TQ_TEXT(b.commands[j], Name) == TQ_TEXT(c, Name)) {
      ++j;
    } else {
      missing.push_back(Field(c.Code));
    }
  }
  EXPECT_EQ(j, static_cast<std::size_t>(b.commands.count));
  EXPECT_EQ(missing, (std::vector<std::uint16_t>{0x00FC, 0x00FE, 0x0134, 0x0136, 0x0140}));
  // Apart from the commands, these lists are the same in both versions byte for byte.
  ExpectSameBytes(a.structures, b.structures, 0);
  ExpectSameBytes(a.overrides, b.overrides, 0);
  ExpectSameBytes(a.notLegal, b.notLegal, 0);
  ExpectSameBytes(a.calibr, b.calibr, 1);
}

TEST(Tables3000, CollectionsLie172BytesLower) {
  const VersionTables a = Tables(Source::Library3005), b = Tables(Source::Library3000);
  ASSERT_EQ(a.collections.count, b.collections.count);
  for (std::int32_t i = 0; i < a.collections.count; ++i) {
    RegisterRecord x = a.collections[i], y = b.collections[i];
    // 172 is the difference of the system image ends, 79536 - 79364, and also of the collection
    // ends, 93560 - 93388.
    EXPECT_EQ(Field(x.ImageOffset), y.ImageOffset + 172);
    x.ImageOffset = y.ImageOffset = 0;
    EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0);
  }
}

TEST(Tables3000, ConfigurationDifferences) {
  const VersionTables a = Tables(Source::Library3005), b = Tables(Source::Library3000);
  // Pairs records across versions by MatchId. The parameterized MatchId test requires MatchIds to
  // be unique in each version, so no map entry is overwritten.
  const auto old = ByMatch(b.config);
  std::map<std::string, int> only3005;
  int movedGroup = 0, renamedGroup = 0, retyped = 0, limits = 0, samePlace = 0;
  for (const RegisterRecord& r : a.config) {
    const auto it = old.find(Field(r.MatchId));
    if (it == old.end()) {
      // 3.005 records without a 3.000 partner are counted by task and class.
      ++only3005[TQ_TEXT(r, TaskName) + "/" + TQ_TEXT(r, ClassName)];
      continue;
    }
    const RegisterRecord& o = *it->second;
    EXPECT_EQ(TQ_TEXT(r, Label), TQ_TEXT(o, Label));
    // A register whose id changed has moved 0x100 up, out of 3.000's WAN Config group.
    if (r.RegisterId != o.RegisterId) {
      EXPECT_EQ(Field(r.RegisterId), o.RegisterId + 0x100) << TQ_TEXT(r, SymbolName);
      EXPECT_EQ(TQ_TEXT(o, GroupName), "WAN Config");
      ++movedGroup;
    }
    if (TQ_TEXT(r, GroupName) != TQ_TEXT(o, GroupName)) {
      // A renamed group only gains the suffix CL.
      EXPECT_EQ(TQ_TEXT(r, GroupName), TQ_TEXT(o, GroupName) + " CL");
      ++renamedGroup;
    }
    // A changed type is 0x100 in 3.000 and 0x121 in 3.005, always in a Flow Run Block.
    if (r.TypeCode != o.TypeCode) {
      EXPECT_EQ(Field(o.TypeCode), 0x100u);
      EXPECT_EQ(Field(r.TypeCode), 0x121u);
      EXPECT_EQ(TQ_TEXT(r, ClassName), "Flow Run Block");
      ++retyped;
    }
    // Default or minimum may differ, on four records in all, but the maximum never does.
    if (r.DefaultValue != o.DefaultValue || r.MinimumValue != o.MinimumValue) ++limits;
    EXPECT_EQ(Field(r.MaximumValue), Field(o.MaximumValue));
    samePlace += r.ImageOffset == o.ImageOffset;
  }
  const std::map<std::string, int> wanted = {{"Network Manager/Manager Class", 46},
                                             {"Flow Computer/Slave Data", 40},
                                             {"Real Time Manager/Manager Class", 2},
                                             {"Protocol Manager/Wi Fi Manager", 1}};
  EXPECT_EQ(only3005, wanted);
  EXPECT_EQ(movedGroup, 11);
  EXPECT_EQ(renamedGroup, 46);
  EXPECT_EQ(retyped, 6);
  EXPECT_EQ(limits, 4);
  EXPECT_LT(samePlace, 1000);  // the system layout moved
}

TEST(Tables3000, ReferenceDifferences) {
  const VersionTables a = Tables(Source::Library3005), b = Tables(Source::Library3000);
  const auto old = ByMatch(b.ref);
  std::map<std::string, int> only3005;
  int otherId = 0, retyped = 0;
  for (const RegisterRecord& r : a.ref) {
    const auto it = old.find(Field(r.MatchId));
    if (it == old.end()) {
      ++only3005[TQ_TEXT(r, ClassName)];
      continue;
    }
    // Among paired reference records, only Network Manager records change id, 36 in all.
    if (r.RegisterId != it->second->RegisterId) {
      EXPECT_EQ(TQ_TEXT(r, TaskName), "Network Manager");
      ++otherId;
    }
    retyped += r.TypeCode != it->second->TypeCode;
  }
  EXPECT_EQ(only3005, (std::map<std::string, int>{{"Gas Stream Block", 8}, {"Wi Fi Manager", 2}}));
  EXPECT_EQ(otherId, 36);
  EXPECT_EQ(retyped, 115);
}

}  // namespace
}  // namespace tq::test
