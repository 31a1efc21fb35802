// Sources sealed whole, every CRC outside and inside their records
// recomputed, whose contents disagree with themselves: records against the
// layouts their signatures name, the records against each other and
// against the version text, the device header against the file. Each is
// refused by both builds before anything is created.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "configuration_reader.h"
#include "conversion_fixture.h"
#include "source_edits.h"

namespace tq::test {
namespace {

// System signatures of each build and the 3000 network signature. The format tests expect the same
// values as the builds' signatures.
constexpr std::uint32_t kSystem3005 = 0x850CFED3u, kSystem3000 = 0x2D84E9F4u;
constexpr std::uint32_t kNetwork3000 = 0xBB2009E7u;

// Image offsets in a record's data.
constexpr std::size_t kTableNumberAt = 4, kBlockWordAt = 20, kSignatureAt = 36, kImageSizeAt = 56;
// Blocks start right after the 64-byte record header. The header offsets above are words 1, 5, 9
// and 14 of the 15-word record header stamped in the format tests.
constexpr std::size_t kFirstBlock = 64;

// The first block's data follows its 16-byte header. WordAt(d, 76) in the table reads that block's
// length at header offset 12, so FirstBlockData() + length lands on its CRC.
std::size_t FirstBlockData() { return kFirstBlock + 16; }

// Whether every CRC outside the records' data matches: the header's, each
// record's (walked by group headers up to the file CRC, whatever the device
// header counts) and the file's; and the end marker is there.
bool SealedOutside(const Bytes& b) {
  // The header CRC covers bytes 0..158 and is stored at 159; the last four bytes must be the end
  // marker.
  if (FormatCrc(b.data(), 159) != WordAt(b, 159) || WordAt(b, b.size() - 4) != 0xFFEEDDCCu) return false;
  const std::size_t fileCrcAt = b.size() - 8;
  // The file CRC covers everything from the end of the 163-byte file header up to the CRC itself.
  if (FormatCrc(b.data() + 163, fileCrcAt - 163) != WordAt(b, fileCrcAt)) return false;
  // Records start after the 163-byte file header and the 126-byte device header.
  std::size_t at = 163 + 126;
  while (at < fileCrcAt) {
    // Each record is a 10-byte group header with the data size at its offset 6, then the data,
    // then a 4-byte CRC over header and data.
    const std::size_t size = WordAt(b, at + 6);
    // A size that would run past the file CRC ends the walk instead of reading beyond it.
    if (at + 10 + size + 4 > fileCrcAt) return false;
    if (FormatCrc(b.data() + at, 10 + size) != WordAt(b, at + 10 + size)) return false;
    at += 10 + size + 4;
  }
  // The walk must land exactly on the file CRC, so stray bytes between the last record and that
  // CRC also fail.
  return at == fileCrcAt;
}

// One refused source: its test name, the sample file under kSamples, the change applied to the
// sample's bytes, and the message both builds must give.
struct Inconsistency {
  const char* name;
  const char* sample;
  Bytes (*make)(Bytes);
  const char* text;
};

// Lets gtest print a case by its name rather than as a raw dump of the struct.
void PrintTo(const Inconsistency& c, std::ostream* os) { *os << c.name; }

// A change to one record's data, everything else sealed over it.
template <std::size_t index, class Change>
Bytes InRecord(const Bytes& b, Change change) {
  // InRecord goes through Resealed and serves the cases expected to fail with a block CRC error.
  // SealedRecord goes through Sealed and serves the record size, signature and layout cases.
  return Resealed(b, [&](auto& r) { change(r[index].data); });
}
template <std::size_t index, class Change>
Bytes SealedRecord(const Bytes& b, Change change) {
  return Sealed(b, [&](auto& r) { change(r[index].data); });
}

Bytes FlipByte(Bytes data, std::size_t at) {
  // XOR with 0x10 flips one bit, so the byte always differs; the copy taken by value is what gets
  // returned.
  data[at] ^= 0x10;
  return data;
}

// The other sample's network record in place of this one's.
Bytes WithNetworkOf(const Bytes& b, const char* other) {
  // Reads the other sample from disk on each call and takes only its network record.
  const ParsedRecord network = Record(ReadBytes(kSamples / other), kNetwork);
  return Resealed(b, [&](auto& r) { r[kNetwork] = network; });
}

// Device header fields changed under a recomputed file CRC.
Bytes WithDeviceWord(Bytes b, std::size_t at, int change, std::size_t width) {
  std::uint32_t value = 0;
  // Reads width bytes of the device header: 2 for the record count at 124 and 4 for the total size
  // at 0, as the table uses them.
  std::memcpy(&value, b.data() + 163 + at, width);
  // The sum is taken in 64 bits so a change of -1 works. Casting back wraps, e.g. 0 - 1 becomes
  // 0xFFFFFFFF, and the first width bytes are copied back.
  value = static_cast<std::uint32_t>(static_cast<std::int64_t>(value) + change);
  std::memcpy(b.data() + 163 + at, &value, width);
  // Only the file CRC is redone, so the device header disagrees with the records while no CRC
  // fails.
  SealFile(b);
  return b;
}

// A record's group header claiming a length other than its data's, its
// record CRC and the file CRC made to match.
Bytes WithRecordLength(Bytes b, std::size_t index, int change) {
  const ParsedRecord r = Record(b, index);
  // The word at groupAt is changed while the data stays as it was; the entry named
  // NetworkLengthOfItsDataAlone subtracts 14.
  PutWord(b, r.groupAt, static_cast<std::uint32_t>(static_cast<std::int64_t>(WordAt(b, r.groupAt)) + change));
  // The record CRC is recomputed over the group header and the actual data and stored where the
  // data really ends. It therefore matches the bytes even though the length word is wrong.
  PutWord(b, DataEnd(r), FormatCrc(b.data() + r.groupAt, 10 + r.data.size()));
  SealFile(b);
  return b;
}

// Grouped by what disagrees: CRCs inside a record, record sizes, signatures, header and block
// words against the named layout, records of two builds, version texts, the device header, and
// group-header lengths. The cases draw on both samples.
const Inconsistency kInconsistencies[] = {
    // The CRCs inside one blocked record, the record and file CRCs made to match.
    {"SystemHeaderCrc", k3000, [](Bytes b) { return InRecord<kSystem>(b, [](Bytes& d) { d[61] ^= 1; }); },
     "Source Block CRC Error"},
    {"CalibrationHeaderCrc", k3005, [](Bytes b) { return InRecord<kCalibration>(b, [](Bytes& d) { d[60] ^= 4; }); },
     "Source Block CRC Error"},
    {"ArchiveHeaderCrc", k3000, [](Bytes b) { return InRecord<kArchive>(b, [](Bytes& d) { d[62] ^= 2; }); },
     "Source Block CRC Error"},
    {"NetworkHeaderCrc", k3005, [](Bytes b) { return InRecord<kNetwork>(b, [](Bytes& d) { d[63] ^= 8; }); },
     "Source Block CRC Error"},
    {"FirstSystemBlockCrc", k3000,
     [](Bytes b) { return InRecord<kSystem>(b, [&](Bytes& d) { d[FirstBlockData() + WordAt(d, 76)] ^= 1; }); },
     "Source Block CRC Error"},
    {"SystemBlockValue", k3005,
     [](Bytes b) { return InRecord<kSystem>(b, [](Bytes& d) { d = FlipByte(d, FirstBlockData() + 40); }); },
     "Source Block CRC Error"},
    {"LastSystemBlockCrc", k3000, [](Bytes b) { return InRecord<kSystem>(b, [](Bytes& d) { d[79360] ^= 1; }); },
     "Source Block CRC Error"},
    {"LastArchiveBlockCrc", k3005, [](Bytes b) { return InRecord<kArchive>(b, [](Bytes& d) { d[1008] ^= 1; }); },
     "Source Block CRC Error"},
    {"NetworkBlockValue", k3000, [](Bytes b) { return InRecord<kNetwork>(b, [](Bytes& d) { d[1196 - 5] ^= 1; }); },
     "Source Block CRC Error"},
    // A record of each known layout cut short or grown.
    {"System3000CutShort", k3000, [](Bytes b) { return SealedRecord<kSystem>(b, [](Bytes& d) { d.resize(d.size() - 4); }); },
     "Source Record Too Short"},
    {"System3000Grown", k3000, [](Bytes b) { return SealedRecord<kSystem>(b, [](Bytes& d) { d.resize(d.size() + 4); }); },
     "Source Record Layout Error"},
    {"System3005CutShort", k3005, [](Bytes b) { return SealedRecord<kSystem>(b, [](Bytes& d) { d.resize(d.size() - 4); }); },
     "Source Record Too Short"},
    {"System3005Grown", k3005, [](Bytes b) { return SealedRecord<kSystem>(b, [](Bytes& d) { d.resize(d.size() + 4); }); },
     "Source Record Layout Error"},
    {"Network3000CutShort", k3000, [](Bytes b) { return SealedRecord<kNetwork>(b, [](Bytes& d) { d.resize(d.size() - 4); }); },
     "Source Record Too Short"},
    {"Network3000Grown", k3000, [](Bytes b) { return SealedRecord<kNetwork>(b, [](Bytes& d) { d.resize(d.size() + 4); }); },
     "Source Record Layout Error"},
    {"Network3005CutShort", k3005, [](Bytes b) { return SealedRecord<kNetwork>(b, [](Bytes& d) { d.resize(d.size() - 4); }); },
     "Source Record Too Short"},
    {"Network3005Grown", k3005, [](Bytes b) { return SealedRecord<kNetwork>(b, [](Bytes& d) { d.resize(d.size() + 4); }); },
     "Source Record Layout Error"},
    {"CalibrationCutShort", k3000,
     [](Bytes b) { return SealedRecord<kCalibration>(b, [](Bytes& d) { d.resize(d.size() - 4); }); },
     "Source Record Too Short"},
    {"CalibrationGrown", k3005, [](Bytes b) { return SealedRecord<kCalibration>(b, [](Bytes& d) { d.resize(d.size() + 4); }); },
     "Source Record Layout Error"},
    {"ArchiveCutShort", k3005, [](Bytes b) { return SealedRecord<kArchive>(b, [](Bytes& d) { d.resize(d.size() - 4); }); },
     "Source Record Too Short"},
    {"ArchiveGrown", k3000, [](Bytes b) { return SealedRecord<kArchive>(b, [](Bytes& d) { d.resize(d.size() + 4); }); },
     "Source Record Layout Error"},
    {"SystemOfTheOtherBuildCutToItsHeader", k3005,
     [](Bytes b) {
       // Gives the 3005 sample's system record the 3000 signature and cuts it to its 64-byte
       // header. This must be reported as too short rather than as a layout mismatch.
       return SealedRecord<kSystem>(b, [](Bytes& d) {
         PutWord(d, kSignatureAt, kSystem3000);
         d.resize(64);
       });
     },
     "Source Record Too Short"},
    {"NetworkCutToItsHeader", k3000, [](Bytes b) { return SealedRecord<kNetwork>(b, [](Bytes& d) { d.resize(64); }); },
     "Source Record Too Short"},
    {"SystemCutToHalf", k3000, [](Bytes b) { return SealedRecord<kSystem>(b, [](Bytes& d) { d.resize(d.size() / 2); }); },
     "Source Record Too Short"},
    // The other build's signature on a record of the other build's size.
    {"OtherBuildsSignatureAndSize", k3005,
     [](Bytes b) {
       return SealedRecord<kSystem>(b, [](Bytes& d) {
         PutWord(d, kSignatureAt, kSystem3000);
         // 124468 is the 3000 build's system data size. Signature, size word and actual size thus
         // all agree on the other build's layout, while the blocks stay those of 3005.
         PutWord(d, kImageSizeAt, 124468);
         d.resize(124468);
       });
     },
     "Source Record Layout Error"},
    {"OtherBuildsHeadersOnThisBuildsBlocks", k3005,
     [](Bytes b) {
       // The version text is made to agree as well, so only the blocks themselves can give the
       // layout away.
       SetVersionText(b, "3.000");
       return Sealed(b, [](auto& r) {
         Bytes& system = r[kSystem].data;
         // The system record's table number, signature, size word and length all take their 3000
         // values.
         PutWord(system, kTableNumberAt, 3000);
         PutWord(system, kSignatureAt, kSystem3000);
         PutWord(system, kImageSizeAt, 124468);
         system.resize(124468);
         Bytes& network = r[kNetwork].data;
         // The network record likewise takes block word 4, the 3000 signature and 1196 bytes, the
         // 3000 build's values.
         PutWord(network, kTableNumberAt, 3000);
         PutWord(network, kBlockWordAt, 4);
         PutWord(network, kSignatureAt, kNetwork3000);
         PutWord(network, kImageSizeAt, 1196);
         network.resize(1196);
       });
     },
     "Source Record Layout Error"},
    {"ThisBuildsSignatureOnTheOtherBuildsRecord", k3000,
     [](Bytes b) { return SealedRecord<kSystem>(b, [](Bytes& d) { PutWord(d, kSignatureAt, kSystem3005); }); },
     "Source Record Too Short"},
    {"OtherBuildsSignatureOnAWhole3005Record", k3005,
     [](Bytes b) { return SealedRecord<kSystem>(b, [](Bytes& d) { PutWord(d, kSignatureAt, kSystem3000); }); },
     "Source Record Layout Error"},
    {"UnknownSystemSignature", k3000,
     [](Bytes b) { return SealedRecord<kSystem>(b, [](Bytes& d) { PutWord(d, kSignatureAt, 0x12345678u); }); },
     "Source Record Layout Error"},
    {"UnknownNetworkSignature", k3005,
     [](Bytes b) { return SealedRecord<kNetwork>(b, [](Bytes& d) { PutWord(d, kSignatureAt, 0x12345678u); }); },
     "Source Record Layout Error"},
    {"UnknownArchiveSignature", k3000,
     [](Bytes b) { return SealedRecord<kArchive>(b, [](Bytes& d) { PutWord(d, kSignatureAt, 0x12345678u); }); },
     "Source Record Layout Error"},
    // Headers and blocks against the layout their signature names.
    {"SystemHeaderOfTheOtherTableNumber", k3000,
     [](Bytes b) { return SealedRecord<kSystem>(b, [](Bytes& d) { PutWord(d, kTableNumberAt, 3005); }); },
     "Source Record Layout Error"},
    {"SystemHeaderImageSize", k3005,
     [](Bytes b) { return SealedRecord<kSystem>(b, [](Bytes& d) { PutWord(d, kImageSizeAt, 124644); }); },
     "Source Record Layout Error"},
    {"SystemHeaderBlockCount", k3000,
     [](Bytes b) { return SealedRecord<kSystem>(b, [](Bytes& d) { PutWord(d, kBlockWordAt, 0x0715021Fu); }); },
     "Source Record Layout Error"},
    {"NetworkHeaderTag", k3005,
     [](Bytes b) { return SealedRecord<kNetwork>(b, [](Bytes& d) { PutWord(d, 0, 0xFFFD5000u); }); },
     "Source Record Layout Error"},
    {"SystemBlockTag", k3000,
     [](Bytes b) { return SealedRecord<kSystem>(b, [](Bytes& d) { PutWord(d, kFirstBlock, 0xFFFA5002u); }); },
     "Source Record Layout Error"},
    {"ArchiveBlockLength", k3005,
     [](Bytes b) { return SealedRecord<kArchive>(b, [](Bytes& d) { PutWord(d, kFirstBlock + 12, 244); }); },
     "Source Record Layout Error"},
    // Records of two firmware versions in one file.
    {"NetworkOfTheOtherBuild", k3000, [](Bytes b) { return WithNetworkOf(b, k3005); },
     "Source Records Do Not Match Its Version"},
    {"NetworkOfTheOtherBuildUnder3005", k3005, [](Bytes b) { return WithNetworkOf(b, k3000); },
     "Source Records Do Not Match Its Version"},
    // Version texts that ask for tables other than those of the records' layout.
    {"Text3005On3000Records", k3000, [](Bytes b) { return WithVersionText(b, "3.005"); },
     "Source Records Do Not Match Its Version"},
    {"Text3000On3005Records", k3005, [](Bytes b) { return WithVersionText(b, "3.000"); },
     "Source Records Do Not Match Its Version"},
    {"Text300On3000Records", k3000, [](Bytes b) { return WithVersionText(b, "3.00"); },
     "Source Records Do Not Match Its Version"},
    {"Text300On3005Records", k3005, [](Bytes b) { return WithVersionText(b, "3.00"); },
     "Source Records Do Not Match Its Version"},
    {"Text30On3000Records", k3000, [](Bytes b) { return WithVersionText(b, "3.0"); },
     "Source Records Do Not Match Its Version"},
    {"Text30On3005Records", k3005, [](Bytes b) { return WithVersionText(b, "3.0"); },
     "Source Records Do Not Match Its Version"},
    {"TextWithCommaOn3000Records", k3000, [](Bytes b) { return WithVersionText(b, "3,000"); },
     "Source Records Do Not Match Its Version"},
    {"TextWithCommaOn3005Records", k3005, [](Bytes b) { return WithVersionText(b, "3,005"); },
     "Source Records Do Not Match Its Version"},
    {"TextOfAnotherValueOn3000Records", k3000, [](Bytes b) { return WithVersionText(b, "0.3000"); },
     "Source Records Do Not Match Its Version"},
    {"TextOfALargerValueOn3000Records", k3000, [](Bytes b) { return WithVersionText(b, "30.00"); },
     "Source Records Do Not Match Its Version"},
    {"TextOfAnotherValueOn3005Records", k3005, [](Bytes b) { return WithVersionText(b, "300.5"); },
     "Source Records Do Not Match Its Version"},
    {"Text9999On3000Records", k3000, [](Bytes b) { return WithVersionText(b, "9.999"); },
     "Source Records Do Not Match Its Version"},
    {"Text9999On3005Records", k3005, [](Bytes b) { return WithVersionText(b, "9.999"); },
     "Source Records Do Not Match Its Version"},
    {"Version2154On3000Records", "sample_2154.BDF", [](Bytes b) { return b; },
     "Source Records Do Not Match Its Version"},
    {"NoNumberOn3005Records", "sample_unnumbered.BRF", [](Bytes b) { return b; },
     "Source Records Do Not Match Its Version"},
    {"UnterminatedText", k3000, [](Bytes b) { return WithVersionText(b, "3.000000000000000000"); },
     "Source File Header Damaged"},
    {"UnterminatedTextOfLetters", k3005, [](Bytes b) { return WithVersionText(b, "3.005abcdefghijklmno"); },
     "Source File Header Damaged"},
    // The device header against the file.
    {"RecordCountOneLow", k3000, [](Bytes b) { return WithDeviceWord(b, 124, -1, 2); }, "Source File Damaged"},
    {"RecordCountOneHigh", k3005, [](Bytes b) { return WithDeviceWord(b, 124, 1, 2); }, "Source File Damaged"},
    {"TotalSizeOneHigh", k3000, [](Bytes b) { return WithDeviceWord(b, 0, 1, 4); }, "Source File Damaged"},
    {"TotalSizeOneLow", k3005, [](Bytes b) { return WithDeviceWord(b, 0, -1, 4); }, "Source File Damaged"},
    // A record's group header against its data.
    {"InfoLengthPlus1000", k3000, [](Bytes b) { return WithRecordLength(b, kInfo, 1000); },
     "Source Record Length Error"},
    {"SystemLengthPlus1000", k3005, [](Bytes b) { return WithRecordLength(b, kSystem, 1000); },
     "Source Record Length Error"},
    {"CalibrationLengthOneLow", k3000, [](Bytes b) { return WithRecordLength(b, kCalibration, -1); },
     "Source Record Length Error"},
    {"ArchiveLengthOneHigh", k3005, [](Bytes b) { return WithRecordLength(b, kArchive, 1); },
     "Source Record Length Error"},
    {"NetworkLengthPlus1000", k3000, [](Bytes b) { return WithRecordLength(b, kNetwork, 1000); },
     "Source Record Length Error"},
    {"NetworkLengthOfItsDataAlone", k3005,
     [](Bytes b) { return WithRecordLength(b, kNetwork, -14); }, "Source Record Length Error"},
};

// Combines the conversion fixture with one Inconsistency per instance.
class InconsistentSource : public Conversion, public ::testing::WithParamInterface<Inconsistency> {};

TEST_P(InconsistentSource, IsRefusedByBothBuildsBeforeAnyTargetExists) {
  const Inconsistency& c = GetParam();
  const fs::path source = folder / "sealed.BDF", out = folder / "out.BRF";
  // The change is applied to a fresh read of the sample for every case.
  const Bytes bytes = c.make(ReadBytes(kSamples / c.sample));
  // Every outer CRC and the end marker must still hold, so a refusal comes from the contents and
  // not from a plain checksum failure.
  ASSERT_TRUE(SealedOutside(bytes));
  WriteBytes(source, bytes);
  // The same file goes through both table numbers and must be refused with the same text by each,
  // whichever build the sample came from.
  for (int number : {3005, 3000}) {
    SCOPED_TRACE(number);
    ExpectRefused(ConvertWith(number, source, out), out, c.text, 1);
  }
}

// Instances are named after each case's name field. gtest requires these names to be unique and
// made only of letters, digits and underscores, so new entries must follow that rule.
INSTANTIATE_TEST_SUITE_P(Sealed, InconsistentSource, ::testing::ValuesIn(kInconsistencies),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tq::test
