#pragma once
// The whole source file checked against the format before a target exists:
// a damaged source is refused instead of converted into a file with fresh,
// valid CRCs over the damage.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "configuration_file.h"
#include "conversion_error.h"
#include "record_layouts.h"

namespace tq::fw {

// Largest source info record the converter takes.
inline constexpr std::size_t kInfoAreaSize = 600;

// What the check found out about a whole source.
struct CheckedSource {
  struct Piece {
    std::span<const std::uint8_t> data;
    const RecordLayout* layout = nullptr;  // a blocked record of a known layout
    bool present = false;
  };
  VersionReading version;
  std::int32_t tableNumber = 0;  // whose tables the version text asks for
  Piece records[5];              // by Record
  const Piece& Of(Record record) const { return records[static_cast<int>(record)]; }
  Piece& Of(Record record) { return records[static_cast<int>(record)]; }
};

// A source that ends early fails with the text of the piece that could not
// be read, in file order; then the header (its version text terminated), the
// record kinds and order (the archive record where the source's version says
// it is), each record's data size, every record CRC and the record length its
// group header gives; inside each blocked record its header CRC and the
// layout its signature names (size, header fields); then the file CRC, the
// end marker, nothing behind it, and the device header's record count and
// total size; last, whether the records' layouts are of one firmware and the
// version text asks for that firmware's tables.
std::optional<ConversionError> CheckSource(std::span<const std::uint8_t> file, CheckedSource& checked);

}  // namespace tq::fw
