#pragma once
// The CRC of every piece of a configuration file: reflected CRC-32
// (polynomial 0xEDB88320) started at all ones and stored without the final
// inversion. Passing a previous result continues a running CRC.
#include <cstddef>
#include <cstdint>

namespace tq::fw {

inline constexpr std::uint32_t kCrcStart = 0xFFFFFFFFu;

std::uint32_t UpdateCrc32(const void* bytes, std::size_t length, std::uint32_t value);

}  // namespace tq::fw
