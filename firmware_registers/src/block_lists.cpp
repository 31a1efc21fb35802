#include "block_lists.h"

#include "build_values.h"
#include "default_data.h"

namespace tq::fw {
namespace {

constexpr unsigned kNetworkTask = 5;
constexpr unsigned kArchiveTask = 6;

Record RecordOfTask(unsigned task) {
  if (task == kNetworkTask) return Record::Network;
  if (task == kArchiveTask) return Record::Archive;
  return Record::System;
}

BlockLists MakeBlockLists() {
  BlockLists lists;
  const tq::regs::RegisterRecord* config = TQ_BUILD_TABLE(ConfigList);
  std::uint32_t systemCount = 0, networkCount = 0, archiveCount = 0;
  auto nextNumber = [&](Record record) -> std::uint32_t {
    if (record == Record::Network) return ++networkCount;
    if (record == Record::Archive) return ++archiveCount;
    return ++systemCount;
  };
  for (std::int32_t i = 0; i < TQ_BUILD_TABLE(ConfigListSize); ++i) {
    const auto& r = config[i];
    const std::uint32_t key = BlockKey(r.RegisterId);
    if (lists.blocks.empty() || lists.blocks.back().key != key) {
      const Record record = RecordOfTask(r.RegisterId >> 28);
      const std::uint32_t firstItemOffset = r.ImageOffset - 4u * (r.RegisterId & 0xFFu);
      lists.blocks.push_back(BlockSpec{key, record, nextNumber(record),
                                       RecordBase(record) + firstItemOffset - kBlockHeaderSize, 0,
                                       HasZeroDefaults(key), lists.defaultImageSize});
    }
    BlockSpec& block = lists.blocks.back();
    block.length += 4;
    lists.defaultImageSize += 4;
  }
  for (const BlockSpec& b : lists.blocks)
    if (b.record == Record::System) lists.systemBlocksEnd = b.EndAddress() + kBlockCrcSize;
  return lists;
}

}  // namespace

std::uint32_t RecordBase(Record record) {
  switch (record) {
    case Record::Network:
      return kNetworkRecordBase;
    case Record::Archive:
      return kArchiveRecordBase;
    case Record::System:
    case Record::Info:
    case Record::Calibration:
      break;
  }
  return kSystemRecordBase;
}

const BlockLists& TheBlockLists() {
  static const BlockLists lists = MakeBlockLists();
  return lists;
}

}  // namespace tq::fw
