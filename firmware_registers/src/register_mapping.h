#pragma once
// Moving register values from a source record image into a target image
// by match id, so a register keeps its value whatever its id, name or place
// in the other firmware version.
#include <cstdint>
#include <span>

#include "converter_tables.h"

namespace tq::fw {

enum class Selection { System, Network, Archive };

inline constexpr std::uint32_t kNoRegister = 0xFFFFFFFFu;

std::uint32_t SourceMatchId(const ConverterTables& tables, std::uint32_t registerId);
std::int32_t TargetConfigOffset(const ConverterTables& tables, std::uint32_t matchId);
std::uint32_t TargetIdForMatch(const ConverterTables& tables, std::uint32_t matchId);
std::int32_t TargetCollectionOffset(const ConverterTables& tables, std::uint32_t matchId);

// Offsets outside either image are passed over.
void ConvertConfigRegisters(const ConverterTables& tables, std::span<const std::uint8_t> source,
                            std::span<std::uint8_t> target, Selection selection);
void CopyCollectionValues(const ConverterTables& tables, std::span<const std::uint8_t> source,
                          std::span<std::uint8_t> target);

}  // namespace tq::fw
