#pragma once
// Exported interface of B8x00Registers. The program links it; test clients
// resolve the same names with dlsym and use the pointer types below.
#include <cstdint>

#include "register_records.h"
#include "tq/export.h"

#if defined(_WIN32)
#define TQ_REGISTERS_API extern "C" __declspec(dllimport)
#else
#define TQ_REGISTERS_API extern "C"
#endif
#ifndef TQ_REGISTERS_BUILD
#define TQ_REGISTERS_DECL TQ_REGISTERS_API
#else
#define TQ_REGISTERS_DECL TQ_EXPORT
#endif

// Longest error text any conversion writes, terminator included; the program
// passes a buffer of exactly this size.
inline constexpr std::size_t kConversionErrorTextSize = 500;
// Longest decoder line the field widths allow, terminator included.
inline constexpr std::size_t kCommandStringSize = 658;
// Slave tag with its terminator.
inline constexpr std::size_t kSlaveTagSize = 5;
// Bytes of a captured message the decoder reads.
inline constexpr std::size_t kFirmwareMessageSize = 284;

TQ_REGISTERS_DECL const char* TQ_CALL GetCurrentFirmwareVersion();
TQ_REGISTERS_DECL const char* TQ_CALL GetSupportedFirmwareVersions();

TQ_REGISTERS_DECL const tq::regs::CommandRecord* TQ_CALL GetFirmwareCommandList(const char* version);
TQ_REGISTERS_DECL const tq::regs::SlaveStructureRecord* TQ_CALL GetFirmwareSlaveStructureList(const char* version);
TQ_REGISTERS_DECL const tq::regs::OverrideRecord* TQ_CALL GetFirmwareOverrideList(const char* version);
TQ_REGISTERS_DECL const tq::regs::RegisterRecord* TQ_CALL GetFirmwareConfigList(const char* version);
TQ_REGISTERS_DECL const tq::regs::RegisterRecord* TQ_CALL GetFirmwareCalibrList(const char* version);
TQ_REGISTERS_DECL const tq::regs::RegisterRecord* TQ_CALL GetFirmwareCollectionList(const char* version);
TQ_REGISTERS_DECL const tq::regs::RegisterRecord* TQ_CALL GetFirmwareRefList(const char* version);
TQ_REGISTERS_DECL const tq::regs::CollectionId* TQ_CALL GetFirmwareNotLegalRelevantCollection(const char* version);
TQ_REGISTERS_DECL std::int32_t TQ_CALL GetFirmwareCommandListSize(const char* version);
TQ_REGISTERS_DECL std::int32_t TQ_CALL GetFirmwareSlaveStructureListSize(const char* version);
TQ_REGISTERS_DECL std::int32_t TQ_CALL GetFirmwareOverrideListSize(const char* version);
TQ_REGISTERS_DECL std::int32_t TQ_CALL GetFirmwareConfigListSize(const char* version);
TQ_REGISTERS_DECL std::int32_t TQ_CALL GetFirmwareCalibrListSize(const char* version);
TQ_REGISTERS_DECL std::int32_t TQ_CALL GetFirmwareCollectionListSize(const char* version);
TQ_REGISTERS_DECL std::int32_t TQ_CALL GetFirmwareRefListSize(const char* version);
TQ_REGISTERS_DECL std::int32_t TQ_CALL GetFirmwareNotLegalRelevantCollectionSize(const char* version);

// Nonzero when the conversion succeeded; otherwise a text (at most
// kConversionErrorTextSize bytes with its terminator) is in errorText.
TQ_REGISTERS_DECL std::int32_t TQ_CALL ConvertToFirmwareVersion(const char* sourcePath, const char* destinationPath,
                                                                const char* targetVersion, char* errorText);
// Boot-loader flags code of a version, -1 below table number 2156 or when no
// per-firmware library answers.
TQ_REGISTERS_DECL std::int32_t TQ_CALL GetFirmwareBootLoaderFlagsVersion(const char* version);

// One line of text for a captured message (kFirmwareMessageSize bytes);
// output needs kCommandStringSize bytes, slaveTag kSlaveTagSize.
TQ_REGISTERS_DECL std::int32_t TQ_CALL GetFirmwareCommandString(const char* version, const void* message, char* output,
                                                                char* slaveTag, std::uint16_t detailLevel);

namespace tq::regs {
// Function types of the exports, for callers that resolve them by name.
using VersionTextFn = const char*(TQ_CALL*)();
using ConvertFn = std::int32_t(TQ_CALL*)(const char*, const char*, const char*, char*);
using FlagsFn = std::int32_t(TQ_CALL*)(const char*);
using CommandStringFn = std::int32_t(TQ_CALL*)(const char*, const void*, char*, char*, std::uint16_t);
template <class R>
using ListFn = const R*(TQ_CALL*)(const char*);
using SizeFn = std::int32_t(TQ_CALL*)(const char*);
}  // namespace tq::regs
