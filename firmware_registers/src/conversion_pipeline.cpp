#include "conversion_pipeline.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "build_values.h"
#include "configuration_file.h"
#include "crc32.h"
#include "image_blocks.h"
#include "register_mapping.h"

namespace tq::fw {
namespace {

// The source, read piece by piece; a piece is read only when the file still
// holds all of it, so a size taken from the file never sizes a buffer beyond
// what the file can fill.
class SourceFile {
 public:
  explicit SourceFile(const char* path) : file_(path == nullptr ? nullptr : std::fopen(path, "rb")) {
    struct stat st{};
    if (file_ != nullptr && fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode))
      remaining_ = static_cast<std::uint64_t>(st.st_size);
  }
  ~SourceFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  bool Fits(std::uint64_t size) const { return size > 0 && size <= remaining_; }
  bool Read(void* buffer, std::size_t size) {
    if (file_ == nullptr || !Fits(size) || std::fread(buffer, 1, size, file_) != size) return false;
    remaining_ -= size;
    return true;
  }
  template <class T>
  bool Read(T& value) {
    return Read(&value, sizeof value);
  }

 private:
  std::FILE* file_;
  std::uint64_t remaining_ = 0;
};

// The target under a temporary name beside it; renamed over the target by
// Commit, removed otherwise.
class TargetFile {
 public:
  explicit TargetFile(const char* path) {
    if (path == nullptr || *path == '\0') return;
    target_ = path;
    std::string pattern = target_ + ".XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return;
    temporary_ = pattern;
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) close(fd);
  }
  ~TargetFile() {
    if (file_ != nullptr) std::fclose(file_);
    if (!temporary_.empty()) std::remove(temporary_.c_str());
  }
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;

  bool Created() const { return file_ != nullptr; }
  // Everything written after the file header is part of the file CRC.
  void StartFileCrc() { feedingCrc_ = true; }
  std::uint32_t FileCrc() const { return fileCrc_; }
  void Write(const void* bytes, std::size_t size) {
    if (feedingCrc_) fileCrc_ = UpdateCrc32(bytes, size, fileCrc_);
    if (ok_ && std::fwrite(bytes, 1, size, file_) != size) ok_ = false;
  }
  template <class T>
  void Write(const T& value) {
    Write(&value, sizeof value);
  }
  bool Commit() {
    const bool flushed = ok_ && std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed || !closed || std::rename(temporary_.c_str(), target_.c_str()) != 0) return false;
    temporary_.clear();
    return true;
  }

 private:
  std::string target_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
  bool ok_ = true;
  bool feedingCrc_ = false;
  std::uint32_t fileCrc_ = kCrcStart;
};

std::uint32_t SignatureOf(const std::vector<std::uint8_t>& data, std::size_t size) {
  std::uint32_t signature = 0;
  if (size >= kLayoutSignatureOffset + 4) std::memcpy(&signature, data.data() + kLayoutSignatureOffset, 4);
  return signature;
}

class Pipeline {
 public:
  Pipeline(ConverterTables& tables, SourceFile& source, TargetFile& target)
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
    char versionText[sizeof sourceHeader.versionText + 1] = {};
    std::memcpy(versionText, sourceHeader.versionText, sizeof sourceHeader.versionText);
    tables_.sourceVersion = VersionOfText(versionText, sizeof versionText);
    tables_.targetVersion = VersionOfText(header.versionText, sizeof header.versionText);
    FetchSourceTables(tables_, versionText);
    FetchTargetTables(tables_);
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

  std::optional<ConversionError> ReadGroupHeader(GroupHeader& header) {
    if (!source_.Read(header)) return ConversionError::GroupHeader;
    return std::nullopt;
  }

  // Reads a source record's data; its size comes from the source group header.
  bool ReadData(std::vector<std::uint8_t>& data, const GroupHeader& header, std::size_t capacity) {
    if (header.dataSize > capacity || !source_.Fits(header.dataSize)) return false;
    data.assign(header.dataSize, 0);
    return source_.Read(data.data(), data.size());
  }

  // Writes the group header, the data and the record CRC over both.
  void WriteRecord(Record record, const std::uint8_t* data) {
    const GroupHeader header = GroupHeaderOf(record);
    target_.Write(header);
    target_.Write(data, header.dataSize);
    recordCrc_ = UpdateCrc32(data, header.dataSize, UpdateCrc32(&header, sizeof header, kCrcStart));
  }

  void PrepareImage(Record record) {
    std::memset(image_.data(), 0, kBuild.systemSize);
    const RecordHeader header = StampRecordHeader(record);
    std::memcpy(image_.data(), &header, sizeof header);
    stampedSignature_ = header.layoutSignature;
  }

  // Takes a record of matching layout over; a shorter one leaves the rest zero.
  bool TakeOver(const std::vector<std::uint8_t>& data, std::uint32_t size) {
    if (data.size() < kLayoutSignatureOffset + 4 || SignatureOf(data, data.size()) != stampedSignature_) return false;
    std::memset(image_.data(), 0, size);
    std::memcpy(image_.data(), data.data(), std::min<std::size_t>(size, data.size()));
    return true;
  }

  std::span<std::uint8_t> Image(Record record) { return {image_.data(), DataSizeOf(record)}; }

  std::optional<ConversionError> InfoPiece() {
    GroupHeader header{};
    if (auto e = ReadGroupHeader(header)) return e;
    std::vector<std::uint8_t> area;
    if (!ReadData(area, header, kInfoAreaSize)) return ConversionError::InfoRecord;
    area.resize(kInfoAreaSize, 0);
    InfoRecordHead head{};
    std::memcpy(&head, area.data(), sizeof head);
    if (head.entryCount != kBuild.infoEntries) BuildInfoRecord(area.data());
    WriteRecord(Record::Info, area.data());
    std::uint32_t crc = 0;
    if (!source_.Read(crc)) return ConversionError::RecordCrc;
    target_.Write(recordCrc_);
    return std::nullopt;
  }

  std::optional<ConversionError> SystemPiece() {
    GroupHeader header{};
    if (auto e = ReadGroupHeader(header)) return e;
    PrepareImage(Record::System);
    std::vector<std::uint8_t> data;
    if (!ReadData(data, header, RecordImageSize())) return ConversionError::SystemRecord;
    if (!TakeOver(data, kBuild.systemSize)) {
      const auto image = Image(Record::System);
      WriteSystemDefaults(image, defaults_);
      ConvertConfigRegisters(tables_, data, image, Selection::System);
      CopyCollectionValues(tables_, data, image);
      SealSystemBlocks(image);
    }
    WriteRecord(Record::System, image_.data());
    std::uint32_t crc = 0;
    if (!source_.Read(crc)) return ConversionError::RecordCrc;
    target_.Write(recordCrc_);
    return std::nullopt;
  }

  std::optional<ConversionError> CalibrationPiece() {
    GroupHeader header{};
    if (auto e = ReadGroupHeader(header)) return e;
    std::vector<std::uint8_t> data;
    if (!ReadData(data, header, header.dataSize)) return ConversionError::CalibrationRecord;
    // A calibration record of another layout is not converted: header and zeros.
    PrepareImage(Record::Calibration);
    TakeOver(data, kBuild.calibrationSize);
    WriteRecord(Record::Calibration, image_.data());
    std::uint32_t crc = 0;
    if (!source_.Read(crc)) return ConversionError::CalibrationCrc;
    target_.Write(recordCrc_);
    return std::nullopt;
  }

  std::optional<ConversionError> ArchivePiece() {
    const bool sourceHasArchive = tables_.sourceVersion > kArchiveRecordAbove;
    std::vector<std::uint8_t> data;
    if (sourceHasArchive) {
      GroupHeader header{};
      if (auto e = ReadGroupHeader(header)) return e;
      if (!ReadData(data, header, header.dataSize)) return ConversionError::ArchiveRecord;
    }
    PrepareImage(Record::Archive);
    if (!sourceHasArchive || !TakeOver(data, kBuild.archiveSize)) {
      const auto image = Image(Record::Archive);
      WriteArchiveDefaults(image, defaults_);
      if (sourceHasArchive) ConvertConfigRegisters(tables_, data, image, Selection::Archive);
      SealArchiveBlocks(image);
    }
    WriteRecord(Record::Archive, image_.data());
    if (sourceHasArchive) {
      std::uint32_t crc = 0;
      if (!source_.Read(crc)) return ConversionError::RecordCrc;
    }
    target_.Write(recordCrc_);
    return std::nullopt;
  }

  std::optional<ConversionError> NetworkPiece() {
    GroupHeader header{};
    if (auto e = ReadGroupHeader(header)) return e;
    std::vector<std::uint8_t> data;
    if (!ReadData(data, header, header.dataSize)) return ConversionError::NetworkRecord;
    PrepareImage(Record::Network);
    if (!TakeOver(data, kBuild.networkSize)) {
      const auto image = Image(Record::Network);
      WriteNetworkDefaults(image, defaults_);
      ConvertConfigRegisters(tables_, data, image, Selection::Network);
      SealNetworkBlocks(image);
    }
    WriteRecord(Record::Network, image_.data());
    target_.Write(recordCrc_);
    return std::nullopt;
  }

  static constexpr std::size_t kInfoAreaSize = 600;

  ConverterTables& tables_;
  SourceFile& source_;
  TargetFile& target_;
  const DefaultImage defaults_;
  std::vector<std::uint8_t> image_;
  std::uint32_t stampedSignature_ = 0;
  std::uint32_t recordCrc_ = kCrcStart;
};

}  // namespace

std::optional<ConversionError> ConvertConfigurationFile(ConverterTables& tables, const char* sourcePath,
                                                        const char* targetPath) {
  TargetFile target(targetPath);
  if (!target.Created()) return ConversionError::TargetNotCreated;
  SourceFile source(sourcePath);
  if (auto error = Pipeline(tables, source, target).Run()) return error;
  if (!target.Commit()) return ConversionError::TargetNotWritten;
  return std::nullopt;
}

}  // namespace tq::fw
