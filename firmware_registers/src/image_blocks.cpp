/*
 * Lays register blocks into record images. Each block is a four-word header (tag, date, time, data
 * length), followed by its data and a trailing CRC word. DefaultImage gathers every block's
 * factory data once, in block-list order, and the record writers copy from it at each block's
 * default offset. Writers stamp the current time and compute the CRC as they go. Sealers only
 * recompute the CRC, so they must run after any later in-place edits to a block. A block's image
 * offset is its device address minus the base of its record.
 */
#include "image_blocks.h"

#include <algorithm>
#include <cstring>

#include "block_address_map.h"
#include "block_lists.h"
#include "build_values.h"
#include "crc32.h"
#include "default_data.h"
#include "time_stamp.h"

namespace tq::fw {
namespace {

// The network flag wins when both flags are set. With neither flag set, the system base is used.
std::uint32_t BaseOf(bool isNetwork, bool isArchive) {
  if (isNetwork) return kNetworkRecordBase;
  if (isArchive) return kArchiveRecordBase;
  return kSystemRecordBase;
}

// Image offsets of a block, or false when it does not lie inside the image.
bool BlockRange(std::span<std::uint8_t> image, std::uint32_t firstAddress, std::uint32_t endAddress,
                std::uint32_t base, std::uint32_t& first, std::uint32_t& end) {
  // Rejects a block that starts before the base or is too short for a header. For example, with
  // base B, a block at B+0x100 ending at B+0x180 maps to offsets 0x100 and 0x180. The CRC word at
  // 0x180 must still fit inside the image.
  if (firstAddress < base || endAddress < firstAddress + kBlockHeaderSize) return false;
  first = firstAddress - base;
  end = endAddress - base;
  return static_cast<std::size_t>(end) + kBlockCrcSize <= image.size();
}

void StoreWord(std::span<std::uint8_t> image, std::uint32_t at, std::uint32_t word) {
  std::memcpy(image.data() + at, &word, sizeof word);
}

// The default writers and the sealers both use this walk, so they visit the same blocks in the
// same order.
template <class Each>
void ForBlocksOf(Record record, Each each) {
  for (const BlockSpec& b : TheBlockLists().blocks)
    if (b.record == record) each(b);
}

void WriteRecordDefaults(Record record, std::span<std::uint8_t> image, const DefaultImage& defaults) {
  ForBlocksOf(record, [&](const BlockSpec& b) {
    // A block's tag is its record's tag plus the block number. Its data is read from the default
    // image at the offset the block list gives it.
    WriteImageBlock(image, b.firstAddress, b.EndAddress(), RecordTagOf(record) + b.number,
                    defaults.Bytes().data() + b.defaultOffset, record == Record::Network, record == Record::Archive);
  });
}

void SealRecordBlocks(Record record, std::span<std::uint8_t> image) {
  ForBlocksOf(record, [&](const BlockSpec& b) {
    SealImageBlock(image, b.firstAddress, b.EndAddress(), record == Record::Network, record == Record::Archive);
  });
}

}  // namespace

DefaultImage::DefaultImage() : bytes_(TheBlockLists().defaultImageSize, 0) {
  for (const BlockSpec& b : TheBlockLists().blocks) {
    // Zero-default blocks keep the constructor's zero fill. So do blocks whose key has no
    // register-image address.
    if (b.zeroDefaults) continue;
    const std::uint32_t* words = RegisterImageAddress(b.key, 0);
    if (words != nullptr) std::memcpy(bytes_.data() + b.defaultOffset, words, b.length);
  }
}

void WriteImageBlock(std::span<std::uint8_t> image, std::uint32_t firstAddress, std::uint32_t endAddress,
                     std::uint32_t blockTag, const std::uint8_t* data, bool isNetwork, bool isArchive) {
  std::uint32_t first = 0, end = 0;
  if (!BlockRange(image, firstAddress, endAddress, BaseOf(isNetwork, isArchive), first, end)) return;
  // endAddress marks where the CRC word goes. The data length is therefore everything between the
  // header and that word.
  const std::uint32_t length = end - first - kBlockHeaderSize;
  const TimeStamp now = PackTimeStamp();
  const std::uint32_t header[4] = {blockTag, now.dateWord, now.timeWord, length};
  std::memcpy(image.data() + first, header, sizeof header);
  std::memcpy(image.data() + first + kBlockHeaderSize, data, length);
  // One running CRC goes first over the header and then over the data, so the two never need to be
  // copied together.
  const std::uint32_t crc = UpdateCrc32(data, length, UpdateCrc32(header, sizeof header, kCrcStart));
  StoreWord(image, end, crc);
}

void SealImageBlock(std::span<std::uint8_t> image, std::uint32_t firstAddress, std::uint32_t endAddress, bool isNetwork,
                    bool isArchive) {
  std::uint32_t first = 0, end = 0;
  if (!BlockRange(image, firstAddress, endAddress, BaseOf(isNetwork, isArchive), first, end)) return;
  // Covers everything from the header's first byte up to the CRC word. A change to either the
  // header or the data therefore changes the stored CRC.
  StoreWord(image, end, UpdateCrc32(image.data() + first, end - first, kCrcStart));
}

void WriteSystemDefaults(std::span<std::uint8_t> image, const DefaultImage& defaults) {
  WriteRecordDefaults(Record::System, image, defaults);
  // Label rows and then the numbered labels are written into the same image after the blocks.
  // Sealing is left to the caller.
  for (const LabelRow& row : TheBlockAddressMap().labels) WriteLabelDefault(image, row.deviceAddress, row.key);
  WriteNumberedLabels(image);
}

void WriteNetworkDefaults(std::span<std::uint8_t> image, const DefaultImage& defaults) {
  WriteRecordDefaults(Record::Network, image, defaults);
}

void WriteArchiveDefaults(std::span<std::uint8_t> image, const DefaultImage& defaults) {
  WriteRecordDefaults(Record::Archive, image, defaults);
}

void SealSystemBlocks(std::span<std::uint8_t> image) { SealRecordBlocks(Record::System, image); }
void SealNetworkBlocks(std::span<std::uint8_t> image) { SealRecordBlocks(Record::Network, image); }
void SealArchiveBlocks(std::span<std::uint8_t> image) { SealRecordBlocks(Record::Archive, image); }

void WriteNumberedLabels(std::span<std::uint8_t> systemImage) {
  for (const LabelRangeRow& row : TheBlockAddressMap().ranges) {
    const std::uint32_t* prefix = RegisterImageAddress(row.firstKey, 0);
    // Skips a range whose prefix key has no image address, or whose device address lies below the
    // system base and so would give a negative offset.
    if (prefix == nullptr || row.deviceAddress < kSystemRecordBase) continue;
    std::uint8_t field[kNumberedLabelSize];
    std::memcpy(field, prefix, sizeof field);
    // The prefix runs up to the first zero within sixteen bytes. Three digits follow it only while
    // p + 3 is below the field size. For example, a three-character prefix gives labels numbered
    // 001 through 128, while a 13-character prefix is copied without a number.
    const std::size_t p = strnlen(reinterpret_cast<const char*>(field), sizeof field);
    const std::size_t first = row.deviceAddress - kSystemRecordBase;
    for (std::uint32_t n = 1; n <= kLabelsPerRange; ++n) {
      if (p + 3 < sizeof field) {
        field[p] = static_cast<std::uint8_t>('0' + n / 100);
        field[p + 1] = static_cast<std::uint8_t>('0' + n / 10 % 10);
        field[p + 2] = static_cast<std::uint8_t>('0' + n % 10);
      }
      const std::size_t at = first + kNumberedLabelSize * (n - 1);
      // Stops the range at the first label that would run past the image, rather than writing part
      // of one.
      if (at + sizeof field > systemImage.size()) break;
      std::memcpy(systemImage.data() + at, field, sizeof field);
    }
  }
}

}  // namespace tq::fw
