#pragma once
// Everything one build compiles in for its firmware version. The library is
// built once per version with TQ_TABLE_NUMBER set to that version's table
// number; nothing else in the converter branches on the version.
#include <cstdint>

#include "register_table_symbols.h"

#ifndef TQ_TABLE_NUMBER
#error "TQ_TABLE_NUMBER must name the firmware version of this build"
#endif

#define TQ_BUILD_SYM2(n, name) TQ_REGS_SYM(n, name)
#define TQ_BUILD_TABLE(name) TQ_BUILD_SYM2(TQ_TABLE_NUMBER, name)
#define TQ_DECLARE_BUILD_TABLES2(n) TQ_DECLARE_REGISTER_TABLES(n)
#define TQ_DECLARE_BUILD_TABLES(n) TQ_DECLARE_BUILD_TABLES2(n)
TQ_DECLARE_BUILD_TABLES(TQ_TABLE_NUMBER)

namespace tq::fw {

// Fields of a record's header template that differ between the records.
struct RecordTemplate {
  std::uint32_t blockTag;
  std::uint32_t blockWord;
  std::uint32_t wordB;
  std::uint32_t wordC;
  std::uint32_t layoutSignature;
  std::uint32_t wordD;
  std::uint32_t wordE;
  std::uint32_t imageSize;
};

struct BuildValues {
  std::uint32_t tableNumber;
  const char* versionText;
  float version;
  std::uint32_t infoEntries;
  std::uint32_t systemSize;
  std::uint32_t calibrationSize;
  std::uint32_t archiveSize;
  std::uint32_t networkSize;
  std::uint32_t networkBlocks;
  std::uint32_t systemSignature;
  std::uint32_t networkSignature;
  // Sources below 3.002 keep the target's Wi Fi and fourth serial port defaults.
  bool keepsNewProtocolDefaults;
};

inline constexpr std::uint32_t kCalibrationSignature = 0x83EF1403u;
inline constexpr std::uint32_t kArchiveSignature = 0x03CFB469u;

#if TQ_TABLE_NUMBER == 3005
inline constexpr BuildValues kBuild{3005, "3.005", 3.005f, 63, 124640, 49256, 3236, 1420, 6,
                                    0x850CFED3u, 0x1A72B204u, true};
#elif TQ_TABLE_NUMBER == 3000
inline constexpr BuildValues kBuild{3000, "3.000", 3.0f, 62, 124468, 49256, 3236, 1196, 4,
                                    0x2D84E9F4u, 0xBB2009E7u, false};
#else
#error "no build values for this firmware version"
#endif

inline constexpr std::uint32_t InfoSize() { return 12 + 8 * kBuild.infoEntries; }
// The record image buffer holds a system record and, behind it, room for the archive.
inline constexpr std::uint32_t RecordImageSize() { return kBuild.systemSize + kBuild.archiveSize; }

inline constexpr RecordTemplate kSystemTemplate{0xFFFA5000u, 0x07150220u, 0x00050000u, 0x00050000u,
                                                kBuild.systemSignature, 14024, 0x0057011Du, kBuild.systemSize};
inline constexpr RecordTemplate kCalibrationTemplate{0xFFFB5000u, 0, 0x0005000Du, 0x0005000Bu,
                                                     kCalibrationSignature, 232, 0, kBuild.calibrationSize};
inline constexpr RecordTemplate kNetworkTemplate{0xFFFC5000u, kBuild.networkBlocks, 0x00050000u, 0x00050000u,
                                                 kBuild.networkSignature, 0, 0, kBuild.networkSize};
inline constexpr RecordTemplate kArchiveTemplate{0xFFFE5000u, 5, 0x00050000u, 0x00050000u,
                                                 kArchiveSignature, 0, 0x00180000u, kBuild.archiveSize};

// Version thresholds, compared in float like the versions they test.
inline constexpr float kArchiveRecordAbove = 2.154f;
inline constexpr float kOldReferencesBelow = 1.2f;
inline constexpr float kNewProtocolDefaultsBelow = 3.002f;

}  // namespace tq::fw
