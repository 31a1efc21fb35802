// The configuration file's CRC, time words and headers as this build writes them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "build_values.h"
#include "configuration_file.h"
#include "configuration_reader.h"
#include "crc32.h"
#include "time_stamp.h"

namespace tq::fw {
namespace {

// Values that differ between the two builds, chosen by TQ_TABLE_NUMBER. The sizes add up as file =
// 163-byte file header + deviceTotal + 4, e.g. 163 + 179268 + 4 = 179435 for 3005 and 163 + 178864
// + 4 = 179031 for 3000.
struct Expected {
  const char* versionText;
  std::uint32_t fileSize, deviceTotal, infoSize, systemSize, networkSize, systemSignature, networkSignature,
      networkBlockWord;
  float version;
};
#if TQ_TABLE_NUMBER == 3005
constexpr Expected kExpected{"3.005", 179435, 179268, 516, 124640, 1420, 0x850CFED3u, 0x1A72B204u, 6, 3.005f};
#else
constexpr Expected kExpected{"3.000", 179031, 178864, 508, 124468, 1196, 0x2D84E9F4u, 0xBB2009E7u, 4, 3.0f};
#endif

// Stored CRCs are the bitwise complement of the standard CRC-32. The standard check value of
// "123456789" is 0xCBF43926, and an empty input gives the complement of 0.
TEST(Crc32, StoredValuesAreTheComplementOfTheUsualCrc) {
  struct Case {
    std::string bytes;
    std::uint32_t stored;
  };
  const Case cases[] = {{"", 0xFFFFFFFFu}, {"abc", 0xCADBBE3Du}, {"123456789", ~0xCBF43926u}};
  for (const Case& c : cases) {
    EXPECT_EQ(UpdateCrc32(c.bytes.data(), c.bytes.size(), kCrcStart), c.stored) << c.bytes;
    // The test helper must agree with the product's function on every case, so other tests can use
    // it as the reference.
    EXPECT_EQ(UpdateCrc32(c.bytes.data(), c.bytes.size(), kCrcStart),
              tq::test::FormatCrc(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()));
  }
}

// Feeding the value after the first cut bytes back as the start for the rest must give the
// whole-text value. This must hold for every cut, including 0 and the full length, so no finishing
// step is applied between calls.
TEST(Crc32, ARunningValueContinuesOverPieces) {
  const std::string text = "the quick brown fox";
  const std::uint32_t whole = UpdateCrc32(text.data(), text.size(), kCrcStart);
  for (std::size_t cut = 0; cut <= text.size(); ++cut)
    EXPECT_EQ(UpdateCrc32(text.data() + cut, text.size() - cut, UpdateCrc32(text.data(), cut, kCrcStart)), whole);
}

TEST(TimeWords, PackDateAndTimeFields) {
  // The year sits in the high 16 bits (2018 = 0x07E2), followed by a month byte and a day byte.
  EXPECT_EQ(DateWord(2018, 4, 9), 0x07E20409u);
  // Hour, minute and second fill the top three bytes (14 = 0x0E, 30 = 0x1E). The low byte stays
  // zero, even at 23:59:59.
  EXPECT_EQ(TimeWord(14, 5, 30), 0x0E051E00u);
  EXPECT_EQ(TimeWord(23, 59, 59) & 0xFFu, 0u);
  // This reads the current clock, so only loose bounds are checked.
  const TimeStamp now = PackTimeStamp();
  EXPECT_GE(now.dateWord >> 16, 2024u);
  EXPECT_LE((now.timeWord >> 24), 23u);
}

TEST(FileHeader, BuiltWithTheBuildsVersionAndTheSourcesModelAndWords) {
  FileHeader source{};
  std::memcpy(source.modelText, "B8600-G1 model", 14);
  // The source fields hold recognisable values so the copy can be traced byte by byte. The source
  // version "2.100" must not survive into the built header.
  for (int i = 0; i < 50; ++i) source.headerWords[i] = static_cast<std::uint16_t>(0x100 + i);
  std::memcpy(source.versionText, "2.100", 5);
  FileHeader header{};
  BuildFileHeader(header);
  CopySourceHeaderFields(header, source);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&header);
  // Expected layout: magic at 0, bytes 6..8, model text at 9 for 20 bytes, the build's own version
  // text at 29, the source's 100 bytes of words at 57, and a CRC over bytes 0..158 stored at 159.
  EXPECT_EQ(std::memcmp(bytes, "bdf\0", 4), 0);
  EXPECT_EQ(std::uint16_t{header.headerSize}, 163);
  EXPECT_EQ(bytes[6], 2);
  EXPECT_EQ(bytes[7], 3);
  EXPECT_EQ(bytes[8], 1);
  // 20 bytes are compared though only 14 were set; the rest of the value-initialised source is
  // zero.
  EXPECT_EQ(std::memcmp(bytes + 9, source.modelText, 20), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 29), kExpected.versionText);
  EXPECT_EQ(std::memcmp(bytes + 57, source.headerWords, 100), 0);
  EXPECT_EQ(std::uint16_t{header.formatWord}, 1);
  EXPECT_EQ(std::uint32_t{header.headerCrc}, tq::test::FormatCrc(bytes, 159));
}

TEST(DeviceHeader, CountsEveryRecordTheBuildWrites) {
  DeviceHeader header{};
  BuildDeviceHeader(header);
  // The total counts the 126-byte device header, each record at data size + 14, and 4 more bytes.
  // For 3005: 126 + 530 + 124654 + 49270 + 3250 + 1434 + 4 = 179268.
  EXPECT_EQ(std::uint32_t{header.totalSize}, kExpected.deviceTotal);
  EXPECT_EQ(std::uint32_t{header.recordMask}, 0x2021u);
  EXPECT_EQ(std::uint16_t{header.recordCount}, 5);
  EXPECT_EQ(FileSize(), kExpected.fileSize);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&header);
  // Bytes 4..19 and 24..123 must be zero; only the words outside these ranges carry values.
  for (std::size_t i = 4; i < 20; ++i) EXPECT_EQ(bytes[i], 0) << i;
  for (std::size_t i = 24; i < 124; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST(GroupHeader, KindsAndSizesOfTheRecords) {
  struct Case {
    Record record;
    std::uint8_t kind, subKind;
    std::uint32_t size;
  };
  const Case cases[] = {{Record::Info, 0, 8, kExpected.infoSize},
                        {Record::System, 0, 0, kExpected.systemSize},
                        {Record::Calibration, 4, 0, 49256},
                        {Record::Archive, 0, 10, 3236},
                        {Record::Network, 0, 9, kExpected.networkSize}};
  for (const Case& c : cases) {
    const GroupHeader h = GroupHeaderOf(c.record);
    EXPECT_EQ(h.kind, c.kind);
    EXPECT_EQ(h.subKind, c.subKind);
    EXPECT_EQ(std::uint32_t{h.dataSize}, c.size);
    // Each record's length is its data size plus 14 bytes.
    EXPECT_EQ(std::uint32_t{h.recordLength}, c.size + 14);
  }
}

TEST(InfoRecord, RebuiltWithModelTextVersionAndZeros) {
  std::uint8_t info[600];
  // Pre-filled with 0xAB so that any byte the builder skips, or writes past the record, shows up.
  std::memset(info, 0xAB, sizeof info);
  BuildInfoRecord(info);
  const std::vector<std::uint8_t> bytes(info, info + sizeof info);
  // Entries are 8 bytes each after a 12-byte start: (516 - 12) / 8 = 63 in 3005 and (508 - 12) / 8
  // = 62 in 3000.
  const std::uint32_t entries = (kExpected.infoSize - 12) / 8;
  EXPECT_EQ(tq::test::WordAt(bytes, 0), entries);
  EXPECT_EQ(tq::test::WordAt(bytes, 4), 16u);
  EXPECT_EQ(tq::test::WordAt(bytes, 8), 8u);
  // Entries 0 and 1 carry the model text in their value words (bytes 16 and 24), so only entries
  // above 1 are checked for zero.
  EXPECT_EQ(std::memcmp(info + 16, "B860", 4), 0);
  EXPECT_EQ(std::memcmp(info + 24, "0-G1", 4), 0);
  for (std::uint32_t i = 0; i < entries; ++i) {
    EXPECT_EQ(tq::test::WordAt(bytes, 12 + 8 * i), i);
    const std::uint32_t value = tq::test::WordAt(bytes, 16 + 8 * i);
    if (i == 10) {
      // Entry 10 holds the bit pattern of the float version, not its text.
      EXPECT_EQ(value, std::bit_cast<std::uint32_t>(kExpected.version));
    } else if (i > 1) {
      EXPECT_EQ(value, 0u) << i;
    }
  }
  // The 600-byte buffer is larger than either info size, so the first byte after the record lies
  // inside it.
  EXPECT_EQ(info[kExpected.infoSize], 0xAB) << "nothing written behind the record";
}

TEST(RecordHeader, StampedTemplatesOfTheFourRecords) {
  struct Case {
    Record record;
    std::uint32_t tag, blockWord, b, c, signature, d, e, size;
  };
  const Case cases[] = {
      {Record::System, 0xFFFA5000u, 0x07150220u, 0x00050000u, 0x00050000u, kExpected.systemSignature, 14024,
       0x0057011Du, kExpected.systemSize},
      {Record::Calibration, 0xFFFB5000u, 0, 0x0005000Du, 0x0005000Bu, 0x83EF1403u, 232, 0, 49256},
      {Record::Network, 0xFFFC5000u, kExpected.networkBlockWord, 0x00050000u, 0x00050000u, kExpected.networkSignature,
       0, 0, kExpected.networkSize},
      {Record::Archive, 0xFFFE5000u, 5, 0x00050000u, 0x00050000u, 0x03CFB469u, 0, 0x00180000u, 3236},
  };
  for (const Case& c : cases) {
    const RecordHeader h = StampRecordHeader(c.record);
    // The header is 15 words, and the CRC over these 60 bytes follows them. Date and time are
    // taken from the stamped header itself because they depend on the clock.
    const std::uint32_t expected[15] = {c.tag, TQ_TABLE_NUMBER, h.dateWord, h.timeWord, 1, c.blockWord, c.b, c.c,
                                        0, c.signature, c.d, c.e, 0, 0, c.size};
    EXPECT_EQ(std::memcmp(&h, expected, sizeof expected), 0) << std::hex << c.tag;
    EXPECT_EQ(h.headerCrc, tq::test::FormatCrc(reinterpret_cast<const std::uint8_t*>(&h), 60));
    EXPECT_GE(h.dateWord >> 16, 2024u);
  }
}

TEST(VersionText, ReadAsADecimalNumber) {
  struct Case {
    const char* text;
    float version;
  };
  // Null, empty and non-numeric texts all read as 0.
  const Case cases[] = {{"3.005", 3.005f}, {"3.0", 3.0f}, {"2.154", 2.154f}, {"abc", 0.0f}, {"", 0.0f}, {nullptr, 0.0f}};
  for (const Case& c : cases) EXPECT_EQ(VersionOfText(c.text, 20), c.version) << (c.text ? c.text : "(null)");
  const char unterminated[5] = {'3', '.', '0', '0', '5'};
  // With width 3 only "3.0" is read, so a text without a terminator is not read past the field.
  EXPECT_EQ(VersionOfText(unterminated, 3), 3.0f) << "read only up to the field width";
}

TEST(VersionText, OneReadingGivesTheTextForTheTablesAndTheNumber) {
  struct Case {
    const char* text;
    const char* read;
    float version;
  };
  // Leading blanks and tabs are skipped. Reading stops at the first character that does not
  // continue the number ("1e3" gives "1", so no exponent). A leading sign or a lone dot gives an
  // empty text and 0.
  const Case cases[] = {{"3.000", "3.000", 3.0f}, {" 3.000", "3.000", 3.0f}, {"\t2.154", "2.154", 2.154f},
                        {"3.0", "3.0", 3.0f},       {"3.005 beta", "3.005", 3.005f}, {"1e3", "1", 1.0f},
                        {"abc", "", 0.0f},          {"", "", 0.0f},              {"+3.000", "", 0.0f},
                        {".", "", 0.0f}};
  for (const Case& c : cases) {
    const VersionReading reading = ReadVersionText(c.text, 20);
    EXPECT_EQ(reading.text, c.read) << '"' << c.text << '"';
    EXPECT_EQ(reading.value, c.version) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace tq::fw
