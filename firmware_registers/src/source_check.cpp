#include "source_check.h"

#include <cmath>

#include <cstring>

#include "build_values.h"
#include "configuration_file.h"
#include "crc32.h"
#include "firmware_table_number.h"

namespace tq::fw {
namespace {

template <class T>
T Load(const std::uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The texts of the reads of one record, as the conversion gives them.
struct RecordTexts {
  ConversionError data;
  ConversionError crc;
};

RecordTexts TextsOf(Record record) {
  switch (record) {
    case Record::Info:
      return {ConversionError::InfoRecord, ConversionError::RecordCrc};
    case Record::System:
      return {ConversionError::SystemRecord, ConversionError::RecordCrc};
    case Record::Calibration:
      return {ConversionError::CalibrationRecord, ConversionError::CalibrationCrc};
    case Record::Archive:
      return {ConversionError::ArchiveRecord, ConversionError::RecordCrc};
    case Record::Network:
      break;
  }
  return {ConversionError::NetworkRecord, ConversionError::RecordCrc};
}

// Largest data the conversion has room for.
std::uint64_t CapacityOf(Record record) {
  if (record == Record::Info) return kInfoAreaSize;
  if (record == Record::System) return RecordImageSize();
  return UINT32_MAX;
}

bool IsKind(const GroupHeader& header, Record record) {
  const RecordKind k = KindOf(record);
  return header.kind == k.kind && header.subKind == k.subKind;
}

// An info record taken over as it is (of the build's entry count) needs all
// of the target's info record.
bool InfoLargeEnough(std::span<const std::uint8_t> data) {
  if (data.size() < sizeof(std::uint32_t)) return true;  // rebuilt: its count is not the build's
  return Load<std::uint32_t>(data.data()) != kBuild.infoEntries || data.size() >= InfoSize();
}

// A blocked record's header sealed and naming a layout the record has.
// A calibration record of a layout not known here is not converted, so
// its layout is not held against it.
std::optional<ConversionError> CheckBlockedRecord(Record record, std::span<const std::uint8_t> data,
                                                  CheckedSource::Piece& piece) {
  if (data.size() < sizeof(RecordHeader)) return ConversionError::RecordTooShort;
  const auto header = Load<RecordHeader>(data.data());
  if (header.headerCrc != UpdateCrc32(data.data(), offsetof(RecordHeader, headerCrc), kCrcStart))
    return ConversionError::SourceBlockCrc;
  const RecordLayout* layout = FindLayout(record, header.layoutSignature);
  if (layout == nullptr) {
    if (record == Record::Calibration) return std::nullopt;
    return ConversionError::SourceRecordLayout;
  }
  if (data.size() < layout->dataSize) return ConversionError::RecordTooShort;
  if (data.size() > layout->dataSize || header.blockTag != RecordTagOf(record) ||
      header.imageSize != layout->dataSize || (header.blockWord & 0xFFFFu) != layout->blockCount ||
      (layout->tableNumber != 0 && header.tableNumber != layout->tableNumber))
    return ConversionError::SourceRecordLayout;
  piece.layout = layout;
  return std::nullopt;
}

class Checker {
 public:
  Checker(std::span<const std::uint8_t> file, CheckedSource& checked) : file_(file), checked_(checked) {}

  std::optional<ConversionError> Run() {
    if (!Holds(sizeof(FileHeader))) return ConversionError::FileHeader;
    const auto header = Load<FileHeader>(file_.data());
    if (std::memcmp(header.magic, "bdf", 4) != 0 || header.headerSize != sizeof(FileHeader) ||
        header.headerCrc != UpdateCrc32(file_.data(), offsetof(FileHeader, headerCrc), kCrcStart))
      return ConversionError::SourceHeader;
    // The version text is a terminated text within its field.
    if (std::memchr(header.versionText, 0, sizeof header.versionText) == nullptr)
      return ConversionError::SourceHeader;
    at_ = sizeof(FileHeader);
    if (!Holds(sizeof(DeviceHeader))) return ConversionError::DeviceHeader;
    const auto device = Load<DeviceHeader>(Consume(sizeof(DeviceHeader)));
    checked_.version = ReadVersionText(header.versionText, sizeof header.versionText);
    checked_.tableNumber = tq::regs::FirmwareTableNumber(checked_.version.text.c_str());
    const bool versionHasArchive = checked_.version.value > kArchiveRecordAbove;

    for (Record record : {Record::Info, Record::System, Record::Calibration}) {
      GroupHeader group{};
      if (auto e = Group(group)) return e;
      if (!IsKind(group, record)) return ConversionError::RecordKind;
      if (auto e = Body(record, group)) return e;
    }
    GroupHeader group{};
    if (auto e = Group(group)) return e;
    const bool hasArchive = IsKind(group, Record::Archive);
    if (!hasArchive && !IsKind(group, Record::Network)) return ConversionError::RecordKind;
    if (hasArchive != versionHasArchive) return ConversionError::VersionMismatch;
    if (hasArchive) {
      if (auto e = Body(Record::Archive, group)) return e;
      if (auto e = Group(group)) return e;
      if (!IsKind(group, Record::Network)) return ConversionError::RecordKind;
    }
    if (auto e = Body(Record::Network, group)) return e;

    if (!Holds(sizeof(std::uint32_t)) || Load<std::uint32_t>(file_.data() + at_) != fileCrc_)
      return ConversionError::SourceFileCrc;
    at_ += sizeof(std::uint32_t);
    if (!Holds(sizeof kEndMarker) || Load<std::uint32_t>(file_.data() + at_) != kEndMarker)
      return ConversionError::SourceDamaged;
    // The device header's total spans the file up to its end marker, and the
    // end marker ends the file.
    if (device.recordCount != records_ || device.totalSize != at_ - sizeof(FileHeader) ||
        file_.size() - at_ != sizeof kEndMarker)
      return ConversionError::SourceDamaged;
    return OneFirmware();
  }

 private:
  bool Holds(std::uint64_t size) const { return size > 0 && size <= file_.size() - at_; }
  // Takes a piece into the file CRC.
  const std::uint8_t* Consume(std::size_t size) {
    const std::uint8_t* piece = file_.data() + at_;
    fileCrc_ = UpdateCrc32(piece, size, fileCrc_);
    at_ += size;
    return piece;
  }

  std::optional<ConversionError> Group(GroupHeader& group) {
    if (!Holds(sizeof group)) return ConversionError::GroupHeader;
    group = Load<GroupHeader>(Consume(sizeof group));
    return std::nullopt;
  }

  std::optional<ConversionError> Body(Record record, const GroupHeader& group) {
    const RecordTexts texts = TextsOf(record);
    if (group.dataSize > CapacityOf(record) || !Holds(group.dataSize)) return texts.data;
    const std::span<const std::uint8_t> data(Consume(group.dataSize), group.dataSize);
    if (!Holds(kRecordCrcSize)) return texts.crc;
    const std::uint32_t expected = UpdateCrc32(data.data(), data.size(), UpdateCrc32(&group, sizeof group, kCrcStart));
    if (Load<std::uint32_t>(Consume(kRecordCrcSize)) != expected) return ConversionError::SourceRecordCrc;
    if (group.recordLength != std::uint64_t{group.dataSize} + kRecordOverhead) return ConversionError::SourceRecordLength;
    ++records_;
    CheckedSource::Piece& piece = checked_.Of(record);
    piece.data = data;
    piece.present = true;
    if (record == Record::Info) {
      if (!InfoLargeEnough(data)) return ConversionError::RecordTooShort;
      return std::nullopt;
    }
    return CheckBlockedRecord(record, data, piece);
  }

  // The system and network layouts name one firmware, and the version text
  // is that firmware's: the records decide which tables read them, never the
  // text alone. The value is compared too, as the conversion's thresholds
  // follow it ("0.3000" and "30.00" ask for the 3.000 tables as well).
  std::optional<ConversionError> OneFirmware() const {
    const std::uint32_t firmware = checked_.Of(Record::System).layout->tableNumber;
    if (checked_.Of(Record::Network).layout->tableNumber != firmware ||
        checked_.tableNumber != static_cast<std::int32_t>(firmware) ||
        std::lround(static_cast<double>(checked_.version.value) * 1000.0) != static_cast<long>(firmware))
      return ConversionError::VersionMismatch;
    return std::nullopt;
  }

  std::span<const std::uint8_t> file_;
  CheckedSource& checked_;
  std::size_t at_ = 0;
  std::uint32_t fileCrc_ = kCrcStart;
  std::uint16_t records_ = 0;
};

}  // namespace

std::optional<ConversionError> CheckSource(std::span<const std::uint8_t> file, CheckedSource& checked) {
  checked = CheckedSource{};
  return Checker(file, checked).Run();
}

}  // namespace tq::fw
