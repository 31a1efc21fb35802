#pragma once
// What a tool that seals whatever it writes makes of a configuration file:
// every CRC recomputed over the bytes as they stand (the file header's, the
// record header's and each block's inside every blocked record, each
// record's and the file's) and each record length made that of its data,
// so that a mutated file passes every CRC test and reaches the checks
// behind them and the conversion itself.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "configuration_reader.h"

namespace tq::fuzz {

inline std::vector<std::uint8_t> Sealed(const std::uint8_t* data, std::size_t size) {
  using tq::test::FormatCrc;
  using tq::test::PutWord;
  using tq::test::WordAt;
  constexpr std::size_t kHeader = 163, kDevice = 126, kGroup = 10, kCrc = 4, kTail = 8;
  std::vector<std::uint8_t> file(data, data + size);
  if (file.size() < kHeader + kDevice) return file;
  PutWord(file, kHeader - kCrc, FormatCrc(file.data(), kHeader - kCrc));
  std::size_t at = kHeader + kDevice;
  // Records while a group header, its data and its CRC fit before the tail.
  for (int n = 0; n < 5 && file.size() - at >= kGroup + kCrc + kTail; ++n) {
    const std::size_t dataSize = WordAt(file, at + 6);
    if (dataSize > file.size() - at - kGroup - kCrc - kTail) break;
    const bool info = file[at + 4] == 0 && file[at + 5] == 8;
    if (!info) {
      tq::test::ParsedRecord record;
      record.data.assign(file.begin() + static_cast<std::ptrdiff_t>(at + kGroup),
                         file.begin() + static_cast<std::ptrdiff_t>(at + kGroup + dataSize));
      tq::test::SealInside(record);
      std::copy(record.data.begin(), record.data.end(), file.begin() + static_cast<std::ptrdiff_t>(at + kGroup));
    }
    PutWord(file, at, static_cast<std::uint32_t>(kGroup + dataSize + kCrc));
    PutWord(file, at + kGroup + dataSize, FormatCrc(file.data() + at, kGroup + dataSize));
    at += kGroup + dataSize + kCrc;
  }
  if (file.size() - at >= kCrc) PutWord(file, at, FormatCrc(file.data() + kHeader, at - kHeader));
  return file;
}

}  // namespace tq::fuzz
