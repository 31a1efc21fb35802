#pragma once
// Turns one captured device message into a line of text in the words of a
// firmware version's register tables.
#include <cstdint>
#include <string>

#include "register_records.h"
#include "table_view.h"

namespace tq::regs {

struct DecoderTables {
  TableView<CommandRecord> commands;
  TableView<SlaveStructureRecord> structures;
  TableView<RegisterRecord> config;
  TableView<RegisterRecord> ref;
  TableView<RegisterRecord> collections;
};

struct DecodedMessage {
  std::string line;
  std::string slaveTag;
};

// `message` holds at least 284 bytes.
DecodedMessage DecodeFirmwareMessage(const DecoderTables& tables, const unsigned char* message,
                                     std::uint16_t detailLevel);

}  // namespace tq::regs
