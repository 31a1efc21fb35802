#include "source_check.h"

#include <cstring>

#include "build_values.h"
#include "configuration_file.h"
#include "crc32.h"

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

std::uint32_t SignatureOf(Record record) {
  switch (record) {
    case Record::System:
      return kBuild.systemSignature;
    case Record::Calibration:
      return kCalibrationSignature;
    case Record::Archive:
      return kArchiveSignature;
    case Record::Network:
      return kBuild.networkSignature;
    case Record::Info:
      break;
  }
  return 0;
}

bool IsKind(const GroupHeader& header, Record record) {
  const RecordKind k = KindOf(record);
  return header.kind == k.kind && header.subKind == k.subKind;
}

// Data a record needs: a blocked record its layout signature, and a record
// that would be taken over as it is (same layout, or an info record of the
// build's entry count) all of the target record.
bool LargeEnough(Record record, std::span<const std::uint8_t> data) {
  if (record == Record::Info) {
    if (data.size() < sizeof(std::uint32_t)) return true;  // rebuilt: its count is not the build's
    return Load<std::uint32_t>(data.data()) != kBuild.infoEntries || data.size() >= InfoSize();
  }
  if (data.size() < kLayoutSignatureOffset + sizeof(std::uint32_t)) return false;
  return Load<std::uint32_t>(data.data() + kLayoutSignatureOffset) != SignatureOf(record) ||
         data.size() >= DataSizeOf(record);
}

class Checker {
 public:
  explicit Checker(std::span<const std::uint8_t> file) : file_(file) {}

  std::optional<ConversionError> Run() {
    if (!Holds(sizeof(FileHeader))) return ConversionError::FileHeader;
    const auto header = Load<FileHeader>(file_.data());
    if (std::memcmp(header.magic, "bdf", 4) != 0 || header.headerSize != sizeof(FileHeader) ||
        header.headerCrc != UpdateCrc32(file_.data(), offsetof(FileHeader, headerCrc), kCrcStart))
      return ConversionError::SourceHeader;
    at_ = sizeof(FileHeader);
    if (!Holds(sizeof(DeviceHeader))) return ConversionError::DeviceHeader;
    Consume(sizeof(DeviceHeader));
    const bool versionHasArchive =
        ReadVersionText(header.versionText, sizeof header.versionText).value > kArchiveRecordAbove;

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
    return std::nullopt;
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
    if (!LargeEnough(record, data)) return ConversionError::RecordTooShort;
    return std::nullopt;
  }

  std::span<const std::uint8_t> file_;
  std::size_t at_ = 0;
  std::uint32_t fileCrc_ = kCrcStart;
};

}  // namespace

std::optional<ConversionError> CheckSource(std::span<const std::uint8_t> file) { return Checker(file).Run(); }

}  // namespace tq::fw
