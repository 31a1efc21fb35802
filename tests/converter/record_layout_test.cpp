// The layouts the converter knows by signature are the ones the register
// tables of each firmware lay out, the build's own and the other build's.
#include <gtest/gtest.h>

#include <string>

#include "b8x00_registers.h"
#include "block_lists.h"
#include "build_values.h"
#include "record_layouts.h"

namespace tq::fw {
namespace {

// Counts the blocks the register tables place in one record, and where the last of them ends
// relative to the record.
struct Laid {
  std::uint32_t blocks = 0, end = 0;
};

// Each block of the record adds one to the count and sets end to that block's end address plus its
// CRC, measured from the record base. The block that comes last in the lists sets end, so end is
// the record's extent only while the lists keep blocks in address order.
Laid LaidOut(const BlockLists& lists, Record record) {
  Laid laid;
  for (const BlockSpec& b : lists.blocks)
    if (b.record == record) {
      ++laid.blocks;
      laid.end = b.EndAddress() + kBlockCrcSize - RecordBase(record);
    }
  return laid;
}

// Looks up the layout by signature and checks it against the lists: same table number, same block
// count, blocks ending where the layout says, and those blocks fitting inside the layout's data
// size. ASSERT_NE returns from this helper, not from the calling test.
void ExpectLayout(const BlockLists& lists, Record record, std::uint32_t signature, std::uint32_t tableNumber) {
  const RecordLayout* layout = FindLayout(record, signature);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->tableNumber, tableNumber);
  const Laid laid = LaidOut(lists, record);
  EXPECT_EQ(laid.blocks, layout->blockCount);
  EXPECT_EQ(laid.end, layout->blocksEnd);
  EXPECT_LE(layout->blocksEnd, layout->dataSize);
}

TEST(RecordLayouts, TheBuildsOwnTablesLayOutItsLayouts) {
  const BlockLists& own = TheBlockLists();
  ExpectLayout(own, Record::System, kBuild.systemSignature, kBuild.tableNumber);
  ExpectLayout(own, Record::Network, kBuild.networkSignature, kBuild.tableNumber);
  ExpectLayout(own, Record::Archive, kArchiveSignature, 0);
  // The calibration layout is known by its signature but lays out no blocks.
  EXPECT_EQ(FindLayout(Record::Calibration, kCalibrationSignature)->blockCount, 0u);
}

TEST(RecordLayouts, TheOtherBuildsTablesLayOutTheOtherLayouts) {
  // The other build is picked from this build's table number, so each build checks the layouts of
  // the other one's tables.
  const bool is3005 = kBuild.tableNumber == 3005;
  const std::string other = is3005 ? "3.000" : "3.005";
  const BlockLists& lists = BlockListsOf(GetFirmwareConfigList(other.c_str()));
  ExpectLayout(lists, Record::System, is3005 ? 0x2D84E9F4u : 0x850CFED3u, is3005 ? 3000 : 3005);
  ExpectLayout(lists, Record::Network, is3005 ? 0xBB2009E7u : 0x1A72B204u, is3005 ? 3000 : 3005);
  ExpectLayout(lists, Record::Archive, kArchiveSignature, 0);
}

TEST(RecordLayouts, NoLayoutUnderAnotherRecordsSignature) {
  // Each signature is tied to its own record: one that belongs to another record finds no layout.
  EXPECT_EQ(FindLayout(Record::Network, kBuild.systemSignature), nullptr);
  EXPECT_EQ(FindLayout(Record::System, kArchiveSignature), nullptr);
  EXPECT_EQ(FindLayout(Record::Info, kCalibrationSignature), nullptr);
}

}  // namespace
}  // namespace tq::fw
