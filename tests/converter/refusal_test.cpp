// Sources the converter refuses before it creates anything, and the files
// it will not write over, through the per-firmware libraries' exports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "configuration_reader.h"
#include "conversion_fixture.h"
#include "source_edits.h"

namespace tq::test {
namespace {

// One damaged-source case: the sample it starts from, the edit that damages it, and the error text
// both builds must refuse it with.
struct Refusal {
  const char* name;
  const char* sample;
  Bytes (*damage)(Bytes);
  const char* text;
  int onlyBuild = 0;  // the build whose target layout makes the damage; 0 = both
};

// Lets gtest print a case by its name instead of dumping the struct.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

// Record data starts 10 bytes past groupAt, after the group header, so groupAt + 10 + n is byte n
// of a record's data. Every edit changes bytes that a CRC covers or that the reader checks.
const Refusal kRefusals[] = {
    // A flipped bit in each record, in a layout signature, in a block CRC, in the file CRC.
    {"FlippedInfoBit", k3000, [](Bytes b) { FlipBit(b, Record(b, kInfo).groupAt + 10 + 40, 3); return b; },
     "Source Record CRC Error"},
    {"FlippedSystemBit", k3000, [](Bytes b) { FlipBit(b, Record(b, kSystem).groupAt + 10 + 5000, 6); return b; },
     "Source Record CRC Error"},
    {"FlippedCalibrationSignature", k3000,
     [](Bytes b) { FlipBit(b, Record(b, kCalibration).groupAt + 10 + 36, 0); return b; }, "Source Record CRC Error"},
    {"FlippedArchiveBit", k3000, [](Bytes b) { FlipBit(b, Record(b, kArchive).groupAt + 10 + 300, 1); return b; },
     "Source Record CRC Error"},
    {"FlippedNetworkBit", k3000, [](Bytes b) { FlipBit(b, DataEnd(Record(b, kNetwork)) - 1, 7); return b; },
     "Source Record CRC Error"},
    {"FlippedSystemBlockCrc", k3000,
     [](Bytes b) {
       // A record's first block starts after its 64-byte record header, and its length word sits
       // 12 bytes into the block. The block CRC follows the 16-byte block header and the data, so
       // groupAt + 10 + 64 + 16 + length is the first byte of that CRC.
       const ParsedRecord system = Record(b, kSystem);
       const std::size_t length = WordAt(system.data, 64 + 12);
       FlipBit(b, system.groupAt + 10 + 64 + 16 + length, 2);
       return b;
     },
     "Source Record CRC Error"},
    {"FlippedRecordCrc", k3005, [](Bytes b) { FlipBit(b, DataEnd(Record(b, kSystem)), 4); return b; },
     "Source Record CRC Error"},
    {"FlippedRecordLength", k3000, [](Bytes b) { FlipBit(b, Record(b, kCalibration).groupAt, 5); return b; },
     "Source Record CRC Error"},
    {"FlippedDeviceHeaderBit", k3000, [](Bytes b) { FlipBit(b, 163 + 50, 0); return b; }, "Source File CRC Error"},
    {"FlippedFileCrc", k3000, [](Bytes b) { FlipBit(b, b.size() - 8, 0); return b; }, "Source File CRC Error"},
    {"FlippedModelText", k3000, [](Bytes b) { FlipBit(b, 12, 1); return b; }, "Source File Header Damaged"},
    {"FlippedHeaderCrc", k3005, [](Bytes b) { FlipBit(b, 160, 1); return b; }, "Source File Header Damaged"},
    {"WrongHeaderSize", k3000,
     [](Bytes b) {
       // The header CRC at 159 is recomputed over the first 159 bytes, so the header passes its
       // CRC and only the wrong size byte can cause the refusal.
       b[4] = 164;
       PutWord(b, 159, FormatCrc(b.data(), 159));
       return b;
     },
     "Source File Header Damaged"},
    {"WrongMagic", k3000,
     [](Bytes b) {
       // As above: the magic byte is wrong under a header CRC that still matches.
       b[0] = 'x';
       PutWord(b, 159, FormatCrc(b.data(), 159));
       return b;
     },
     "Source File Header Damaged"},
    {"WrongEndMarker", k3000, [](Bytes b) { PutWord(b, b.size() - 4, 0xFFEEDDCDu); return b; }, "Source File Damaged"},
    {"NoEndMarker", k3000, [](Bytes b) { b.resize(b.size() - 4); return b; }, "Source File Damaged"},
    {"HalfAnEndMarker", k3005, [](Bytes b) { b.resize(b.size() - 2); return b; }, "Source File Damaged"},
    // Bytes behind the end marker: the device header's total no longer spans the file.
    {"FourZeroBytesBehindTheEndMarker", k3000, [](Bytes b) { b.resize(b.size() + 4); return b; },
     "Source File Damaged"},
    {"OneByteBehindTheEndMarker", k3005, [](Bytes b) { b.push_back(0xCC); return b; }, "Source File Damaged"},
    {"TheWholeFileTwice", k3005,
     [](Bytes b) {
       // A copy is taken first, so the insert never reads from the vector it is growing.
       const Bytes once = b;
       b.insert(b.end(), once.begin(), once.end());
       return b;
     },
     "Source File Damaged"},
    {"NoFileCrc", k3000, [](Bytes b) { b.resize(b.size() - 8); return b; }, "Source File CRC Error"},
    {"ShortNetworkCrc", k3000, [](Bytes b) { b.resize(DataEnd(Record(b, kNetwork)) + 1); return b; },
     "Unable to Read Record CRC"},
    // Records in the wrong kind or order, under valid CRCs.
    {"WrongInfoKind", k3000,
     [](Bytes b) { return Resealed(b, [](auto& r) { r[kInfo].subKind = 7; }); }, "Source Record Kind Error"},
    {"WrongCalibrationKind", k3000,
     [](Bytes b) { return Resealed(b, [](auto& r) { r[kCalibration].kind = 0; }); }, "Source Record Kind Error"},
    {"SystemAndCalibrationSwapped", k3005,
     [](Bytes b) { return Resealed(b, [](auto& r) { std::swap(r[kSystem], r[kCalibration]); }); },
     "Source Record Kind Error"},
    {"NetworkBeforeArchive", k3000,
     [](Bytes b) { return Resealed(b, [](auto& r) { std::swap(r[kArchive], r[kNetwork]); }); },
     "Source Records Do Not Match Its Version"},
    {"ArchiveAfterTheLastRecord", k3000,
     [](Bytes b) {
       b = WithVersionText(b, "2.154");
       return Resealed(b, [](auto& r) { std::swap(r[kArchive], r[kNetwork]); });
     },
     "Source File CRC Error"},
    {"WrongNetworkKind", k3000,
     [](Bytes b) { return Resealed(b, [](auto& r) { r[kNetwork].subKind = 11; }); }, "Source Record Kind Error"},
    // Records too short for what they would become, under valid CRCs.
    {"SystemShorterThanItsSignature", k3000,
     [](Bytes b) { return Resealed(b, [](auto& r) { r[kSystem].data.resize(38); }); }, "Source Record Too Short"},
    {"HalfANetworkOfTheTargetLayout", k3005,
     [](Bytes b) { return Resealed(b, [](auto& r) { r[kNetwork].data.resize(64); }); }, "Source Record Too Short"},
    {"HalfACalibration", k3000,
     [](Bytes b) { return Resealed(b, [](auto& r) { r[kCalibration].data.resize(20000); }); },
     "Source Record Too Short"},
    {"InfoOfTheTargetCountCutShort", k3005,
     [](Bytes b) { return Resealed(b, [](auto& r) { r[kInfo].data.resize(300); }); }, "Source Record Too Short",
     3005},
    // An archive record where the version text says there is none, and the other way round.
    {"ArchiveUnderEmptyVersion", k3000, [](Bytes b) { return WithVersionText(b, ""); },
     "Source Records Do Not Match Its Version"},
    {"ArchiveUnderTextVersion", k3000, [](Bytes b) { return WithVersionText(b, "abc"); },
     "Source Records Do Not Match Its Version"},
    {"ArchiveUnderVersion2154", k3000, [](Bytes b) { return WithVersionText(b, "2.154"); },
     "Source Records Do Not Match Its Version"},
    {"MissingArchiveUnderVersion3000", k3000,
     [](Bytes b) { return Resealed(b, [](auto& r) { r.erase(r.begin() + kArchive); }); },
     "Source Records Do Not Match Its Version"},
};

// The Conversion fixture, run once for each entry of kRefusals.
class RefusedSource : public Conversion, public ::testing::WithParamInterface<Refusal> {};

// The damaged file is written once, then both builds convert it. A case with onlyBuild set runs
// only under the build whose target layout makes the damage.
TEST_P(RefusedSource, FailsWithItsTextBeforeAnyTargetExists) {
  const Refusal& r = GetParam();
  const fs::path damaged = folder / "damaged.BDF", out = folder / "out.BRF";
  WriteBytes(damaged, r.damage(ReadBytes(kSamples / r.sample)));
  for (int number : {3005, 3000}) {
    if (r.onlyBuild != 0 && r.onlyBuild != number) continue;
    SCOPED_TRACE(number);
    ExpectRefused(ConvertWith(number, damaged, out), out, r.text, 1);
  }
}

// The case name becomes the test name, so a failure shows as Texts/RefusedSource.<name>.
INSTANTIATE_TEST_SUITE_P(Texts, RefusedSource, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// A file cut anywhere fails with the text of the piece that could not be read.
TEST_F(Conversion, ASourceCutAtEveryRecordBoundaryAndInsideEachRecordIsRefused) {
  // The sample is parsed undamaged, so the cuts can be placed at the offsets of its real records.
  const Bytes whole = ReadBytes(kSamples / k3000);
  const auto parsed = ParseConfiguration(whole);
  struct Texts {
    const char* data;
    const char* crc;
  };
  // Indexed by the position of each record in parsed.records: data text for a cut inside the
  // record, CRC text for a cut inside its CRC.
  const Texts texts[] = {{"Wrong Info Record Size", "Unable to Read Record CRC"},
                         {"Wrong System Record Header Size", "Unable to Read Record CRC"},
                         {"Wrong Calibration Record Header Size", "Unabled to Read Record CRC"},
                         {"Wrong Archive Record Header Size", "Unable to Read Record CRC"},
                         {"Wrong Network Record Header Size", "Unable to Read Record CRC"}};
  // The file header takes bytes 0 to 162, so cuts at 0 and 162 fall inside it. Cuts at 163 and 200
  // fall inside the device header that follows.
  std::vector<std::pair<std::size_t, std::string>> cuts = {
      {0, "Wrong BDF Header Size"}, {162, "Wrong BDF Header Size"}, {163, "Wrong Device Record Header Size"},
      {200, "Wrong Device Record Header Size"}};
  // For each record the cuts fall at the start and the last byte of its 10-byte group header, at
  // its first, middle and last data byte, and at the first and last byte of its 4-byte CRC.
  for (std::size_t i = 0; i < parsed.records.size(); ++i) {
    const ParsedRecord& r = parsed.records[i];
    cuts.emplace_back(r.groupAt, "Wrong Group Record Header Size");
    cuts.emplace_back(r.groupAt + 9, "Wrong Group Record Header Size");
    cuts.emplace_back(r.groupAt + 10, texts[i].data);
    cuts.emplace_back(r.groupAt + 10 + r.data.size() / 2, texts[i].data);
    cuts.emplace_back(DataEnd(r) - 1, texts[i].data);
    cuts.emplace_back(DataEnd(r), texts[i].crc);
    cuts.emplace_back(DataEnd(r) + 3, texts[i].crc);
  }
  // The last 8 bytes are the 4-byte file CRC and then the 4-byte end marker. Cuts at size - 8 and
  // size - 5 leave the file CRC missing or partial; a cut at size - 1 leaves the end marker one
  // byte short.
  cuts.emplace_back(whole.size() - 8, "Source File CRC Error");
  cuts.emplace_back(whole.size() - 5, "Source File CRC Error");
  cuts.emplace_back(whole.size() - 1, "Source File Damaged");
  const fs::path cut = folder / "cut.BDF", out = folder / "out.BRF";
  for (const auto& [length, text] : cuts) {
    SCOPED_TRACE(length);
    // Writes only the first length bytes of the sample.
    WriteBytes(cut, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
    ExpectRefused(ConvertWith(3005, cut, out), out, text, 1);
  }
}

// Any one flipped bit anywhere in the file is found, whatever it hits.
TEST_F(Conversion, EveryFlippedBitIsRefused) {
  // The fixed seed picks the same 150 positions on every run. at covers every byte of the file and
  // bit covers bits 0 to 7.
  const Bytes whole = ReadBytes(kSamples / k3000);
  std::mt19937 pick(12);
  std::uniform_int_distribution<std::size_t> at(0, whole.size() - 1);
  std::uniform_int_distribution<int> bit(0, 7);
  const fs::path damaged = folder / "damaged.BDF", out = folder / "out.BRF";
  for (int n = 0; n < 150; ++n) {
    Bytes bytes = whole;
    const std::size_t where = at(pick);
    FlipBit(bytes, where, bit(pick));
    WriteBytes(damaged, bytes);
    SCOPED_TRACE(where);
    // A result of 0 means the conversion was refused. If it was not, the converter's error text is
    // shown.
    EXPECT_EQ(ConvertWith(3005, damaged, out), 0) << ErrorText();
    // A refused conversion must leave no target behind.
    ASSERT_FALSE(fs::exists(out));
  }
}

TEST_F(Conversion, AFifoOrAFolderIsNeitherReadNorReplaced) {
  const fs::path fifo = folder / "pipe.BDF", out = folder / "out.BRF";
  // The source is a fifo with no writer, so reading it would block. It must be refused by its file
  // type.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ExpectRefused(ConvertWith(3005, fifo, out), out, "Source Is Not a Regular File", 1);
  fs::create_directory(folder / "folder.BDF");
  ExpectRefused(ConvertWith(3000, folder / "folder.BDF", out), out, "Source Is Not a Regular File", 2);
  // Nor is anything but a regular file replaced as the target.
  EXPECT_EQ(ConvertWith(3005, kSamples / k3000, fifo), 0);
  ExpectBoundedError("Unable to Create Target File");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(ConvertWith(3005, kSamples / k3000, folder / "folder.BDF"), 0);
  ExpectBoundedError("Unable to Create Target File");
  EXPECT_TRUE(fs::is_directory(folder / "folder.BDF"));
  // Only the fifo and folder.BDF remain: no target and no temporary file was left.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

// A hard link, a symbolic link and a path through sub/.. each name the source. The source must
// survive each of these conversions byte for byte.
TEST_F(Conversion, ATargetThatIsTheSourceUnderAnotherNameIsRefused) {
  const fs::path source = folder / "source.BDF";
  fs::copy_file(kSamples / k3000, source);
  fs::create_directory(folder / "sub");
  fs::create_hard_link(source, folder / "hard.BDF");
  fs::create_symlink(source, folder / "link.BDF");
  const Bytes before = ReadBytes(source);
  for (const fs::path& target : {folder / "hard.BDF", folder / "link.BDF", folder / "sub" / ".." / "source.BDF"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(ConvertWith(3005, source, target), 0);
    ExpectBoundedError("Source and Target Are the Same File");
    EXPECT_EQ(ReadBytes(source), before);
  }
  EXPECT_TRUE(fs::is_symlink(folder / "link.BDF"));
  // The folder holds source.BDF, sub, hard.BDF and link.BDF.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 4) << "no temporary file left";
}

TEST_F(Conversion, AnUnwritableTargetFolderCreatesNothing) {
  // /proc refuses new files even to root; a folder without write permission
  // refuses them to anyone else.
  ExpectRefused(ConvertWith(3005, kSamples / k3000, "/proc/self/out.BRF"), "/proc/self/out.BRF",
                "Unable to Create Target File", 0);
  // Root ignores the missing write permission, so the locked-folder half cannot refuse when
  // running as root and is skipped.
  if (geteuid() == 0) return;
  const fs::path locked = folder / "locked";
  fs::create_directory(locked);
  // Read and search without write: the folder can be looked into, but no entry can be created in
  // it.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(ConvertWith(3005, kSamples / k3000, locked / "out.BRF"), 0);
  ExpectBoundedError("Unable to Create Target File");
  // Full permissions are restored, then the locked folder must still be empty.
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(locked));
}

TEST_F(Conversion, ATargetNameOfTheLongestLengthIsWritten) {
  // 250 characters plus ".BRF" make a 254-byte name, one below the common 255-byte limit on a
  // name.
  const fs::path out = folder / (std::string(250, 'n') + ".BRF");
  ASSERT_EQ(ConvertWith(3005, kSamples / k3000, out), 1) << ErrorText();
  EXPECT_EQ(ParseConfiguration(ReadBytes(out)).versionText, "3.005");
  // The converted file is the only entry; nothing else was left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// Returns the permission bits together with the setuid, setgid and sticky bits, or 0 if stat
// fails. stat follows links.
mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// An existing target is rewritten in place with its 0640 kept. A new file is created under umask
// 027, so 0666 with 027 taken out gives the expected 0640.
TEST_F(Conversion, AnExistingTargetKeepsItsModeAndANewOneFollowsTheCreationMask) {
  const fs::path kept = folder / "kept.BRF", fresh = folder / "fresh.BRF";
  WriteBytes(kept, {1, 2, 3});
  ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
  ASSERT_EQ(ConvertWith(3005, kSamples / k3000, kept), 1) << ErrorText();
  EXPECT_EQ(ModeOf(kept), 0640u);
  const mode_t mask = umask(027);
  const std::int32_t result = ConvertWith(3005, kSamples / k3000, fresh);
  // umask returns the mask that was in force. Putting the old mask back reads what the conversion
  // left, and 027 means it did not change the mask.
  const mode_t during = umask(mask);
  ASSERT_EQ(result, 1) << ErrorText();
  EXPECT_EQ(during, 027u) << "the process's creation mask is left as it was";
  EXPECT_EQ(ModeOf(fresh), 0640u);
}

// A 0444 target is refused. Its bytes and mode stay, and no temporary file is left beside it.
TEST_F(Conversion, AReadOnlyTargetIsNotReplaced) {
  const fs::path target = folder / "readonly.BRF";
  WriteBytes(target, {1, 2, 3});
  ASSERT_EQ(chmod(target.c_str(), 0444), 0);
  EXPECT_EQ(ConvertWith(3005, kSamples / k3000, target), 0);
  ExpectBoundedError("Unable to Create Target File");
  EXPECT_EQ(ReadBytes(target), (Bytes{1, 2, 3}));
  EXPECT_EQ(ModeOf(target), 0444u);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(Conversion, ALinkAsTargetStaysALinkToTheConvertedFile) {
  const fs::path file = folder / "real.BRF", link = folder / "link.BRF";
  WriteBytes(file, {1, 2, 3});
  // The link holds the bare file name, so it resolves relative to the folder. The conversion must
  // write through the link and leave the link in place.
  fs::create_symlink(file.filename(), link);
  ASSERT_EQ(ConvertWith(3005, kSamples / k3000, link), 1) << ErrorText();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ParseConfiguration(ReadBytes(file)).versionText, "3.005");
  // A link that leads nowhere is not replaced by a file.
  const fs::path dangling = folder / "dangling.BRF";
  // The link leads into a folder that does not exist.
  fs::create_symlink(folder / "nowhere" / "x.BRF", dangling);
  EXPECT_EQ(ConvertWith(3005, kSamples / k3000, dangling), 0);
  ExpectBoundedError("Unable to Create Target File");
  EXPECT_TRUE(fs::is_symlink(dangling));
  // real.BRF, link.BRF and dangling.BRF: nothing was created in place of the dangling link.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
}

// What the conversion makes of a file, with the time stamps of its headers
// and blocks and the CRCs over them taken out. (A block's CRC must go too:
// a CRC run over data followed by its own CRC no longer depends on the data.)
Bytes WithoutTimeStamps(Bytes bytes) {
  // Bytes 49 to 56 hold the file header's time stamp. Bytes 159 to 162 hold the header CRC.
  std::memset(bytes.data() + 49, 0, 8);
  std::memset(bytes.data() + 159, 0, 4);
  const auto parsed = ParseConfiguration(bytes);
  for (const ParsedRecord& r : parsed.records) {
    const std::size_t data = r.groupAt + 10;
    // Records of kind 0 and sub-kind 8 keep their data. For them only the record CRC below is
    // cleared.
    if (r.kind != 0 || r.subKind != 8) {
      // The record header's time stamp is at data offset 8; its CRC is at offset 60, the last word
      // of the 64-byte header.
      std::memset(bytes.data() + data + 8, 0, 8);
      std::memset(bytes.data() + data + 60, 0, 4);
      // Blocks follow the record header back to back, as many as its block word counts.
      std::size_t at = 64;
      // The block count is the low 16 bits of the word at data offset 20. The loop stops early
      // when a block header or its data would pass the record's end. Example: a block at 64 with
      // length 100 has its stamp at 68 to 75 and its CRC at 180, and the next block starts at 184.
      for (std::uint32_t n = WordAt(r.data, 20) & 0xFFFFu; n > 0 && at + 16 <= r.data.size(); --n) {
        const std::size_t length = WordAt(r.data, at + 12);
        if (at + 20 + length > r.data.size()) break;
        std::memset(bytes.data() + data + at + 4, 0, 8);
        PutWord(bytes, data + at + 16 + length, 0);
        at += 20 + length;
      }
    }
    // Clears the record CRC that follows the record data.
    PutWord(bytes, DataEnd(r), 0);
  }
  // Clears the file CRC, the 4 bytes before the end marker.
  PutWord(bytes, bytes.size() - 8, 0);
  return bytes;
}

TEST_F(Conversion, AVersionTextWithALeadingBlankReadsLikeTheNumber) {
  const fs::path blank = folder / "blank.BDF", plain = folder / "plain.BRF", padded = folder / "padded.BRF";
  // The same sample, except that its version text has a blank in front.
  WriteBytes(blank, WithVersionText(ReadBytes(kSamples / k3000), " 3.000"));
  // Blocks the converter writes carry the clock's second: compare two
  // conversions made within one second.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::time_t started = std::time(nullptr);
    ASSERT_EQ(ConvertWith(3005, kSamples / k3000, plain), 1) << ErrorText();
    ASSERT_EQ(ConvertWith(3005, blank, padded), 1) << ErrorText();
    if (std::time(nullptr) != started) continue;
    // With time stamps and CRCs taken out, the blank-led source must give the same bytes as the
    // plain one.
    EXPECT_TRUE(WithoutTimeStamps(ReadBytes(padded)) == WithoutTimeStamps(ReadBytes(plain)));
    return;
  }
  ADD_FAILURE() << "no two conversions within one second";
}

// CRC-32 of each conversion's output without its time stamps, taken from
// the converter as it was before it looked inside the records it reads, for
// the samples and further seeds of the sample generator.
TEST_F(Conversion, UndamagedSourcesConvertToTheSameBytesAsBefore) {
  struct Direction {
    const char* sample;
    int number;
    std::uint32_t digest;
  };
  // Each sample is converted by both builds. The digest is the FormatCrc of the output with
  // WithoutTimeStamps applied.
  const Direction directions[] = {{k3000, 3005, 4024658357u},
                                  {k3000, 3000, 1615835628u},
                                  {k3005, 3005, 2799197169u},
                                  {k3005, 3000, 3339215010u},
                                  {"seed31_3000.BRF", 3005, 1950307373u},
                                  {"seed31_3000.BRF", 3000, 2876819768u},
                                  {"seed31_3005.BRF", 3005, 1986716097u},
                                  {"seed31_3005.BRF", 3000, 1609910349u},
                                  {"seed32_3000.BRF", 3005, 1102850435u},
                                  {"seed32_3000.BRF", 3000, 3370930583u},
                                  {"seed32_3005.BRF", 3005, 2438300480u},
                                  {"seed32_3005.BRF", 3000, 708166679u},
                                  {"seed33_3000.BRF", 3005, 2403235146u},
                                  {"seed33_3000.BRF", 3000, 2194505938u},
                                  {"seed33_3005.BRF", 3005, 2885576382u},
                                  {"seed33_3005.BRF", 3000, 379335456u}};
  for (const Direction& d : directions) {
    SCOPED_TRACE(std::string(d.sample) + " -> " + std::to_string(d.number));
    const fs::path out = folder / "out.BRF";
    ASSERT_EQ(ConvertWith(d.number, kSamples / d.sample, out), 1) << ErrorText();
    const Bytes bytes = WithoutTimeStamps(ReadBytes(out));
    // On a mismatch, the digest actually computed is printed in hex.
    EXPECT_EQ(FormatCrc(bytes.data(), bytes.size()), d.digest) << std::hex << FormatCrc(bytes.data(), bytes.size());
  }
}

}  // namespace
}  // namespace tq::test
