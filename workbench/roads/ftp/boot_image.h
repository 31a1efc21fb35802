#pragma once
// The boot-image record: how the chosen file goes onto the instrument, the
// boot-loader options the instrument is asked to carry out afterwards and
// whether it is reset.
#include <array>
#include <cstdint>
#include <string>

namespace tq {
class IniStore;

enum class FileKind : int {
  BootImage = 0,
  WebImage = 1,
  ProtocolMap = 2,
  ThermoTables = 3,
  LogicProgram = 4,
  ConfigRestore = 5,
};

// The options in record order.
enum class BootOption : int {
  M4, WEB, Full, M0, RM4, RM0, BLD, RWEB, CFG, LOG, MAP, TAB, ALE, AIC, ARF, AAC, ALL,
  FirmwareSaveM4, FirmwareSaveM0, FirmwareSaveWEB, RestoreM4, RestoreM0, RestoreWEB,
};
inline constexpr int kBootOptionCount = 23;

struct BootOptionInfo {
  BootOption option;
  const char* settingsKey;  // in [B8600_OPTIONS]
  bool overrideDefault;
  const char* markerFile;
  bool localFile;           // CreateOptionMarkerFiles makes one
  uint32_t bit;             // in the update-flags word; CFG see CfgBit
};
const BootOptionInfo& OptionInfo(BootOption option);

inline constexpr const char* kOptionsSection = "B8600_OPTIONS";
inline constexpr const char* kSoftResetMarker = "SoftReset.exe";

struct B8500_Boot_Image {
  std::string name;      // remote base name; ".bin", or ".brf" for kind 5, is appended
  std::string typeText;  // shown in the log lines
  FileKind kind = FileKind::BootImage;
  std::array<bool, kBootOptionCount> options{};
  int optionCount = 0;
  bool SoftReset = false;

  bool Has(BootOption o) const { return options[static_cast<size_t>(o)]; }
  void Set(BootOption o, bool on) { options[static_cast<size_t>(o)] = on; }
};

// The extension text is compared exactly (".BIN", ".PMAP" ...).
FileKind FileKindOf(const std::string& extension);
B8500_Boot_Image BuildBootImageRecord(const std::string& extension, const IniStore& settings);

// The CFG bit depends on the configuration's source firmware.
uint32_t CfgBit(bool oldBelow1236);
uint32_t UpdateFlagsWord(const B8500_Boot_Image& record, bool oldBelow1236);
// "UpdateFlags_" and the word as 8 upper-case hexadecimal digits.
std::string MakeUpdateFlagsName(const B8500_Boot_Image& record, bool oldBelow1236);

}  // namespace tq
