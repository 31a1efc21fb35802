#pragma once
// The table number of a firmware version text: the digits without the point,
// folded so that several versions share one number.
#include <cstdint>

namespace tq::regs {

std::int32_t FirmwareTableNumber(const char* version);

// Below this table number a firmware has no boot-loader flags code.
inline constexpr std::int32_t kFirstFlagsTableNumber = 2156;

}  // namespace tq::regs
