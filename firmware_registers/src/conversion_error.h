#pragma once
// Why a conversion failed; each code has one fixed text.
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
};

std::string_view ConversionErrorText(ConversionError error);

}  // namespace tq::fw
