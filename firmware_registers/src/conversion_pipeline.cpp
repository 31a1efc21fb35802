#include "conversion_pipeline.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "build_values.h"
#include "configuration_file.h"
#include "crc32.h"
#include "image_blocks.h"
#include "register_mapping.h"
#include "source_blocks.h"
#include "source_check.h"
#include "source_file.h"
#include "target_file.h"

namespace tq::fw {
namespace {

// The source, already read whole and checked, taken piece by piece; a piece
// is taken only when the file still holds all of it.
class SourceReader {
 public:
  explicit SourceReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool Fits(std::uint64_t size) const { return size > 0 && size <= bytes_.size() - at_; }
  bool Read(void* buffer, std::size_t size) {
    if (!Fits(size)) return false;
    std::memcpy(buffer, bytes_.data() + at_, size);
    at_ += size;
    return true;
  }
  template <class T>
  bool Read(T& value) {
    return Read(&value, sizeof value);
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// A record too short to hold a layout signature has no layout of its own.
bool HasLayout(const std::vector<std::uint8_t>& data, std::uint32_t signature) {
  std::uint32_t own = 0;
  if (data.size() < kLayoutSignatureOffset + sizeof own) return false;
  std::memcpy(&own, data.data() + kLayoutSignatureOffset, sizeof own);
  return own == signature;
}

class Pipeline {
 public:
  Pipeline(ConverterTables& tables, SourceReader& source, TargetFile& target)
      : tables_(tables), source_(source), target_(target), image_(RecordImageSize(), 0) {}

  std::optional<ConversionError> Run() {
    if (auto e = FileHeaderPiece()) return e;
    if (auto e = DeviceHeaderPiece()) return e;
    if (auto e = InfoPiece()) return e;
    if (auto e = SystemPiece()) return e;
    if (auto e = CalibrationPiece()) return e;
    if (tables_.targetVersion > kArchiveRecordAbove)
      if (auto e = ArchivePiece()) return e;
    if (auto e = NetworkPiece()) return e;
    target_.Write(target_.FileCrc());
    target_.Write(kEndMarker);
    return std::nullopt;
  }

 private:
  std::optional<ConversionError> FileHeaderPiece() {
    FileHeader sourceHeader{};
    if (!source_.Read(sourceHeader)) return ConversionError::FileHeader;
    FileHeader header{};
    BuildFileHeader(header);
    CopySourceHeaderFields(header, sourceHeader);
    target_.Write(header);
    return std::nullopt;
  }

  std::optional<ConversionError> DeviceHeaderPiece() {
    DeviceHeader sourceHeader{};
    if (!source_.Read(sourceHeader)) return ConversionError::DeviceHeader;
    DeviceHeader header{};
    BuildDeviceHeader(header);
    target_.StartFileCrc();
    target_.Write(header);
    return std::nullopt;
  }

  // Reads a source record's group header, then its data of the size that
  // header gives, at most `capacity` bytes.
  std::optional<ConversionError> ReadRecord(std::vector<std::uint8_t>& data, std::size_t capacity,
                                            ConversionError dataError) {
    GroupHeader header{};
    if (!source_.Read(header)) return ConversionError::GroupHeader;
    if (header.dataSize > capacity || !source_.Fits(header.dataSize)) return dataError;
    data.assign(header.dataSize, 0);
    if (!source_.Read(data.data(), data.size())) return dataError;
    return std::nullopt;
  }

  // The source's record CRC was checked with the whole file; the target's
  // is the one just computed.
  std::optional<ConversionError> PassRecordCrc(ConversionError error) {
    std::uint32_t crc = 0;
    if (!source_.Read(crc)) return error;
    target_.Write(recordCrc_);
    return std::nullopt;
  }

  // Writes the group header, the data and the record CRC over both.
  void WriteRecord(Record record, const std::uint8_t* data) {
    const GroupHeader header = GroupHeaderOf(record);
    target_.Write(header);
    target_.Write(data, header.dataSize);
    recordCrc_ = UpdateCrc32(data, header.dataSize, UpdateCrc32(&header, sizeof header, kCrcStart));
  }

  // The record image from the stamped header, then either the source record
  // of the same layout or the factory defaults with the source's values.
  void BuildImage(Record record, const std::vector<std::uint8_t>* source) {
    std::memset(image_.data(), 0, kBuild.systemSize);
    const RecordHeader header = StampRecordHeader(record);
    std::memcpy(image_.data(), &header, sizeof header);
    const std::uint32_t size = DataSizeOf(record);
    if (source != nullptr && HasLayout(*source, header.layoutSignature)) {
      // A shorter source of the same layout leaves the rest zero.
      std::memset(image_.data(), 0, size);
      std::memcpy(image_.data(), source->data(), std::min<std::size_t>(size, source->size()));
      return;
    }
    const std::span<std::uint8_t> image(image_.data(), size);
    switch (record) {
      case Record::System:
        WriteSystemDefaults(image, defaults_);
        if (source != nullptr) {
          ConvertConfigRegisters(tables_, *source, image, Selection::System);
          CopyCollectionValues(tables_, *source, image);
        }
        SealSystemBlocks(image);
        break;
      case Record::Archive:
        WriteArchiveDefaults(image, defaults_);
        if (source != nullptr) ConvertConfigRegisters(tables_, *source, image, Selection::Archive);
        SealArchiveBlocks(image);
        break;
      case Record::Network:
        WriteNetworkDefaults(image, defaults_);
        if (source != nullptr) ConvertConfigRegisters(tables_, *source, image, Selection::Network);
        SealNetworkBlocks(image);
        break;
      case Record::Calibration:  // not converted: its header and zeros
      case Record::Info:
        break;
    }
  }

  std::optional<ConversionError> InfoPiece() {
    std::vector<std::uint8_t> area;
    if (auto e = ReadRecord(area, kInfoAreaSize, ConversionError::InfoRecord)) return e;
    area.resize(kInfoAreaSize, 0);
    InfoRecordHead head{};
    std::memcpy(&head, area.data(), sizeof head);
    if (head.entryCount != kBuild.infoEntries) BuildInfoRecord(area.data());
    WriteRecord(Record::Info, area.data());
    return PassRecordCrc(ConversionError::RecordCrc);
  }

  std::optional<ConversionError> SystemPiece() {
    std::vector<std::uint8_t> data;
    if (auto e = ReadRecord(data, RecordImageSize(), ConversionError::SystemRecord)) return e;
    BuildImage(Record::System, &data);
    WriteRecord(Record::System, image_.data());
    return PassRecordCrc(ConversionError::RecordCrc);
  }

  std::optional<ConversionError> CalibrationPiece() {
    std::vector<std::uint8_t> data;
    if (auto e = ReadRecord(data, UINT32_MAX, ConversionError::CalibrationRecord)) return e;
    BuildImage(Record::Calibration, &data);
    WriteRecord(Record::Calibration, image_.data());
    return PassRecordCrc(ConversionError::CalibrationCrc);
  }

  std::optional<ConversionError> ArchivePiece() {
    // Files of firmware 2.154 and older hold no archive record. No layout
    // of such firmware is known here, so the source check refuses them
    // today; the default archive is for a library that knows one.
    if (!(tables_.sourceVersion > kArchiveRecordAbove)) {
      BuildImage(Record::Archive, nullptr);
      WriteRecord(Record::Archive, image_.data());
      target_.Write(recordCrc_);
      return std::nullopt;
    }
    std::vector<std::uint8_t> data;
    if (auto e = ReadRecord(data, UINT32_MAX, ConversionError::ArchiveRecord)) return e;
    BuildImage(Record::Archive, &data);
    WriteRecord(Record::Archive, image_.data());
    return PassRecordCrc(ConversionError::RecordCrc);
  }

  std::optional<ConversionError> NetworkPiece() {
    std::vector<std::uint8_t> data;
    if (auto e = ReadRecord(data, UINT32_MAX, ConversionError::NetworkRecord)) return e;
    BuildImage(Record::Network, &data);
    WriteRecord(Record::Network, image_.data());
    // The source's network CRC, file CRC and end marker were checked with the whole file.
    target_.Write(recordCrc_);
    return std::nullopt;
  }

  ConverterTables& tables_;
  SourceReader& source_;
  TargetFile& target_;
  const DefaultImage defaults_;
  std::vector<std::uint8_t> image_;
  std::uint32_t recordCrc_ = kCrcStart;
};

// One reading of the source's version text gives both its tables and its number.
void FetchTables(ConverterTables& tables, const CheckedSource& source) {
  tables.sourceVersion = source.version.value;
  tables.sourceTableNumber = source.tableNumber;
  tables.targetVersion = VersionOfText(kBuild.versionText, std::strlen(kBuild.versionText));
  FetchSourceTables(tables, source.version.text.c_str());
  FetchTargetTables(tables);
}

}  // namespace

std::optional<ConversionError> ConvertConfigurationFile(ConverterTables& tables, const char* sourcePath,
                                                        const char* targetPath) {
  SourceFile source;
  if (auto error = ReadSourceFile(sourcePath, source)) return error;
  CheckedSource checked;
  if (auto error = CheckSource(source.bytes, checked)) return error;
  FetchTables(tables, checked);
  if (auto error = CheckSourceBlocks(checked, tables)) return error;
  TargetFile target;
  if (auto error = target.Open(targetPath, source)) return error;
  SourceReader reader(source.bytes);
  if (auto error = Pipeline(tables, reader, target).Run()) return error;
  if (!target.Commit()) return ConversionError::TargetNotWritten;
  return std::nullopt;
}

}  // namespace tq::fw
