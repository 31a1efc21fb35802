#pragma once
#include <cstdint>

#include "firmware_table_number.h"

namespace tq::regs {

// Below this table number a firmware has no boot-loader flags code.
inline constexpr std::int32_t kFirstFlagsTableNumber = 2156;

}  // namespace tq::regs
