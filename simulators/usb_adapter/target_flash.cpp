/*
 * Keeps the simulated flash as a file of `size` bytes. Erasing writes the whole file as 0xFF.
 * Programming reads the file, lays each chunk over it in memory and writes it whole again. Both
 * writes go to a .tmp file that is then renamed over the target.
 */
#include "target_flash.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tq::sim {
namespace fs = std::filesystem;

namespace {

std::string ReadFlash(const fs::path& file, uint32_t size) {
  std::ifstream in(file, std::ios::binary);
  // A missing or unreadable file yields no bytes here. The resize below also cuts a longer file
  // down to `size`.
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  // A target that was never erased reads as erased flash of its size.
  bytes.resize(size, '\xFF');
  return bytes;
}

// Beside the target, then renamed: a reader never sees half a flash.
bool WriteFlash(const fs::path& file, const std::string& bytes) {
  const fs::path tmp = file.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(tmp, file, ec);
  return !ec;
}

}  // namespace

FlashOutcome EraseFlash(const fs::path& file, uint32_t size) {
  if (!WriteFlash(file, std::string(size, '\xFF'))) return {FlashResult::CannotWrite, 0};
  return {};
}

FlashOutcome ProgramFlash(const fs::path& file, uint32_t size, const HexImage& image) {
  std::string flash = ReadFlash(file, size);
  for (const auto& chunk : image.chunks) {
    for (size_t i = 0; i < chunk.bytes.size(); ++i) {
      // The sum is 64-bit so an address near the top cannot wrap: 0xFFFFFFFF plus 1 gives
      // 0x100000000, which is then out of range.
      const uint64_t at = uint64_t{chunk.address} + i;
      if (at >= size) return {FlashResult::OutOfRange, static_cast<uint32_t>(at)};
      // Any byte that is not 0xFF has been written since the last erase, so two chunks over the
      // same address are refused. Returning here, before WriteFlash, leaves the file as it was.
      if (static_cast<uint8_t>(flash[at]) != 0xFF)
        return {FlashResult::NotErased, static_cast<uint32_t>(at)};
      flash[at] = static_cast<char>(chunk.bytes[i]);
    }
  }
  if (!WriteFlash(file, flash)) return {FlashResult::CannotWrite, 0};
  return {};
}

}  // namespace tq::sim
