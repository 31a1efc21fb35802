#pragma once
// The whole source file checked against the format before a target exists:
// a damaged source is refused instead of converted into a file with fresh,
// valid CRCs over the damage.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "conversion_error.h"

namespace tq::fw {

// Largest source info record the converter takes.
inline constexpr std::size_t kInfoAreaSize = 600;

// A source that ends early fails with the text of the piece that could not
// be read, in file order; then the header, the record kinds and order (the
// archive record where the source's version says it is), each record's data
// size, every record CRC, the file CRC and the end marker.
std::optional<ConversionError> CheckSource(std::span<const std::uint8_t> file);

}  // namespace tq::fw
