// Version numbers, the per-firmware register library test and the
// conversion of a configuration archive into a restore file.
#include <filesystem>

#include "b8x00_registers.h"
#include "configuration_copy.h"
#include "firmware_version.h"
#include "frm_main.h"
#include "tq/shared_object_check.h"

namespace tq {
namespace fs = std::filesystem;

int TMainForm::VersionToNumber(float version) { return VersionNumberOf(version); }

// The loader's own test: a cut or foreign file is no library, and the
// register-information library would convert with another version's tables
// in its place.
bool TMainForm::RegisterLibraryExists(float version) {
  return platform::SharedObjectDefect(ProgramFolder() / "Registers" / RegisterLibraryFileName(VersionToNumber(version)))
      .empty();
}

bool TMainForm::ConfigNeedsConversion(int flagsA, int flagsB, float version) {
  const int n = VersionToNumber(version);
  FNewNotBelow2000 = n > kNewFirmwareAbove;
  return flagsA != flagsB || n < kSeparateConfigUploadBelow;
}

bool TMainForm::ConvertConfigToBrf() { return ConvertConfigToBrf(LinkedConvertToFirmwareVersion()); }

bool TMainForm::ConvertConfigToBrf(ConvertToFirmwareVersionFn convert) {
  const fs::path path(edFlashFile.caption);
  const std::string name = path.filename().string();
  std::error_code ec;
  // A failed conversion fails the run it belongs to.
  auto fail = [&](const std::string& line) {
    LogLine(line);
    SetErrorBit(kFlashingError, line);
    return false;
  };
  if (edFlashFile.caption.empty() || !fs::is_regular_file(path, ec))
    return fail("Error: File - " + name + " does not exist");
  LogLine("Converting File: " + name + " to Configuration (*.BRF) Format");
  const VersionRead read = ReadConfigVersion(path);
  if (!read.ok()) return fail("Error: " + VersionErrorText(read.error));
  const std::string versionText = FirmwareVersionText(read.version);
  // A file of the user's is never replaced: the restore file takes the
  // first free name beside the archive.
  const fs::path wanted = RestoreFileNameFor(name, path.extension().string());
  std::string reason;
  const fs::path destination = ReserveNewFile(path.parent_path().empty() ? fs::path(".") : path.parent_path(),
                                              wanted.stem().string(), wanted.extension().string(), 0666, reason);
  if (destination.empty()) return fail("Error: " + reason);
  char errorText[regs::kConversionErrorTextSize + 1] = {};
  if (convert(path.c_str(), destination.c_str(), versionText.c_str(), errorText) == 0) {
    fs::remove(destination, ec);
    errorText[regs::kConversionErrorTextSize] = '\0';
    return fail("Error: " + std::string(errorText));
  }
  LogLine("Successful Conversion to Configuration (*.BRF) Format");
  LogLine("Restore file written at: " + destination.string());
  SetFlashFileText(destination.string());
  return true;
}

}  // namespace tq
