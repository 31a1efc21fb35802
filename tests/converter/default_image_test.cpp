// The factory-default record images: blocks, headers, CRCs and labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "block_lists.h"
#include "build_values.h"
#include "configuration_reader.h"
#include "image_blocks.h"

namespace tq::fw {
namespace {

using tq::test::FormatCrc;
using tq::test::WordAt;

#if TQ_TABLE_NUMBER == 3005
// In the 3005 build the system blocks end at 79536 and in 3000 at 79364. The 172-byte difference
// is kLabelShift, which moves the 3000 build's label and tail offsets back in the tests below. The
// 3005 build needs no shift.
constexpr std::size_t kDefaultImageSize = 70676, kSystemBlocksEnd = 79536, kNetworkBlocksEnd = 1420;
constexpr std::size_t kNetworkBlocks = 6, kLabelShift = 0;
#else
constexpr std::size_t kDefaultImageSize = 70320, kSystemBlocksEnd = 79364, kNetworkBlocksEnd = 1196;
constexpr std::size_t kNetworkBlocks = 4, kLabelShift = 172;
#endif

// Each test gets three fresh zero-filled buffers sized from kBuild. SetUp fills them with the
// system, network and archive writers, all from one DefaultImage; Text reads from the system
// buffer only.
class DefaultRecords : public ::testing::Test {
 protected:
  DefaultImage defaults;
  // The zero fill matters: the tests check that the 64-byte record header and everything past the
  // last block stay zero, so any byte the writers touch there shows up.
  std::vector<std::uint8_t> system = std::vector<std::uint8_t>(kBuild.systemSize, 0);
  std::vector<std::uint8_t> network = std::vector<std::uint8_t>(kBuild.networkSize, 0);
  std::vector<std::uint8_t> archive = std::vector<std::uint8_t>(kBuild.archiveSize, 0);
  void SetUp() override {
    WriteSystemDefaults(system, defaults);
    WriteNetworkDefaults(network, defaults);
    WriteArchiveDefaults(archive, defaults);
  }
  // Reads up to the first zero byte, so it relies on a zero following each label inside the
  // buffer.
  std::string Text(std::size_t at) const { return std::string(reinterpret_cast<const char*>(system.data() + at)); }
};

TEST_F(DefaultRecords, BlockListsFollowTheRecordLayout) {
  EXPECT_EQ(defaults.Bytes().size(), kDefaultImageSize);
  // The block list's end address minus the system record base must equal the end offset the writer
  // reached in its buffer.
  EXPECT_EQ(TheBlockLists().systemBlocksEnd - kSystemRecordBase, kSystemBlocksEnd);
  std::size_t blocks = 0;
  // Blocks start at offset 64, after the record header. BlocksSealed walks them up to the given
  // end and counts them into blocks, which is reused for all three records.
  EXPECT_TRUE(tq::test::BlocksSealed(system, 64, kSystemBlocksEnd, blocks));
  EXPECT_EQ(blocks, 544u);
  EXPECT_TRUE(tq::test::BlocksSealed(network, 64, kNetworkBlocksEnd, blocks));
  EXPECT_EQ(blocks, kNetworkBlocks);
  EXPECT_TRUE(tq::test::BlocksSealed(archive, 64, 1012, blocks));
  EXPECT_EQ(blocks, 5u);
}

// Expected key, data length and first address of sample blocks in each build. Consecutive blocks
// lie length + 20 apart (16-byte header, data, 4-byte CRC): block 523 at 80260 with 48 bytes puts
// block 524 at 80260 + 48 + 20 = 80328, and in 3000 at 80092 + 44 + 20 = 80156.
TEST(BlockLists, BlocksLieWhereTheRecordLayoutPutsThem) {
  struct Case {
    Record record;
    std::uint32_t number, key, length3005, length3000, address3005, address3000;
  };
  const Case cases[] = {
      {Record::System, 1, 0x10101100u, 184, 184, 2112, 2112},   {Record::System, 3, 0x20201000u, 20, 12, 2384, 2384},
      {Record::System, 23, 0x20301000u, 140, 140, 3184, 3024},  {Record::System, 261, 0x30101100u, 36, 28, 17920, 17760},
      {Record::System, 262, 0x40201100u, 40, 40, 17976, 17808}, {Record::System, 383, 0x40F01600u, 52, 52, 50180, 50012},
      {Record::System, 523, 0x41001200u, 48, 44, 80260, 80092}, {Record::System, 524, 0x70101100u, 104, 104, 80328, 80156},
      {Record::System, 529, 0x90D01000u, 12, 12, 81072, 80900}, {Record::Network, 1, 0x50101100u, 68, 68, 264256, 264256},
      {Record::Network, 3, 0x50101400u, 140, 140, 265164, 265164}, {Record::Archive, 1, 0x60301100u, 248, 248, 190528, 190528},
      {Record::Archive, 5, 0x60401300u, 164, 164, 191292, 191292},
  };
  const bool is3005 = TQ_TABLE_NUMBER == 3005;
  for (const Case& c : cases) {
    const auto& blocks = TheBlockLists().blocks;
    const auto it = std::find_if(blocks.begin(), blocks.end(),
                                 [&](const BlockSpec& b) { return b.record == c.record && b.number == c.number; });
    // ASSERT ends the test at a missing block, since the dereferences of it below would otherwise
    // touch end().
    ASSERT_NE(it, blocks.end()) << c.number;
    EXPECT_EQ(it->key, c.key) << c.number;
    EXPECT_EQ(it->length, is3005 ? c.length3005 : c.length3000) << c.number;
    EXPECT_EQ(it->firstAddress, is3005 ? c.address3005 : c.address3000) << c.number;
  }
  // Default image: tasks 1-4, then the network, the archive, tasks 7-9.
  auto offsetOf = [](Record record, std::uint32_t number) {
    for (const BlockSpec& b : TheBlockLists().blocks)
      if (b.record == record && b.number == number) return b.defaultOffset;
    // All-ones marks a block that was not found; it equals none of the expected offsets, so a
    // missing block fails the checks.
    return 0xFFFFFFFFu;
  };
  EXPECT_EQ(offsetOf(Record::System, 1), 0u);
  EXPECT_EQ(offsetOf(Record::Network, 1), is3005 ? 67756u : 67584u);
  EXPECT_EQ(offsetOf(Record::Archive, 1), is3005 ? 68992u : 68636u);
  EXPECT_EQ(offsetOf(Record::System, 524), is3005 ? 69840u : 69484u);
}

TEST_F(DefaultRecords, FirstAndLastBlocksOfEachRecord) {
  // Block 1 sits at offset 64 (address 2112 minus 0x800), with its tag word first. Its length 184
  // lies at header offset 12, and its CRC at 64 + 16 + 184 = 264 covers the 200 bytes of header
  // and data.
  EXPECT_EQ(WordAt(system, 64), 0xFFFA5001u);
  EXPECT_EQ(WordAt(system, 76), 184u);
  EXPECT_EQ(WordAt(system, 264), FormatCrc(system.data() + 64, 200));
  // Steps back from the system blocks' end over a 4-byte CRC, 12 data bytes and the 16-byte header
  // to reach the tag of the last block.
  EXPECT_EQ(WordAt(system, kSystemBlocksEnd - 4 - 16 - 12), 0xFFFA5220u);
  EXPECT_EQ(WordAt(network, 64), 0xFFFC5001u);
  EXPECT_EQ(WordAt(archive, 64), 0xFFFE5001u);
  // The last archive block has 164 data bytes and ends at 1012, so its CRC at 1008 covers 16 + 164
  // bytes starting at 828.
  EXPECT_EQ(WordAt(archive, 1008), FormatCrc(archive.data() + 1008 - 164 - 16, 164 + 16));
  for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(system[i], 0) << "the record header is not the writer's";
  for (std::size_t i = 1012; i < archive.size(); ++i) ASSERT_EQ(archive[i], 0) << i;
  // Everything past the label area must stay zero. That area ends at 93560 in the 3005 layout and
  // 172 bytes earlier in 3000.
  for (std::size_t i = 93560 - kLabelShift; i < system.size(); ++i) ASSERT_EQ(system[i], 0) << i;
#if TQ_TABLE_NUMBER == 3000
  // Block 3 sits at 2384 - 0x800 = 336. In 3000 its 12 data bytes make it 16 + 12 + 4 = 32 bytes
  // long, so the next tag lies at 368, which is 2416 - 0x800.
  EXPECT_EQ(WordAt(system, 2384 - 0x800 + 12), 12u) << "block 3 is shorter in 3.000";
  EXPECT_EQ(WordAt(system, 2416 - 0x800), 0xFFFA5004u);
#else
  EXPECT_EQ(WordAt(system, 2384 - 0x800 + 12), 20u);
#endif
}

TEST_F(DefaultRecords, LabelAreaHoldsTheDefaultTexts) {
  struct Case {
    std::size_t at;
    const char* text;
  };
  const Case cases[] = {{79536, "B8600"},     {79552, "Diff Pres"}, {80208, "P1_001"}, {82240, "P1_128"},
                        {82256, "P2_001"},    {92480, "USB1_128"},  {93360, "Company"}, {93520, "Legal"},
                        {93480, "Location"}};
  // The listed offsets are those of the 3005 layout; subtracting the shift brings them down by 172
  // for 3000.
  for (const Case& c : cases) EXPECT_EQ(Text(c.at - kLabelShift), c.text) << c.at;
}

TEST_F(DefaultRecords, SlaveDeviceBlocksAreZero) {
  for (const BlockSpec& b : TheBlockLists().blocks) {
    if (!b.zeroDefaults) continue;
    // Checks every byte of each zero-default block at its place in the default image, reporting
    // the block's key in hex.
    for (std::uint32_t i = 0; i < b.length; ++i) ASSERT_EQ(defaults.Bytes()[b.defaultOffset + i], 0) << std::hex << b.key;
  }
  std::size_t zero = 0;
  for (const BlockSpec& b : TheBlockLists().blocks) zero += b.zeroDefaults;
  // The count is not under the build switch, so both builds' lists must flag 140 blocks.
  EXPECT_EQ(zero, 140u);
}

TEST_F(DefaultRecords, SealingRecomputesOnlyChangedBlocks) {
  // Keeps a copy from before sealing. The first seal must leave the writers' output untouched,
  // which holds only if the writers already stored correct CRCs.
  const std::vector<std::uint8_t> written = system;
  SealSystemBlocks(system);
  EXPECT_EQ(system, written) << "sealing an unchanged image changes nothing";
  // Block 5 is the third Slave Data block.
  const BlockSpec& block5 = TheBlockLists().blocks[4];
  // If the list order changes, the byte flipped below would belong to another block, so the index
  // is checked first.
  ASSERT_EQ(block5.number, 5u);
  // Adding 16 skips the block header to reach its first data byte.
  const std::size_t data = block5.firstAddress - kSystemRecordBase + 16;
  system[data] ^= 0xFF;
  SealSystemBlocks(system);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < system.size(); ++i) differing += system[i] != written[i];
  // The block's end address, made relative to the record, is where its CRC lies.
  const std::size_t crcAt = block5.EndAddress() - kSystemRecordBase;
  EXPECT_NE(WordAt(system, crcAt), WordAt(written, crcAt));
  // The bound is at most five rather than exactly five, because the new CRC may share some bytes
  // with the old one.
  EXPECT_LE(differing, 5u) << "the changed byte and the four bytes of its CRC";
  std::size_t blocks = 0;
  EXPECT_TRUE(tq::test::BlocksSealed(system, 64, kSystemBlocksEnd, blocks));
}

TEST(ImageBlock, CarriesTheTimeOfWritingWhichSealingKeeps) {
  std::vector<std::uint8_t> image(200, 0);
  const std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // With both flags false, address 0x800 + 64 maps to buffer offset 64. The block spans a 16-byte
  // header and 8 data bytes, with its CRC at 88.
  WriteImageBlock(image, 0x800 + 64, 0x800 + 64 + 16 + 8, 0xFFFA5001u, data, false, false);
  tq::test::PutWord(image, 72, 0x01020300u);  // as if written a while ago
  SealImageBlock(image, 0x800 + 64, 0x800 + 64 + 24, false, false);
  // Sealing recomputes the CRC but leaves the time word at header offset 8 as it found it.
  EXPECT_EQ(WordAt(image, 72), 0x01020300u);
  // The CRC covers header and data, 24 bytes starting at 64.
  EXPECT_EQ(WordAt(image, 88), FormatCrc(image.data() + 64, 24));
  // Network and archive flags select their own bases.
  std::vector<std::uint8_t> net(200, 0);
  WriteImageBlock(net, 0x40800 + 64, 0x40800 + 88, 0xFFFC5001u, data, true, true);
  EXPECT_EQ(WordAt(net, 64), 0xFFFC5001u);
  std::vector<std::uint8_t> arc(200, 0);
  WriteImageBlock(arc, 0x2E800 + 64, 0x2E800 + 88, 0xFFFE5001u, data, false, true);
  EXPECT_EQ(WordAt(arc, 64), 0xFFFE5001u);
  // A block that would not fit is not written.
  std::vector<std::uint8_t> small(80, 0);
  // The block would need bytes up to 92 (its CRC after offset 88) in an 80-byte buffer, so the
  // buffer must come back all zero.
  WriteImageBlock(small, 0x800 + 64, 0x800 + 88, 0xFFFA5001u, data, false, false);
  EXPECT_EQ(small, std::vector<std::uint8_t>(80, 0));
}

}  // namespace
}  // namespace tq::fw
