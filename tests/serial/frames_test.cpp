// CRC-16 and the bytes of frames and header blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "roads/serial/crc16.h"
#include "roads/serial/frames.h"

using namespace tq::serial;

// Each case runs through both the table-driven CalcCrc16 and Crc16Bitwise, starting from 0. The
// two must agree, and the bitwise result must equal the listed value. The empty string and a
// single NUL byte both give 0, because a zero start value stays zero on zero input.
TEST(Crc16, KnownVectors) {
  const std::pair<std::string, uint16_t> cases[] = {
      {"", 0x0000}, {"123456789", 0x31C3}, {"A", 0x58E5}, {std::string(1, '\0'), 0x0000},
      {std::string(128, '\xFF'), 0xEDA9}, {"The quick brown fox jumps over the lazy dog", 0xF0C8}};
  Crc16 crc;
  for (const auto& [text, expected] : cases) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const uint16_t bitwise = Crc16Bitwise(0, p, text.size());
    EXPECT_EQ(crc.CalcCrc16(0, p, text.size()), bitwise) << text;
    EXPECT_EQ(bitwise, expected) << text;
  }
}

TEST(Crc16, TableEntriesAreTheBitwiseCrcOfEachByte) {
  Crc16 crc;
  EXPECT_EQ(crc.Table()[0], 0x0000);
  EXPECT_EQ(crc.Table()[1], 0x1021);
  EXPECT_EQ(crc.Table()[255], 0x1EF0);
  // Checking all 256 single bytes from a zero start ties every table entry to the bitwise routine,
  // not just the three entries spot-checked above.
  for (unsigned b = 0; b < 256; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    EXPECT_EQ(crc.CalcCrc16(0, &byte, 1), Crc16Bitwise(0, &byte, 1)) << b;
  }
}

TEST(Frames, LayoutOfLongAndShortFrames) {
  Crc16 crc;
  std::vector<uint8_t> data(1024);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  // The layout is head, n, 255 - n, the data, then the CRC. For 1024 bytes that is 3 + 1024 + 2 =
  // 1029, and with n = 1 the third byte is 254.
  const auto longFrame = BuildFrame(crc, 1, data.data(), 1024);
  ASSERT_EQ(longFrame.size(), 1029u);
  EXPECT_EQ(longFrame[0], STX);
  EXPECT_EQ(longFrame[1], 1);
  EXPECT_EQ(longFrame[2], 254);
  const uint16_t c = Crc16Bitwise(0, data.data(), 1024);
  // The CRC goes high byte first, at offsets 1027 and 1028.
  EXPECT_EQ(longFrame[1027], c >> 8);
  EXPECT_EQ(longFrame[1028], c & 0xFF);
  // With n = 255 the complement byte is 255 - 255 = 0, and 128 data bytes give 3 + 128 + 2 = 133.
  const auto shortFrame = BuildFrame(crc, 255, data.data(), 128);
  ASSERT_EQ(shortFrame.size(), 133u);
  EXPECT_EQ(shortFrame[0], SOH);
  EXPECT_EQ(shortFrame[1], 255);
  EXPECT_EQ(shortFrame[2], 0);
}

TEST(Frames, BlockNumbersWrapToOneNeverZero) {
  EXPECT_EQ(NextBlockNumber(1), 2);
  EXPECT_EQ(NextBlockNumber(254), 255);
  // After 255 the number wraps to 1, so 0 is never produced.
  EXPECT_EQ(NextBlockNumber(255), 1);
}

TEST(HeaderBlock, NameNulAndFileInformation) {
  const DosTime t{9, 5, 6, 16, 12, 2026};
  // The length 3087 comes out as 192, which is 3087 / 16 rounded down. The time fields appear in
  // the order the DosTime was built.
  const auto h = FormatHeaderBlock("/fw/IMAGE.B80", 3072 + 15, t);
  ASSERT_TRUE(h);
  // The name ends in a NUL, and the file information follows it directly.
  const char expected[] = "/fw/IMAGE.B80\0" "192 09:05:06 16-12-2026 0 0";
  EXPECT_EQ(std::memcmp(h->data(), expected, sizeof expected), 0);
  // Every byte after the text, up to the end of the block, must be zero.
  for (std::size_t i = sizeof expected; i < h->size(); ++i) ASSERT_EQ((*h)[i], 0) << i;
  // sizeof counts the literal's final NUL, so one is taken off to give the text length.
  EXPECT_EQ(HeaderTextLength(*h), sizeof expected - 1);
}

TEST(HeaderBlock, APathThatCannotFitIsRefused) {
  const DosTime t{};
  // A path of 1000 characters is refused while one of 990 is accepted. A path with a NUL inside is
  // also refused.
  EXPECT_FALSE(FormatHeaderBlock(std::string(1000, 'a'), 1 << 20, t));
  EXPECT_TRUE(FormatHeaderBlock(std::string(990, 'a'), 1 << 20, t));
  EXPECT_FALSE(FormatHeaderBlock(std::string("a\0b", 3), 16, t));
}

TEST(HeaderBlock, DosTimeKeepsEvenSecondsAndItsYearRange) {
  // The odd input of 3 seconds checks that the second is stored as an even value.
  const DosTime t = ToDosTime(0 + 3);  // 1970 is before the DOS epoch
  EXPECT_EQ(t.year, 1980u);
  EXPECT_EQ(t.second % 2, 0u);
}
