// Conversion end to end through the libraries' exports, loaded with dlopen
// like a client, on sample files written by the sample generator.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "b8x00_registers.h"
#include "configuration_reader.h"
#include "conversion_fixture.h"
#include "tq/dynamic_library.h"

namespace tq::test {
namespace {

namespace fs = std::filesystem;
using tq::regs::RegisterRecord;

// A register list as one library exports it: a pointer to its records and their count.
struct Table {
  const RegisterRecord* records;
  std::int32_t count;
};
// Resolves two exports per list; for 3005 and ConfigList these are GetB8600FM3005ConfigList and
// GetB8600FM3005ConfigListSize. Library::Get throws when either one is missing.
Table TableOf(int number, const std::string& list) {
  const std::string prefix = "GetB8600FM" + std::to_string(number);
  const Library& lib = Firmware(number);
  return Table{lib.Get<const RegisterRecord* (*)()>(prefix + list)(), lib.Get<std::int32_t (*)()>(prefix + list + "Size")()};
}

// Fixed-width name fields need not end in a NUL, so the view stops after n bytes at most.
std::string_view FieldOf(const char* f, std::size_t n) { return std::string_view(f, strnlen(f, n)); }
bool IsNetwork(const RegisterRecord& r) { return FieldOf(r.TaskName, 32) == "Network Manager"; }
bool IsArchive(const RegisterRecord& r) { return FieldOf(r.TaskName, 32) == "Archive Manager"; }
// Registers that the value check skips when asked to: every Wi Fi Manager register of the Protocol
// Manager task, and its Serial Port registers of instance 4 only.
bool KeepsNewProtocolDefault(const RegisterRecord& r) {
  const auto cls = FieldOf(r.ClassName, 40);
  return FieldOf(r.TaskName, 32) == "Protocol Manager" &&
         (cls == "Wi Fi Manager" || (cls == "Serial Port" && r.Instance == 4));
}

// Network registers sit in record 0/9, archive registers in 0/10 and all others in the system
// record 0/0; the record must be present, since Find's result is dereferenced directly.
const std::vector<std::uint8_t>& DataOf(const ParsedConfiguration& c, const RegisterRecord& r) {
  if (IsNetwork(r)) return c.Find(0, 9)->data;
  if (IsArchive(r)) return c.Find(0, 10)->data;
  return c.Find(0, 0)->data;
}


// The sizes and the device total are checked exactly, along with five records, the record mask and
// every CRC as ParseConfiguration reports them.
void ExpectWellFormed(const ParsedConfiguration& c, const char* version, std::size_t size, std::uint32_t total) {
  EXPECT_EQ(c.versionText, version);
  EXPECT_EQ(c.size, size);
  EXPECT_EQ(c.deviceTotal, total);
  EXPECT_EQ(c.recordMask, 0x2021u);
  EXPECT_EQ(c.recordCount, 5);
  EXPECT_TRUE(c.headerCrcMatches);
  EXPECT_TRUE(c.fileCrcMatches);
  EXPECT_TRUE(c.endMarker);
  for (const ParsedRecord& r : c.records) EXPECT_TRUE(r.crcMatches) << int(r.kind) << "/" << int(r.subKind);
}

// Blocks start at 64, behind each record's header. The system record holds 544 blocks and the
// archive record 5 blocks ending at 1012, while the network record's end and block count differ by
// version.
void ExpectBlocksSealed(const ParsedConfiguration& c, std::size_t systemEnd, std::size_t networkEnd,
                        std::size_t networkBlocks) {
  std::size_t blocks = 0;
  EXPECT_TRUE(BlocksSealed(c.Find(0, 0)->data, 64, systemEnd, blocks));
  EXPECT_EQ(blocks, 544u);
  EXPECT_TRUE(BlocksSealed(c.Find(0, 9)->data, 64, networkEnd, blocks));
  EXPECT_EQ(blocks, networkBlocks);
  EXPECT_TRUE(BlocksSealed(c.Find(0, 10)->data, 64, 1012, blocks));
  EXPECT_EQ(blocks, 5u);
}

// Every register of `from` that `to` holds under the same match id carries
// the source's value (references by the id of their target counterpart).
std::size_t ExpectValuesMoved(const ParsedConfiguration& source, int fromNumber, const ParsedConfiguration& target,
                              int toNumber, bool keepsProtocolDefaults) {
  const Table from = TableOf(fromNumber, "ConfigList");
  const Table to = TableOf(toNumber, "ConfigList");
  // byMatch finds a target register by its match id, and byId finds a source register by its
  // register id.
  std::map<std::uint32_t, const RegisterRecord*> byMatch, byId;
  // Keys copied out: the packed records' fields are not aligned for a reference.
  for (std::int32_t i = 0; i < to.count; ++i) byMatch.emplace(+to.records[i].MatchId, &to.records[i]);
  for (std::int32_t i = 0; i < from.count; ++i) byId.emplace(+from.records[i].RegisterId, &from.records[i]);
  std::size_t moved = 0;
  for (std::int32_t i = 0; i < from.count; ++i) {
    const RegisterRecord& r = from.records[i];
    auto t = byMatch.find(+r.MatchId);
    // Source registers with no target counterpart are not checked, nor, when asked, the protocol
    // registers whose defaults the target keeps.
    if (t == byMatch.end() || (keepsProtocolDefaults && KeepsNewProtocolDefault(r))) continue;
    // The source value is the word at the register's image offset within its own record.
    std::uint32_t expected = WordAt(DataOf(source, r), r.ImageOffset);
    // A reference holds a source register id. It is translated through that register's match id
    // into the id of the target register expected in its place.
    if (tq::regs::TypeCode::IsRegisterReference(r.TypeCode)) {
      auto referenced = byId.find(expected);
      if (referenced == byId.end()) {
        ADD_FAILURE() << "sample reference to no register: " << std::hex << expected;
        // Returns at the first failure; the count then falls short of the callers' bound of 17000,
        // which adds a second failure.
        return moved;
      }
      expected = byMatch.at(+referenced->second->MatchId)->RegisterId;
    }
    const std::uint32_t actual = WordAt(DataOf(target, *t->second), t->second->ImageOffset);
    if (actual != expected) {
      ADD_FAILURE() << std::hex << r.RegisterId << " -> " << t->second->RegisterId << ": " << actual << " != " << expected;
      return moved;
    }
    ++moved;
  }
  return moved;
}

TEST_F(Conversion, ThreeThousandArchiveToThreeThousandFiveRestoreFile) {
  const fs::path out = folder / "converted.BRF";
  ASSERT_EQ(ConvertTo("3.005", kSamples / "sample_3000.BDF", out), 1) << ErrorText();
  const auto source = ParseConfiguration(ReadBytes(kSamples / "sample_3000.BDF"));
  const auto target = ParseConfiguration(ReadBytes(out));
  // 3.005 output sizes: 179435 bytes in all, and a device total of 179435 - 163 - 4 = 179268.
  ExpectWellFormed(target, "3.005", 179435, 179268);
  // In 3.005 the network record's blocks run to 1420, six of them.
  ExpectBlocksSealed(target, 79536, 1420, 6);
  // Info rebuilt: 62 entries became 63.
  const auto& info = target.Find(0, 8)->data;
  EXPECT_EQ(WordAt(info, 0), 63u);
  EXPECT_EQ(std::memcmp(info.data() + 16, "B860", 4), 0);
  // Entries are 8 bytes from offset 12. The second word of entry 10 is the target version as a
  // float bit pattern, and that of entry 20 is zero.
  EXPECT_EQ(WordAt(info, 12 + 8 * 10 + 4), std::bit_cast<std::uint32_t>(3.005f));
  EXPECT_EQ(WordAt(info, 12 + 8 * 20 + 4), 0u);
  // Same layouts taken over byte for byte.
  EXPECT_EQ(target.Find(4, 0)->data, source.Find(4, 0)->data);
  EXPECT_EQ(target.Find(0, 10)->data, source.Find(0, 10)->data);
  // Rebuilt records carry the stamped headers.
  EXPECT_EQ(WordAt(target.Find(0, 0)->data, 4), 3005u);
  // Word 36 of a record header is the word the calibration test changes to give another layout;
  // here it holds the values the 3.005 library writes.
  EXPECT_EQ(WordAt(target.Find(0, 0)->data, 36), 0x850CFED3u);
  EXPECT_EQ(WordAt(target.Find(0, 9)->data, 36), 0x1A72B204u);
  // Protocol defaults are kept, so those registers are left out of the comparison.
  EXPECT_GT(ExpectValuesMoved(source, 3000, target, 3005, true), 17000u);
  // Registers only 3.005 has keep their factory defaults.
  const Table config = TableOf(3005, "ConfigList");
  // 0x50101501 lies in a block that only the 3.005 table holds.
  const auto* apHost = std::find_if(config.records, config.records + config.count,
                                    [](const RegisterRecord& r) { return r.RegisterId == 0x50101501u; });
  ASSERT_NE(apHost, config.records + config.count);
  // Twelve bytes are compared: the eleven characters and their terminator.
  EXPECT_EQ(std::memcmp(target.Find(0, 9)->data.data() + apHost->ImageOffset, "Brenvik8600", 12), 0)
      << "WWAN Config AP host name";
  // Collection texts moved to their 3.005 places.
  const Table collection = TableOf(3005, "CollectionList");
  for (std::int32_t i = 0; i < collection.count; ++i) {
    const auto& r = collection.records[i];
    // Entries whose low 12 bits are 3072 have no text to compare.
    if ((r.TypeCode & 0xFFF) - 1024 == 2048) continue;
    char expected[16];
    // Each label text is L followed by the match id in eight upper-case hex digits, so 0x60600100
    // gives L60600100; nine bytes are compared, with no terminator.
    std::snprintf(expected, sizeof expected, "L%08X", r.MatchId);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.Find(0, 0)->data.data() + r.ImageOffset), 9), expected);
  }
}

TEST_F(Conversion, RoundTripThroughThreeThousandFiveKeepsEveryValue) {
  const fs::path there = folder / "there.BRF", back = folder / "back.BRF";
  ASSERT_EQ(ConvertTo("3.005", kSamples / "sample_3000.BDF", there), 1) << ErrorText();
  ASSERT_EQ(ConvertTo("3.000", there, back), 1) << ErrorText();
  const auto source = ParseConfiguration(ReadBytes(kSamples / "sample_3000.BDF"));
  const auto result = ParseConfiguration(ReadBytes(back));
  // Compared with the first source rather than the intermediate file, so a value lost in either
  // direction fails.
  ExpectWellFormed(result, "3.000", 179031, 178864);
  // The 3.000 network record ends at 1196 with four blocks, two fewer than in 3.005.
  ExpectBlocksSealed(result, 79364, 1196, 4);
  // The info record is back to 62 entries.
  EXPECT_EQ(WordAt(result.Find(0, 8)->data, 0), 62u);
  EXPECT_GT(ExpectValuesMoved(source, 3000, result, 3000, true), 17000u);
  EXPECT_EQ(result.Find(4, 0)->data, source.Find(4, 0)->data);
  EXPECT_EQ(result.Find(0, 10)->data, source.Find(0, 10)->data);
}

TEST_F(Conversion, ThreeThousandFiveToThreeThousandMovesEveryValue) {
  const fs::path out = folder / "down.BDF";
  ASSERT_EQ(ConvertTo("3.000", kSamples / "sample_3005.BRF", out), 1) << ErrorText();
  const auto source = ParseConfiguration(ReadBytes(kSamples / "sample_3005.BRF"));
  const auto target = ParseConfiguration(ReadBytes(out));
  ExpectWellFormed(target, "3.000", 179031, 178864);
  // Every matched register is compared, the protocol ones included.
  EXPECT_GT(ExpectValuesMoved(source, 3005, target, 3000, false), 17000u);
}

TEST_F(Conversion, SameVersionIsTakenOverExceptTheFileHeaderStamp) {
  const fs::path out = folder / "same.BRF";
  ASSERT_EQ(ConvertWith(3005, kSamples / "sample_3005.BRF", out), 1) << ErrorText();
  const auto source = ReadBytes(kSamples / "sample_3005.BRF");
  const auto target = ReadBytes(out);
  ASSERT_EQ(target.size(), source.size());
  // From the device header on, the two files are byte for byte the same.
  EXPECT_TRUE(std::equal(source.begin() + 163, source.end(), target.begin() + 163));
  // In the file header, only bytes 49 to 56 and the CRC at 159 are left uncompared.
  EXPECT_TRUE(std::equal(source.begin(), source.begin() + 49, target.begin()));
  EXPECT_TRUE(std::equal(source.begin() + 57, source.begin() + 159, target.begin() + 57));
}

TEST_F(Conversion, TheVersionArgumentIsNotRead) {
  const fs::path out = folder / "own.BRF";
  // The 3.000 passed as the version is ignored, and the library writes its own version.
  ASSERT_EQ(ConvertWith(3005, kSamples / "sample_3000.BDF", out, "3.000"), 1) << ErrorText();
  EXPECT_EQ(ParseConfiguration(ReadBytes(out)).versionText, "3.005");
}

TEST_F(Conversion, ACalibrationOfAnotherLayoutBecomesHeaderAndZeros) {
  const auto bytes = ReadBytes(kSamples / "sample_3000.BDF");
  ParsedConfiguration parsed = ParseConfiguration(bytes);
  for (ParsedRecord& r : parsed.records)
    if (r.kind == 4) {
      // Word 36 of the calibration header is changed and the record is resealed inside, so only
      // its layout differs and every CRC still matches.
      PutWord(r.data, 36, 0x0BADF00Du);
      SealInside(r);
    }
  // The original bytes serve as headers, and AssembleConfiguration recomputes the group and file
  // CRCs.
  WriteBytes(folder / "other_calibration.BDF", AssembleConfiguration(bytes, parsed.records));
  const fs::path out = folder / "out.BRF";
  ASSERT_EQ(ConvertWith(3005, folder / "other_calibration.BDF", out), 1) << ErrorText();
  const auto target = ParseConfiguration(ReadBytes(out));
  const auto& data = target.Find(4, 0)->data;
  // The calibration of another layout is replaced by one of 49256 bytes: a header with its own
  // words 0 and 36 and a matching header CRC, then zeros.
  ASSERT_EQ(data.size(), 49256u);
  EXPECT_EQ(WordAt(data, 0), 0xFFFB5000u);
  EXPECT_EQ(WordAt(data, 36), 0x83EF1403u);
  EXPECT_EQ(WordAt(data, 60), FormatCrc(data.data(), 60));
  EXPECT_TRUE(std::all_of(data.begin() + 64, data.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(target.Find(4, 0)->crcMatches);
}

TEST_F(Conversion, HeaderFieldsTheBuildersWriteAreRecomputed) {
  // A source whose device header's record mask differs from what the
  // builders write, under valid CRCs: the target gets its own. (Its record
  // count and total size must agree with the file.)
  auto bytes = ReadBytes(kSamples / "sample_3000.BDF");
  PutWord(bytes, 163 + 20, 0x7);     // record mask
  ParsedConfiguration parsed = ParseConfiguration(bytes);
  // Assembling keeps the changed mask but reseals everything else, so the mask is the only
  // difference.
  WriteBytes(folder / "odd_headers.BDF", AssembleConfiguration(bytes, parsed.records));
  const fs::path out = folder / "fixed.BRF";
  ASSERT_EQ(ConvertWith(3005, folder / "odd_headers.BDF", out), 1) << ErrorText();
  // ExpectWellFormed expects the mask 0x2021 again.
  ExpectWellFormed(ParseConfiguration(ReadBytes(out)), "3.005", 179435, 179268);
}

// Damage done to a copy of the 3.000 sample, and the text it fails with.
struct Damage {
  const char* name;
  std::size_t (*cutAt)(const ParsedConfiguration&);  // file length kept; 0 = whole file
  int recordWithSize;                                // record whose data size is replaced; -1 = none
  // The value written into that record's data size word at groupAt + 6.
  std::uint32_t dataSize;
  const char* text;
};

// The offset just past a record's data, where its CRC begins.
std::size_t DataEnd(const ParsedRecord& r) { return r.groupAt + 10 + r.data.size(); }

// The sample's records in file order are info, system, calibration, archive and network, indices 0
// to 4. Cuts end inside a group header (+3, +5 or +9 of its 10 bytes), inside the data, or at or
// inside the 4-byte CRC.
const Damage kDamages[] = {
    {"ShortFileHeader", [](const ParsedConfiguration&) -> std::size_t { return 100; }, -1, 0, "Wrong BDF Header Size"},
    {"ShortDeviceHeader", [](const ParsedConfiguration&) -> std::size_t { return 163 + 60; }, -1, 0,
     "Wrong Device Record Header Size"},
    {"ShortInfoGroup", [](const ParsedConfiguration& c) { return c.records[0].groupAt + 5; }, -1, 0,
     "Wrong Group Record Header Size"},
    {"ShortInfoData", [](const ParsedConfiguration& c) { return c.records[0].groupAt + 110; }, -1, 0,
     "Wrong Info Record Size"},
    {"ShortInfoCrc", [](const ParsedConfiguration& c) { return DataEnd(c.records[0]) + 2; }, -1, 0,
     "Unable to Read Record CRC"},
    {"ShortSystemGroup", [](const ParsedConfiguration& c) { return c.records[1].groupAt + 3; }, -1, 0,
     "Wrong Group Record Header Size"},
    {"ShortSystemData", [](const ParsedConfiguration& c) { return c.records[1].groupAt + 1010; }, -1, 0,
     "Wrong System Record Header Size"},
    {"ShortSystemCrc", [](const ParsedConfiguration& c) { return DataEnd(c.records[1]); }, -1, 0,
     "Unable to Read Record CRC"},
    {"ShortCalibrationData", [](const ParsedConfiguration& c) { return c.records[2].groupAt + 20; }, -1, 0,
     "Wrong Calibration Record Header Size"},
    {"ShortCalibrationCrc", [](const ParsedConfiguration& c) { return DataEnd(c.records[2]) + 1; }, -1, 0,
     "Unabled to Read Record CRC"},
    {"ShortArchiveData", [](const ParsedConfiguration& c) { return c.records[3].groupAt + 15; }, -1, 0,
     "Wrong Archive Record Header Size"},
    {"ShortArchiveCrc", [](const ParsedConfiguration& c) { return DataEnd(c.records[3]) + 3; }, -1, 0,
     "Unable to Read Record CRC"},
    {"ShortNetworkGroup", [](const ParsedConfiguration& c) { return c.records[4].groupAt + 9; }, -1, 0,
     "Wrong Group Record Header Size"},
    {"ShortNetworkData", [](const ParsedConfiguration& c) { return c.records[4].groupAt + 110; }, -1, 0,
     "Wrong Network Record Header Size"},
    {"EmptyInfo", nullptr, 0, 0, "Wrong Info Record Size"},
    {"OversizedInfo", nullptr, 0, 601, "Wrong Info Record Size"},
    {"EmptySystem", nullptr, 1, 0, "Wrong System Record Header Size"},
    {"OversizedSystem", nullptr, 1, 0xFFFFFFF0u, "Wrong System Record Header Size"},
    {"HugeCalibration", nullptr, 2, 0xFFFFFFF0u, "Wrong Calibration Record Header Size"},
    {"EmptyArchive", nullptr, 3, 0, "Wrong Archive Record Header Size"},
    {"HugeNetwork", nullptr, 4, 0x7FFFFFFFu, "Wrong Network Record Header Size"},
};

// Names each parameter in test output instead of printing its bytes.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class DamagedSource : public Conversion, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedSource, FailsWithItsTextAndLeavesNoTarget) {
  const Damage& d = GetParam();
  auto bytes = ReadBytes(kSamples / "sample_3000.BDF");
  const auto parsed = ParseConfiguration(bytes);
  // The cut comes first and then the size word is rewritten; parsed keeps the offsets of the
  // undamaged file.
  if (d.cutAt != nullptr) bytes.resize(d.cutAt(parsed));
  if (d.recordWithSize >= 0) PutWord(bytes, parsed.records[static_cast<std::size_t>(d.recordWithSize)].groupAt + 6, d.dataSize);
  const fs::path damaged = folder / "damaged.BDF", out = folder / "out.BRF";
  WriteBytes(damaged, bytes);
  EXPECT_EQ(ConvertWith(3005, damaged, out), 0);
  ExpectBoundedError(d.text);
  EXPECT_FALSE(fs::exists(out));
  // Only the damaged source remains, with neither a target nor a temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "no temporary file left";
}

// Each case is named after its Damage's name.
INSTANTIATE_TEST_SUITE_P(Texts, DamagedSource, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Conversion, AFailureLeavesAnEarlierTargetAsItWas) {
  const fs::path out = folder / "kept.BRF";
  // An earlier target with known content.
  WriteBytes(out, {1, 2, 3});
  EXPECT_EQ(ConvertWith(3005, folder / "missing.BDF", out), 0);
  // A missing source fails with the same text as a file too short for its file header.
  ExpectBoundedError("Wrong BDF Header Size");
  EXPECT_EQ(ReadBytes(out), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(Conversion, ATargetThatCannotBeCreatedHasItsOwnText) {
  // A path inside a folder that does not exist and an empty path both fail with the same text.
  EXPECT_EQ(ConvertWith(3000, kSamples / "sample_3005.BRF", folder / "no" / "such" / "folder.BRF"), 0);
  ExpectBoundedError("Unable to Create Target File");
  EXPECT_EQ(ConvertWith(3000, kSamples / "sample_3005.BRF", ""), 0);
  ExpectBoundedError("Unable to Create Target File");
}

TEST_F(Conversion, NoErrorBufferIsNeverWritten) {
  auto convert = Firmware(3005).Get<tq::regs::ConvertFn>("ConvertToB8600FM3005");
  // With a null error buffer, and then with null source and version as well, the converter still
  // returns 0.
  EXPECT_EQ(convert((folder / "missing.BDF").c_str(), (folder / "out.BRF").c_str(), "3.005", nullptr), 0);
  EXPECT_EQ(convert(nullptr, (folder / "out.BRF").c_str(), nullptr, nullptr), 0);
}

TEST_F(Conversion, AVersionWithoutLibraryFailsInTheRegisterLibrary) {
  EXPECT_EQ(ConvertTo("9.999", kSamples / "sample_3000.BDF", folder / "out.BRF"), 0);
  const std::string text = ErrorText();
  // Any text is accepted, as long as there is one and it stays bounded.
  EXPECT_FALSE(text.empty());
  ExpectBoundedError(text);
  EXPECT_FALSE(fs::exists(folder / "out.BRF"));
}

TEST_F(Conversion, SourceAndTargetNamingOneFileIsRefusedAndTheSourceKept) {
  const fs::path file = folder / "inplace.BDF";
  fs::copy_file(kSamples / "sample_3000.BDF", file);
  // Refused, with the source left byte for byte as it was and still the only file in the folder.
  EXPECT_EQ(ConvertWith(3005, file, file), 0);
  ExpectBoundedError("Source and Target Are the Same File");
  EXPECT_EQ(ReadBytes(file), ReadBytes(kSamples / "sample_3000.BDF"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace tq::test
