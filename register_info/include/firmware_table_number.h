#pragma once
// The table number of a firmware version text: the digits without the point,
// folded so that several versions share one number. B8x00Registers chooses a
// version's library by it, and the converter tells by it whose tables a
// source's version text asks for.
#include <algorithm>
#include <boost/algorithm/string/erase.hpp>
#include <cctype>
#include <cstdint>
#include <limits>
#include <string>

namespace tq::regs {

namespace table_number_detail {

// Leading blanks, an optional sign, then digits up to the first non-digit;
// 0 without digits. Too many digits saturate instead of wrapping.
inline std::int32_t ReadDecimal(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kLimit) value = kLimit;
  }
  if (negative) return static_cast<std::int32_t>(-value);
  return static_cast<std::int32_t>(std::min<std::int64_t>(value, kLimit - 1));
}

inline std::int32_t Fold(std::int32_t n) {
  if (n >= 1066 && n <= 1071) return 1100;
  if (n >= 1101 && n <= 1103) return 1103;
  if (n >= 1222 && n <= 1224) return 1224;
  if (n == 1226 || n == 1227) return 1227;
  if (n == 1904 || n == 1905) return 2002;
  if (n >= 2000 && n <= 2002) return 2002;
  return n;
}

}  // namespace table_number_detail

inline std::int32_t FirmwareTableNumber(const char* version) {
  const std::string digits = boost::algorithm::erase_all_copy(std::string(version ? version : ""), ".");
  return table_number_detail::Fold(table_number_detail::ReadDecimal(digits));
}

}  // namespace tq::regs
