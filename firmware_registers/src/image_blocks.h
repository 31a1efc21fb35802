#pragma once
// The factory-default image of every register block and the writers and
// sealers that lay blocks into a record image with their headers and CRCs.
#include <cstdint>
#include <span>
#include <vector>

#include "configuration_file.h"

namespace tq::fw {

// Data of every block of the three records once, in block-list order.
class DefaultImage {
 public:
  DefaultImage();
  std::span<const std::uint8_t> Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Writes one block (header, data, CRC) into the image of the record whose
// base the flags select; a block outside the image is not written.
void WriteImageBlock(std::span<std::uint8_t> image, std::uint32_t firstAddress, std::uint32_t endAddress,
                     std::uint32_t blockTag, const std::uint8_t* data, bool isNetwork, bool isArchive);
// Recomputes one block's CRC over its header and data as they now stand.
void SealImageBlock(std::span<std::uint8_t> image, std::uint32_t firstAddress, std::uint32_t endAddress, bool isNetwork,
                    bool isArchive);

// The system writer also lays down the archive labels.
void WriteSystemDefaults(std::span<std::uint8_t> image, const DefaultImage& defaults);
void WriteNetworkDefaults(std::span<std::uint8_t> image, const DefaultImage& defaults);
void WriteArchiveDefaults(std::span<std::uint8_t> image, const DefaultImage& defaults);
void SealSystemBlocks(std::span<std::uint8_t> image);
void SealNetworkBlocks(std::span<std::uint8_t> image);
void SealArchiveBlocks(std::span<std::uint8_t> image);
void WriteNumberedLabels(std::span<std::uint8_t> systemImage);

}  // namespace tq::fw
