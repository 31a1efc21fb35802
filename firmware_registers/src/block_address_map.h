#pragma once
// Where the factory defaults of a register block, an archive label or a
// numbered-label range live in the library's default-data area.
#include <cstdint>
#include <span>
#include <vector>

namespace tq::fw {

struct BlockRow {
  std::uint32_t key;
  const std::uint32_t* minimumWords;
  const std::uint32_t* maximumWords;
  const std::uint32_t* defaultWords;
  const std::uint32_t* alternateDefaultWords;
};

struct LabelRow {
  std::uint32_t key;
  std::uint32_t deviceAddress;
  std::uint32_t fieldWords;
  std::uint32_t defaultWordCount;
  const std::uint32_t* defaultWords;
  const std::uint32_t* alternateDefaultWords;
};

struct LabelRangeRow {
  std::uint32_t firstKey;
  std::uint32_t lastKey;
  std::uint32_t deviceAddress;
  std::uint32_t fieldWords;
  std::uint32_t defaultWordCount;
  const std::uint32_t* defaultWords;
  const std::uint32_t* alternateDefaultWords;
};

struct BlockAddressMap {
  std::vector<BlockRow> blocks;
  std::vector<LabelRow> labels;
  std::vector<LabelRangeRow> ranges;
  std::vector<std::uint32_t> area;  // the default-data area the rows point into
};

// Filled once, when the library is loaded.
const BlockAddressMap& TheBlockAddressMap();

int FindBlockRow(std::uint32_t key);
int FindLabelRow(std::uint32_t key);
int FindLabelRange(std::uint32_t key);
// The register's factory-default word; nullptr when no table holds its block.
const std::uint32_t* RegisterImageAddress(std::uint32_t registerId, unsigned defaultSet);
std::uint32_t LabelWordCount(std::uint32_t registerId);
// Copies one label's default text into a system record image.
void WriteLabelDefault(std::span<std::uint8_t> systemImage, std::uint32_t deviceAddress, std::uint32_t labelId);

}  // namespace tq::fw
