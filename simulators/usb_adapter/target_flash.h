#pragma once
// The virtual target's flash, kept in a file so a test reads it after the
// program has ended. Erased bytes are 0xFF; a byte is written only once
// between erases, as on the real part.
#include <cstdint>
#include <filesystem>
#include <string>

#include "intel_hex.h"

namespace tq::sim {

enum class FlashResult { Ok, OutOfRange, NotErased, CannotWrite };

struct FlashOutcome {
  FlashResult result = FlashResult::Ok;
  uint32_t address = 0;  // where a write was refused
};

FlashOutcome EraseFlash(const std::filesystem::path& file, uint32_t size);
// Writes every chunk or nothing.
FlashOutcome ProgramFlash(const std::filesystem::path& file, uint32_t size, const HexImage& image);

}  // namespace tq::sim
