#pragma once
// The blocks inside a checked source's records, walked by the block lists of
// the tables that will read them, before a target exists: a block whose CRC
// does not match is refused instead of copied or converted under fresh CRCs.
#include <optional>

#include "conversion_error.h"
#include "converter_tables.h"
#include "source_check.h"

namespace tq::fw {

// A record of this build's layout, or of a layout all builds share, is
// walked by the build's own lists; one of another build's layout by the
// lists of the source tables, which must lay that layout out (else they are
// not the source firmware's own tables). Each block sits where the lists
// put it, carries its record's tag and number and its length, and its CRC
// matches.
std::optional<ConversionError> CheckSourceBlocks(const CheckedSource& source, const ConverterTables& tables);

}  // namespace tq::fw
