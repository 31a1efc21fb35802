#include "conversion_error.h"

namespace tq::fw {

std::string_view ConversionErrorText(ConversionError error) {
  switch (error) {
    case ConversionError::FileHeader:
      return "Wrong BDF Header Size";
    case ConversionError::DeviceHeader:
      return "Wrong Device Record Header Size";
    case ConversionError::GroupHeader:
      return "Wrong Group Record Header Size";
    case ConversionError::InfoRecord:
      return "Wrong Info Record Size";
    case ConversionError::RecordCrc:
      return "Unable to Read Record CRC";
    case ConversionError::SystemRecord:
      return "Wrong System Record Header Size";
    case ConversionError::CalibrationRecord:
      return "Wrong Calibration Record Header Size";
    case ConversionError::CalibrationCrc:
      return "Unabled to Read Record CRC";
    case ConversionError::ArchiveRecord:
      return "Wrong Archive Record Header Size";
    case ConversionError::NetworkRecord:
      return "Wrong Network Record Header Size";
    case ConversionError::TargetNotCreated:
      return "Unable to Create Target File";
    case ConversionError::TargetNotWritten:
      return "Unable to Write Target File";
  }
  return "Conversion Failed";
}

}  // namespace tq::fw
