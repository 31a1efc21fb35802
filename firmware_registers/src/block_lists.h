#pragma once
// The register blocks of the system, network and archive record images, in
// list order (task, class, group, then instance), as the build's own
// configuration table lays them out.
#include <cstdint>
#include <vector>

#include "configuration_file.h"
#include "register_records.h"

namespace tq::fw {

inline constexpr std::uint32_t kSystemRecordBase = 0x800u;
inline constexpr std::uint32_t kNetworkRecordBase = 0x40800u;
inline constexpr std::uint32_t kArchiveRecordBase = 0x2E800u;
inline constexpr std::uint32_t kBlockHeaderSize = 16;
inline constexpr std::uint32_t kBlockCrcSize = 4;

constexpr std::uint32_t BlockKey(std::uint32_t registerId) { return registerId & 0xFFFFFF00u; }
std::uint32_t RecordBase(Record record);

struct BlockSpec {
  std::uint32_t key;
  Record record;          // System, Network or Archive
  std::uint32_t number;   // 1.. within its record
  std::uint32_t firstAddress;  // device address of the block header
  std::uint32_t length;        // data bytes
  bool zeroDefaults;
  std::uint32_t defaultOffset;  // of its data in the default image
  constexpr std::uint32_t EndAddress() const { return firstAddress + kBlockHeaderSize + length; }
};

struct BlockLists {
  std::vector<BlockSpec> blocks;  // every block, in default-image order
  std::uint32_t defaultImageSize = 0;
  // Device address right behind the last system block: the label area.
  std::uint32_t systemBlocksEnd = 0;
};

// The build's own block lists.
const BlockLists& TheBlockLists();
// The block lists a Config table lays out, ended by its all-ones id; built
// once per table for as long as this library is loaded (the tables handed
// to it stay loaded as long).
const BlockLists& BlockListsOf(const tq::regs::RegisterRecord* configTable);

}  // namespace tq::fw
