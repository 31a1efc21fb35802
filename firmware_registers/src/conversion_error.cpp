/*
 * Maps each ConversionError to the fixed message shown for it. Only the missing-tables case
 * depends on sourceTableNumber, and MissingLibraryText names the library for that table number.
 * TargetNotWritten gives the shared kTargetNotWrittenText constant, the same text given when a
 * conversion runs out of memory. Each other code returns a literal.
 */
#include "conversion_error.h"

#include "firmware_library_names.h"

namespace tq::fw {

// The switch lists every enumerator with no default, so compilers can warn when a new code has no
// text; the fallback after it answers only values outside the enum, such as a cast integer.
std::string ConversionErrorText(ConversionError error, std::int32_t sourceTableNumber) {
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
      // Kept apart from RecordCrc: the pipeline raises it only when it cannot read the calibration
      // record's CRC.
      return "Unabled to Read Record CRC";
    case ConversionError::ArchiveRecord:
      return "Wrong Archive Record Header Size";
    case ConversionError::NetworkRecord:
      return "Wrong Network Record Header Size";
    case ConversionError::TargetNotCreated:
      return "Unable to Create Target File";
    case ConversionError::TargetNotWritten:
      // Copies the shared constant so this text matches the one given without allocating when
      // memory runs out.
      return std::string(kTargetNotWrittenText);
    case ConversionError::SourceNotRegular:
      return "Source Is Not a Regular File";
    case ConversionError::SameFile:
      return "Source and Target Are the Same File";
    case ConversionError::SourceHeader:
      return "Source File Header Damaged";
    case ConversionError::RecordKind:
      return "Source Record Kind Error";
    case ConversionError::VersionMismatch:
      return "Source Records Do Not Match Its Version";
    case ConversionError::RecordTooShort:
      return "Source Record Too Short";
    case ConversionError::SourceRecordCrc:
      return "Source Record CRC Error";
    case ConversionError::SourceFileCrc:
      return "Source File CRC Error";
    case ConversionError::SourceDamaged:
      return "Source File Damaged";
    case ConversionError::SourceBlockCrc:
      return "Source Block CRC Error";
    case ConversionError::SourceRecordLayout:
      return "Source Record Layout Error";
    case ConversionError::SourceRecordLength:
      return "Source Record Length Error";
    case ConversionError::SourceTablesMissing:
      // The only case that uses sourceTableNumber.
      return tq::regs::MissingLibraryText(sourceTableNumber);
  }
  return "Conversion Failed";
}

}  // namespace tq::fw
