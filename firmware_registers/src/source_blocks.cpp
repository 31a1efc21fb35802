/*
 * Verifies the blocks of a checked source's system, archive and network records before conversion.
 * For each record with a known layout it picks block lists and confirms they reproduce the
 * layout's block count and end. It then checks each listed block's position, tag, length and CRC,
 * and returns the first failure.
 */
#include "source_blocks.h"

#include <cstring>

#include "block_lists.h"
#include "build_values.h"
#include "crc32.h"

namespace tq::fw {
namespace {

// Reads in host byte order through memcpy, so no alignment is needed; at plus four must lie inside
// data.
std::uint32_t WordAt(std::span<const std::uint8_t> data, std::size_t at) {
  std::uint32_t word;
  std::memcpy(&word, data.data() + at, sizeof word);
  return word;
}

// Whether the lists lay out the record as its layout does.
bool ListsHaveLayout(const BlockLists& lists, Record record, const RecordLayout& layout) {
  // end is overwritten for each block, so it holds the last listed block's end, CRC included,
  // relative to the record base.
  std::uint32_t count = 0, end = 0;
  for (const BlockSpec& b : lists.blocks) {
    if (b.record != record) continue;
    ++count;
    end = b.EndAddress() + kBlockCrcSize - RecordBase(record);
  }
  return count == layout.blockCount && end == layout.blocksEnd;
}

std::optional<ConversionError> CheckBlocks(const BlockLists& lists, Record record,
                                           std::span<const std::uint8_t> data) {
  const std::uint32_t base = RecordBase(record), tag = RecordTagOf(record);
  for (const BlockSpec& b : lists.blocks) {
    if (b.record != record) continue;
    const std::size_t first = b.firstAddress - base, crcAt = b.EndAddress() - base;
    // A block before the base wraps first to a huge value, so it is refused here before any read.
    if (b.firstAddress < base || crcAt + kBlockCrcSize > data.size()) return ConversionError::SourceRecordLayout;
    if (WordAt(data, first) != tag + b.number || WordAt(data, first + 12) != b.length)
      return ConversionError::SourceRecordLayout;
    // The CRC covers the block from its first word up to its CRC word.
    if (WordAt(data, crcAt) != UpdateCrc32(data.data() + first, crcAt - first, kCrcStart))
      return ConversionError::SourceBlockCrc;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ConversionError> CheckSourceBlocks(const CheckedSource& source, const ConverterTables& tables) {
  for (Record record : {Record::System, Record::Archive, Record::Network}) {
    const CheckedSource::Piece& piece = source.Of(record);
    if (!piece.present || piece.layout == nullptr) continue;
    // Table number zero marks a layout that all builds share, so the build's own lists walk it.
    const bool own = piece.layout->tableNumber == 0 || piece.layout->tableNumber == kBuild.tableNumber;
    const BlockLists& lists = own ? TheBlockLists() : BlockListsOf(tables.sourceConfigSearched);
    if (!ListsHaveLayout(lists, record, *piece.layout)) return ConversionError::SourceTablesMissing;
    if (auto e = CheckBlocks(lists, record, piece.data)) return e;
  }
  return std::nullopt;
}

}  // namespace tq::fw
