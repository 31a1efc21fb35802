// Where the factory defaults of blocks, labels and numbered-label ranges are
// found, and what they hold.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "block_address_map.h"
#include "build_values.h"

namespace tq::fw {
namespace {

#if TQ_TABLE_NUMBER == 3005
// With table number 3005 the block table has two more rows, and the network keys trade sides: 3005
// holds 0x50101500, 0x50101700 and 0x50101800 as block rows but not 0x50101600, and the other
// table holds the reverse.
constexpr std::size_t kBlockRows = 415;
constexpr std::uint32_t kOwnNetworkKeys[] = {0x50101500u, 0x50101700u, 0x50101800u};
constexpr std::uint32_t kOtherNetworkKeys[] = {0x50101600u};
constexpr std::uint32_t kLabelShift = 0;
#else
constexpr std::size_t kBlockRows = 413;
constexpr std::uint32_t kOwnNetworkKeys[] = {0x50101600u};
constexpr std::uint32_t kOtherNetworkKeys[] = {0x50101500u, 0x50101700u, 0x50101800u};
// Label and range device addresses lie 172 bytes lower in the other table, so each expected
// address below is its 3005 value minus this shift; labels[0], for example, is at 81584 or at
// 81412.
constexpr std::uint32_t kLabelShift = 172;
#endif

// Reads a NUL-terminated text of at most maxWords 32-bit words. With no NUL in those 4 * maxWords
// bytes, the text is all of them: up to 16 characters for maxWords 4.
std::string TextAt(const std::uint32_t* words, std::size_t maxWords) {
  return std::string(reinterpret_cast<const char*>(words), strnlen(reinterpret_cast<const char*>(words), 4 * maxWords));
}

TEST(BlockAddressMap, TablesHoldTheirRowsSortedByKey) {
  const BlockAddressMap& map = TheBlockAddressMap();
  ASSERT_EQ(map.blocks.size(), kBlockRows);
  EXPECT_EQ(map.labels.size(), 83u);
  EXPECT_EQ(map.ranges.size(), 6u);
  EXPECT_EQ(map.blocks.front().key, 0x10101100u);
  EXPECT_EQ(map.blocks.back().key, 0x90D10000u);
  // Keys must rise strictly, so a duplicate key fails just as a row out of order does.
  for (std::size_t i = 1; i < map.blocks.size(); ++i) EXPECT_LT(map.blocks[i - 1].key, map.blocks[i].key);
  for (const BlockRow& r : map.blocks) {
    EXPECT_EQ(r.alternateDefaultWords, r.defaultWords);
    // The default, maximum and minimum runs of a row lie at equal distances, in that order.
    EXPECT_EQ(r.maximumWords - r.defaultWords, r.minimumWords - r.maximumWords) << std::hex << r.key;
  }
  // FindBlockRow answers a row index of 0 or more for a block key, and -1 otherwise.
  for (std::uint32_t key : kOwnNetworkKeys) EXPECT_GE(FindBlockRow(key), 0) << std::hex << key;
  for (std::uint32_t key : kOtherNetworkKeys) EXPECT_EQ(FindBlockRow(key), -1) << std::hex << key;
}

TEST(BlockAddressMap, RegisterImageAddressCases) {
  const std::uint32_t* first = RegisterImageAddress(0x10101100u, 0);
  ASSERT_NE(first, nullptr);
  // The low byte of an id selects a word within its block, so 0x...01 is one word past 0x...00.
  EXPECT_EQ(RegisterImageAddress(0x10101101u, 0), first + 1);
  // Two blocks may point at one run of default words, in which case both ids resolve to the same
  // address.
  EXPECT_EQ(RegisterImageAddress(0x20202000u, 0), RegisterImageAddress(0x20214000u, 0)) << "shared defaults";
  const std::uint32_t* p2 = RegisterImageAddress(0x60708000u, 0);
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(TextAt(p2, 4), "P2_");
  // Within a numbered-label range, ids that differ only in the byte above the low one (here 0x80
  // and 0xFF) resolve to the same label default, while the low byte still steps through words.
  EXPECT_EQ(RegisterImageAddress(0x6070FF03u, 0), p2 + 3);
  for (std::uint32_t id : {0x10101100u, 0x20401007u, 0x60600100u, 0x60710000u, 0x90D10000u}) {
    // For these ids the second argument makes no difference: 1 and 7 give the same address as 0.
    EXPECT_EQ(RegisterImageAddress(id, 1), RegisterImageAddress(id, 0)) << std::hex << id;
    EXPECT_EQ(RegisterImageAddress(id, 7), RegisterImageAddress(id, 0)) << std::hex << id;
  }
  // Ids outside every table resolve to nullptr, among them 0x10101000, which lies just below the
  // first block key.
  for (std::uint32_t id : {0x60730000u, 0x10101000u, 0x00000000u, 0x40F01600u, 0xFFFFFF00u, 0x40F11C05u})
    EXPECT_EQ(RegisterImageAddress(id, 0), nullptr) << std::hex << id;
}

TEST(BlockAddressMap, SearchesEndOutsideEveryTable) {
  EXPECT_EQ(FindBlockRow(0xFFFFFF00u), -1);
  EXPECT_EQ(FindBlockRow(0u), -1);
  EXPECT_EQ(FindLabelRow(0xFFFFFF00u), -1);
  EXPECT_EQ(FindLabelRow(0u), -1);
  EXPECT_EQ(FindLabelRange(0xFFFFFF00u), -1);
  EXPECT_EQ(FindLabelRange(0u), -1);
  // The first and the last of the six ranges are found at indices 0 and 5.
  EXPECT_EQ(FindLabelRange(0x60700000u), 0);
  EXPECT_EQ(FindLabelRange(0x6072FF00u), 5);
}

TEST(BlockAddressMap, TellingDefaultsAreExact) {
  const std::uint32_t* low = RegisterImageAddress(0x20401007u, 0);
  // Id 0x20401007 addresses word 7 of block 0x20401000, so that block's limits are read at index
  // 7.
  const int row = FindBlockRow(0x20401000u);
  ASSERT_GE(row, 0);
  const BlockRow& r = TheBlockAddressMap().blocks[row];
  EXPECT_EQ(std::bit_cast<float>(*low), -200.0f);
  EXPECT_EQ(std::bit_cast<float>(r.maximumWords[7]), 250000.0f);
  EXPECT_EQ(std::bit_cast<float>(r.minimumWords[7]), -250000.0f);
  // Words a float32 default cannot hold.
  const std::uint32_t* ethernet = RegisterImageAddress(0x50101100u, 0);
  EXPECT_EQ(ethernet[1], 0xC0A80028u);
  EXPECT_EQ(ethernet[2], 0xC0A800FEu);
  EXPECT_EQ(ethernet[3], 0xFFFFFF00u);
  EXPECT_EQ(ethernet[6], 1u);
  const std::uint32_t* users = RegisterImageAddress(0x50101300u, 0);
  EXPECT_EQ(TextAt(users, 4), "admin");
  // The second four-word text in the users block is seven characters long.
  EXPECT_EQ(TextAt(users + 4, 4).size(), 7u);
  EXPECT_EQ(users[8], 0x80000000u);
  EXPECT_EQ(users[19], 0x01000000u);
  // Word 10 begins with a zero byte, so its text is empty.
  EXPECT_EQ(TextAt(users + 10, 4), "");
  EXPECT_EQ(TextAt(RegisterImageAddress(0x50101401u, 0), 4), "Brenvik8600");
#if TQ_TABLE_NUMBER == 3005
  EXPECT_EQ(TextAt(RegisterImageAddress(0x50101405u, 0), 8), "MyNetwork");
  EXPECT_EQ(TextAt(RegisterImageAddress(0x50101505u, 0), 8), "Brenvik8600");
#else
  EXPECT_EQ(TextAt(RegisterImageAddress(0x50101405u, 0), 8), "Brenvik8600");
#endif
}

TEST(BlockAddressMap, LabelRowsAndWordCounts) {
  struct Case {
    std::uint32_t id;
    std::uint32_t words;
    const char* text;
  };
  const Case cases[] = {{0x60600000u, 4, "B8600"},    {0x60600100u, 3, "Diff Pres"}, {0x60602900u, 4, "DV_1_PID"},
                        {0x60800000u, 1, ""},         {0x60900900u, 1, ""},          {0x60A00000u, 2, "Company"},
                        {0x60A00300u, 3, "Location"}, {0x60A00400u, 2, "Legal"},     {0x10101100u, 0, nullptr}};
  // A word count of 0 marks an id with no label row, and a null text skips the text check.
  for (const Case& c : cases) {
    EXPECT_EQ(LabelWordCount(c.id), c.words) << std::hex << c.id;
    if (c.text != nullptr) {
      EXPECT_EQ(TextAt(RegisterImageAddress(c.id, 0), c.words), c.text) << std::hex << c.id;
    }
  }
  const auto& labels = TheBlockAddressMap().labels;
  // The expected addresses are the 3005 ones, shifted for the other table.
  EXPECT_EQ(labels[0].deviceAddress, 81584u - kLabelShift);
  EXPECT_EQ(labels[42].deviceAddress, 94544u - kLabelShift);
  EXPECT_EQ(labels[68].deviceAddress, 95168u - kLabelShift);
  EXPECT_EQ(labels[78].deviceAddress, 95408u - kLabelShift);
  EXPECT_EQ(TheBlockAddressMap().ranges[0].deviceAddress, 82256u - kLabelShift);
  EXPECT_EQ(TheBlockAddressMap().ranges[5].deviceAddress, 92496u - kLabelShift);
}

TEST(BlockAddressMap, WriteLabelDefaultCopiesOnlyItsWords) {
  // Every byte starts as 0xEE, so any byte the write touches shows.
  std::vector<std::uint8_t> image(124640, 0xEE);
  WriteLabelDefault(image, 95528 - kLabelShift, 0x60A00300u);
  // The label lands 2048 bytes below the device address given: 95528 - 93480.
  const std::size_t at = 93480 - kLabelShift;
  // A three-word label: the eight characters of its text and four zero bytes, twelve bytes in all.
  EXPECT_EQ(std::memcmp(image.data() + at, "Location\0\0\0\0", 12), 0);
  // The 28 bytes after the label's words stay untouched, and so does the byte before them.
  for (std::size_t i = at + 12; i < at + 40; ++i) EXPECT_EQ(image[i], 0xEE) << i;
  EXPECT_EQ(image[at - 1], 0xEE);
  WriteLabelDefault(image, 95528, 0x10101100u);  // no label row: nothing copied
}

}  // namespace
}  // namespace tq::fw
