#pragma once
// The layouts of the blocked records that this library knows, of every
// build, named by their layout signature: a record's signature says which
// layout its bytes must have and whose firmware's tables read them.
#include <cstdint>

#include "configuration_file.h"

namespace tq::fw {

struct RecordLayout {
  Record record;
  std::uint32_t signature;
  std::uint32_t dataSize;
  std::uint32_t blockCount;
  std::uint32_t blocksEnd;    // image offset right behind the last block's CRC
  std::uint32_t tableNumber;  // the firmware whose layout it is; 0 when all builds share it
};

// The layout of a record kind under a signature, or none.
const RecordLayout* FindLayout(Record record, std::uint32_t signature);

}  // namespace tq::fw
