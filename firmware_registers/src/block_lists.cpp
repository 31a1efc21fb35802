/*
 * Builds, from a configuration table of register records, the list of register blocks each record
 * image holds, with each block's device address, data length and offset in the default image.
 * MakeBlockLists walks the table once. It opens a new block whenever the upper 24 bits of the
 * register id change, and adds four bytes per register to both the block and the running
 * default-image size. TheBlockLists builds the lists for the build's own table on its first call.
 * BlockListsOf keeps one built list per other table pointer, under a mutex, and returns references
 * that stay valid because the unique_ptrs keep each BlockLists in place when the vector grows.
 */
#include "block_lists.h"

#include <memory>
#include <mutex>
#include <utility>

#include "build_values.h"
#include "default_data.h"
#include "first_match_index.h"

namespace tq::fw {
namespace {

constexpr unsigned kNetworkTask = 5;
constexpr unsigned kArchiveTask = 6;

// The top four bits of a register id name its task; tasks other than 5 and 6 fall to the system
// record.
Record RecordOfTask(unsigned task) {
  if (task == kNetworkTask) return Record::Network;
  if (task == kArchiveTask) return Record::Archive;
  return Record::System;
}

BlockLists MakeBlockLists(const tq::regs::RegisterRecord* config, std::size_t count) {
  BlockLists lists;
  std::uint32_t systemCount = 0, networkCount = 0, archiveCount = 0;
  // Numbers blocks from 1 within their own record, so the first network block is 1 however many
  // system blocks came before it.
  auto nextNumber = [&](Record record) -> std::uint32_t {
    if (record == Record::Network) return ++networkCount;
    if (record == Record::Archive) return ++archiveCount;
    return ++systemCount;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const auto& r = config[i];
    const std::uint32_t key = BlockKey(r.RegisterId);
    // Relies on a block's registers being adjacent in the table; if a key comes back after another
    // key, a second block with the same key is opened.
    if (lists.blocks.empty() || lists.blocks.back().key != key) {
      const Record record = RecordOfTask(r.RegisterId >> 28);
      // The low byte of the id is the register's index within its block, four bytes per register,
      // so 4 × index is subtracted from its image offset to reach the block's first data byte. For
      // example, offset 0x120 and index 3 give 0x114, and the header starts 16 bytes before that.
      const std::uint32_t firstItemOffset = r.ImageOffset - 4u * (r.RegisterId & 0xFFu);
      lists.blocks.push_back(BlockSpec{key, record, nextNumber(record),
                                       RecordBase(record) + firstItemOffset - kBlockHeaderSize, 0,
                                       HasZeroDefaults(key), lists.defaultImageSize});
    }
    BlockSpec& block = lists.blocks.back();
    block.length += 4;
    lists.defaultImageSize += 4;
  }
  // Ends holding the last system block in list order; adding the CRC size makes systemBlocksEnd
  // the first byte after that block's CRC.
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
  static const BlockLists lists =
      MakeBlockLists(TQ_BUILD_TABLE(ConfigList), static_cast<std::size_t>(TQ_BUILD_TABLE(ConfigListSize)));
  return lists;
}

// Tables are told apart by pointer only, so a second copy of a table at another address is built
// again.
const BlockLists& BlockListsOf(const tq::regs::RegisterRecord* configTable) {
  if (configTable == TQ_BUILD_TABLE(ConfigList)) return TheBlockLists();
  static std::mutex lock;
  static std::vector<std::pair<const tq::regs::RegisterRecord*, std::unique_ptr<BlockLists>>> built;
  const std::lock_guard<std::mutex> hold(lock);
  for (const auto& [table, lists] : built)
    if (table == configTable) return *lists;
  built.emplace_back(configTable, std::make_unique<BlockLists>(
                                      MakeBlockLists(configTable, tq::regs::TerminatedLength(configTable))));
  return *built.back().second;
}

}  // namespace tq::fw
