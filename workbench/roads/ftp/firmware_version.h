#pragma once
// Firmware versions as the program forms them: the float32 of a boot image
// (bytes 4-7) or of a configuration header's text (byte 29), the version
// text with three decimals and a point whatever the locale, and the version
// number without the point that names a per-firmware register library.
#include <cstdint>
#include <filesystem>
#include <string>

namespace tq {

// Thresholds of the version number.
inline constexpr int kSeparateConfigUploadBelow = 1236;
inline constexpr int kNewFirmwareAbove = 1999;

enum class VersionError {
  None,
  FileUnreadable,
  BootImageTooShort,
  ConfigTooShort,
  NotANumber,
};
std::string VersionErrorText(VersionError e);

struct VersionRead {
  float version = 0.0f;
  VersionError error = VersionError::None;
  bool ok() const { return error == VersionError::None; }
};

// "3.005" for 3.005f: fixed, three decimals, rounded from the float's exact
// value, always with a point.
std::string FirmwareVersionText(float version);
// The leading digits of the version text without its points; 0 when none.
int VersionNumberOf(float version);
// Fixed notation with a point whatever the locale ("%0.2f").
std::string FormatFixed(double value, int decimals);

// Float32, little-endian, at bytes 4-7.
VersionRead ReadBootImageVersion(const std::filesystem::path& path);
// The text up to its first zero byte in the 20-byte field at byte 29 of the
// 163-byte header.
VersionRead ReadConfigVersion(const std::filesystem::path& path);
// A whole decimal number ("3.005"), nothing before or after it.
VersionRead ParseVersionText(const std::string& text);

// File name of the per-firmware register library of a version number.
std::string RegisterLibraryFileName(int versionNumber);

// B8x00Registers' conversion entry: nonzero when the file was converted.
using ConvertToFirmwareVersionFn = int32_t (*)(const char* source, const char* destination,
                                               const char* versionText, char* errorText);
// The library's own entry, or null while the library offers none.
ConvertToFirmwareVersionFn LinkedConvertToFirmwareVersion();

// Size of the error buffer handed to the register-information library.
inline constexpr size_t kConvertErrorBufferSize = 500;

// Every occurrence of the extension text, compared without regard to case,
// replaced by ".brf".
std::string RestoreFileNameFor(const std::string& fileName, const std::string& extension);

}  // namespace tq
