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
};

std::string_view ConversionErrorText(ConversionError error);

}  // namespace tq::fw
