#pragma once
// Why a conversion failed; each code has one fixed text.
#include <cstdint>
#include <string>
#include <string_view>

namespace tq::fw {

enum class ConversionError {
  FileHeader,
  DeviceHeader,
  GroupHeader,
  InfoRecord,
  RecordCrc,
  SystemRecord,
  CalibrationRecord,
  CalibrationCrc,
  ArchiveRecord,
  NetworkRecord,
  TargetNotCreated,
  TargetNotWritten,
  // Refusals of a source that could be read but must not be converted.
  SourceNotRegular,
  SameFile,
  SourceHeader,
  RecordKind,
  VersionMismatch,
  RecordTooShort,
  SourceRecordCrc,
  SourceFileCrc,
  SourceDamaged,
  // A blocked record whose header or block CRC does not match its bytes.
  SourceBlockCrc,
  // A blocked record of no layout this library knows, or whose header or
  // blocks disagree with the layout its signature names.
  SourceRecordLayout,
  // A group header whose record length is not its data size plus the
  // group header and record CRC around the data.
  SourceRecordLength,
  // The tables of the source's own firmware are not to be had: the library
  // answered with the tables of another version.
  SourceTablesMissing,
};

// Also the text of a conversion that ran out of memory, so it is given
// without allocating.
inline constexpr std::string_view kTargetNotWrittenText = "Unable to Write Target File";

// The missing tables' text names the library of the source's table number.
std::string ConversionErrorText(ConversionError error, std::int32_t sourceTableNumber);

}  // namespace tq::fw
