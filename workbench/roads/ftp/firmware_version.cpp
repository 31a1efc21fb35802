/*
 * Reads firmware versions from boot images and configuration headers, and turns them into text,
 * numbers and file names. FormatFixed uses to_chars, so the text never depends on the locale.
 * VersionNumberOf is built from that text, and it names the register library through
 * RegisterLibraryFileName. ParseVersionText accepts only a whole unsigned decimal.
 */
#include "firmware_version.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <fstream>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/erase.hpp>

#include "b8x00_registers.h"

namespace tq {
namespace fs = std::filesystem;

namespace {
constexpr size_t kBootImageVersionOffset = 4;
constexpr size_t kConfigHeaderSize = 163;
constexpr size_t kConfigVersionOffset = 29;
constexpr size_t kConfigVersionField = 20;
}  // namespace

std::string VersionErrorText(VersionError e) {
  switch (e) {
    case VersionError::None: return "";
    case VersionError::FileUnreadable: return "File could not be read";
    case VersionError::BootImageTooShort: return "Boot image is shorter than 8 bytes";
    case VersionError::ConfigTooShort: return "Configuration file is shorter than its header";
    case VersionError::NotANumber: return "Firmware version is not a number";
  }
  return "";
}

// to_chars in fixed notation with a precision rounds from the exact value. A result longer than 64
// characters fails and gives "0".
std::string FormatFixed(double value, int decimals) {
  std::array<char, 64> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                 std::chars_format::fixed, decimals);
  if (ec != std::errc()) return "0";
  return std::string(buf.data(), end);
}

// Example: 3.005f is stored just below 3.005 and still formats as "3.005".
std::string FirmwareVersionText(float version) { return FormatFixed(static_cast<double>(version), 3); }

// Example: "3.005" loses its point, giving 3005, and 1.236 gives 1236. A leading "-" or "nan"
// yields 0. The check runs before the multiply, so the value stays at most 1000000009.
int VersionNumberOf(float version) {
  std::string text = FirmwareVersionText(version);
  boost::algorithm::erase_all(text, ".");
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    if (n > 100000000) break;  // far beyond any firmware; keeps the int in range
    n = n * 10 + (c - '0');
  }
  return n;
}

VersionRead ParseVersionText(const std::string& text) {
  VersionRead r;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // The first character must be a digit or a point. This rejects signs, leading spaces, "inf" and
  // "nan", and from_chars would take a leading "-".
  if (first == last || !(std::isdigit(static_cast<unsigned char>(*first)) || *first == '.')) {
    r.error = VersionError::NotANumber;
    return r;
  }
  auto [end, ec] = std::from_chars(first, last, r.version, std::chars_format::fixed);
  // Trailing text such as "3.005a" is rejected because end must reach last.
  if (ec != std::errc() || end != last) r.error = VersionError::NotANumber;
  return r;
}

VersionRead ReadBootImageVersion(const fs::path& path) {
  VersionRead r;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    r.error = VersionError::FileUnreadable;
    return r;
  }
  std::array<unsigned char, 8> head{};
  in.read(reinterpret_cast<char*>(head.data()), head.size());
  if (in.gcount() < static_cast<std::streamsize>(head.size())) {
    r.error = VersionError::BootImageTooShort;
    return r;
  }
  // The value is assembled little-endian from the bytes, so the host's byte order does not matter;
  // the bits are then taken as the float.
  const uint32_t bits = static_cast<uint32_t>(head[kBootImageVersionOffset]) |
                        static_cast<uint32_t>(head[kBootImageVersionOffset + 1]) << 8 |
                        static_cast<uint32_t>(head[kBootImageVersionOffset + 2]) << 16 |
                        static_cast<uint32_t>(head[kBootImageVersionOffset + 3]) << 24;
  std::memcpy(&r.version, &bits, sizeof r.version);
  return r;
}

VersionRead ReadConfigVersion(const fs::path& path) {
  VersionRead r;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    r.error = VersionError::FileUnreadable;
    return r;
  }
  std::array<char, kConfigHeaderSize> header{};
  in.read(header.data(), header.size());
  if (in.gcount() < static_cast<std::streamsize>(header.size())) {
    r.error = VersionError::ConfigTooShort;
    return r;
  }
  const char* field = header.data() + kConfigVersionOffset;
  // strnlen stops at 20 bytes, so a field with no zero byte is taken whole. Only spaces are
  // trimmed, so a tab makes the parse fail.
  std::string text(field, strnlen(field, kConfigVersionField));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  return ParseVersionText(text);
}

// Example: 3005 gives "B8x00_FR3005.so".
std::string RegisterLibraryFileName(int versionNumber) {
  return "B8x00_FR" + std::to_string(versionNumber) + ".so";
}

ConvertToFirmwareVersionFn LinkedConvertToFirmwareVersion() { return &::ConvertToFirmwareVersion; }

std::string RestoreFileNameFor(const std::string& fileName, const std::string& extension) {
  // The guard is needed: an empty needle would match at every position without advancing pos, and
  // the loop would never end.
  if (extension.empty()) return fileName;
  const std::string hay = boost::algorithm::to_lower_copy(fileName);
  const std::string needle = boost::algorithm::to_lower_copy(extension);
  std::string out;
  size_t pos = 0;
  // Example: "Plant.CFG.cfg" with ".cfg" gives "Plant.brf.brf". Lower-casing keeps each byte's
  // position, so offsets into hay index fileName.
  for (size_t hit; (hit = hay.find(needle, pos)) != std::string::npos; pos = hit + needle.size())
    out += fileName.substr(pos, hit - pos) + ".brf";
  return out + fileName.substr(pos);
}

}  // namespace tq
