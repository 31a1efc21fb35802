/*
 * Builds the fixed parts of a configuration file as this build writes it: file header, device
 * header, group headers, info record and stamped record headers, plus the sizes they declare.
 * Every size and template comes from kBuild, so the output follows the TQ_TABLE_NUMBER the library
 * was compiled for. kRecords fixes the file order that DeviceTotalSize and BuildDeviceHeader both
 * walk. A header with a CRC is sealed after all its other fields are set, since the CRC covers
 * every byte before its own field. ReadVersionText parses a header's version text once, for both
 * the table it names and its numeric value.
 */
#include "configuration_file.h"

#include <charconv>
#include <cstring>

#include "build_values.h"
#include "crc32.h"
#include "time_stamp.h"

namespace tq::fw {
namespace {

// Same order as the Record enum; adding a record here changes both the device total size and the
// device header's mask and count.
constexpr Record kRecords[] = {Record::Info, Record::System, Record::Calibration, Record::Archive, Record::Network};
constexpr std::uint32_t kInfoWord = 16;
constexpr char kInfoModelText[8] = {'B', '8', '6', '0', '0', '-', 'G', '1'};
constexpr std::uint32_t kInfoVersionEntry = 10;

const RecordTemplate& TemplateOf(Record record) {
  switch (record) {
    case Record::System:
      return kSystemTemplate;
    case Record::Calibration:
      return kCalibrationTemplate;
    case Record::Archive:
      return kArchiveTemplate;
    case Record::Network:
    case Record::Info:
      break;
  }
  return kNetworkTemplate;
}

void SealFileHeader(FileHeader& header) {
  // The CRC covers the first 159 bytes, everything before headerCrc, starting from kCrcStart. Any
  // field changed afterwards leaves it stale, which is why CopySourceHeaderFields seals again.
  header.headerCrc = UpdateCrc32(&header, offsetof(FileHeader, headerCrc), kCrcStart);
}

}  // namespace

RecordKind KindOf(Record record) {
  switch (record) {
    case Record::Info:
      return {0, 8, 0x2000};
    case Record::System:
      return {0, 0, 0x1};
    case Record::Calibration:
      return {4, 0, 0x20};
    case Record::Archive:
      return {0, 10, 0x1};
    case Record::Network:
      return {0, 9, 0x1};
  }
  return {0, 0, 0};
}

std::uint32_t DataSizeOf(Record record) {
  switch (record) {
    case Record::Info:
      return InfoSize();
    case Record::System:
      return kBuild.systemSize;
    case Record::Calibration:
      return kBuild.calibrationSize;
    case Record::Archive:
      return kBuild.archiveSize;
    case Record::Network:
      return kBuild.networkSize;
  }
  return 0;
}

std::uint32_t DeviceTotalSize() {
  // The device header plus one word for the file CRC, then each record's data with its group
  // header and record CRC: 126 + 4 + the sum of (size + 14).
  std::uint32_t total = sizeof(DeviceHeader) + sizeof(std::uint32_t);
  for (Record r : kRecords) total += DataSizeOf(r) + kRecordOverhead;
  return total;
}

std::uint32_t FileSize() { return sizeof(FileHeader) + DeviceTotalSize() + sizeof(kEndMarker); }

void BuildFileHeader(FileHeader& header) {
  std::memset(&header, 0, sizeof header);
  // Copies "bdf" with its terminating zero, filling all four magic bytes.
  std::memcpy(header.magic, "bdf", 4);
  header.headerSize = sizeof(FileHeader);
  header.formatByte1 = 2;
  header.formatByte2 = 3;
  header.formatByte3 = 1;
  // Copies at most 20 bytes and pads shorter texts with zeros.
  std::strncpy(header.versionText, kBuild.versionText, sizeof header.versionText);
  // The date and time come from the clock, so two runs give different headers and header CRCs.
  const TimeStamp now = PackTimeStamp();
  header.dateWord = now.dateWord;
  header.timeWord = now.timeWord;
  header.formatWord = 1;
  SealFileHeader(header);
}

void CopySourceHeaderFields(FileHeader& header, const FileHeader& source) {
  std::memcpy(header.modelText, source.modelText, sizeof header.modelText);
  std::memcpy(header.headerWords, source.headerWords, sizeof header.headerWords);
  SealFileHeader(header);
}

void BuildDeviceHeader(DeviceHeader& header) {
  std::memset(&header, 0, sizeof header);
  header.totalSize = DeviceTotalSize();
  std::uint16_t count = 0;
  // With the five records, the count is 5 and the mask is 0x2000 | 0x1 | 0x20 = 0x2021.
  for (Record r : kRecords) {
    header.recordMask |= KindOf(r).maskBit;
    ++count;
  }
  header.recordCount = count;
}

void BuildGroupHeader(GroupHeader& header, std::uint8_t kind, std::uint8_t subKind, std::uint32_t dataSize) {
  // The record length counts the group header, the data and the CRC: 1420 data bytes give 1434.
  header.recordLength = dataSize + kRecordOverhead;
  header.kind = kind;
  header.subKind = subKind;
  header.dataSize = dataSize;
}

GroupHeader GroupHeaderOf(Record record) {
  GroupHeader header{};
  const RecordKind k = KindOf(record);
  BuildGroupHeader(header, k.kind, k.subKind, DataSizeOf(record));
  return header;
}

void BuildInfoRecord(std::uint8_t* info) {
  std::uint32_t values[64] = {};
  static_assert(kBuild.infoEntries <= 64);
  // The eight model-text bytes fill entries 0 and 1, entry 10 holds the bit pattern of the float
  // version, and every other entry stays zero.
  std::memcpy(&values[0], kInfoModelText, sizeof kInfoModelText);
  values[kInfoVersionEntry] = std::bit_cast<std::uint32_t>(kBuild.version);
  // Each entry lands at 12 + 8·i; with 63 entries the record fills 12 + 504 = 516 bytes, which
  // equals InfoSize().
  const InfoRecordHead head{kBuild.infoEntries, kInfoWord, sizeof(InfoEntry)};
  std::memcpy(info, &head, sizeof head);
  for (std::uint32_t i = 0; i < kBuild.infoEntries; ++i) {
    const InfoEntry entry{i, values[i]};
    std::memcpy(info + sizeof head + i * sizeof entry, &entry, sizeof entry);
  }
}

RecordHeader StampRecordHeader(Record record) {
  const RecordTemplate& t = TemplateOf(record);
  RecordHeader header{};
  header.blockTag = t.blockTag;
  header.tableNumber = kBuild.tableNumber;
  const TimeStamp now = PackTimeStamp();
  header.dateWord = now.dateWord;
  header.timeWord = now.timeWord;
  header.stampWord = 1;
  header.blockWord = t.blockWord;
  header.wordB = t.wordB;
  header.wordC = t.wordC;
  header.layoutSignature = t.layoutSignature;
  header.wordD = t.wordD;
  header.wordE = t.wordE;
  header.imageSize = t.imageSize;
  // Sealed over the first 60 bytes after every field, including the fresh time stamp, is set;
  // zero32, zero48 and zero52 stay zero from value-initialization.
  header.headerCrc = UpdateCrc32(&header, offsetof(RecordHeader, headerCrc), kCrcStart);
  return header;
}

std::uint32_t RecordTagOf(Record record) { return record == Record::Info ? 0 : TemplateOf(record).blockTag; }

// For example, "  3.005x" skips two blanks, takes "3", the point and "005", and stops at 'x',
// giving text "3.005" and value 3.005. ".5" is accepted through its fraction, but "." alone leaves
// the text empty and the value 0. strnlen keeps an unterminated field within its width.
VersionReading ReadVersionText(const char* text, std::size_t width) {
  VersionReading reading;
  if (text == nullptr) return reading;
  const std::size_t n = strnlen(text, width);
  std::size_t at = 0;
  while (at < n && (text[at] == ' ' || text[at] == '\t')) ++at;
  const std::size_t first = at;
  auto digits = [&] {
    const std::size_t from = at;
    while (at < n && text[at] >= '0' && text[at] <= '9') ++at;
    return at > from;
  };
  bool any = digits();
  if (at < n && text[at] == '.') {
    ++at;
    any = digits() || any;
  }
  if (!any) return reading;
  reading.text.assign(text + first, at - first);
  // Parses exactly the kept text, so the value can never disagree with the text a table number is
  // taken from.
  std::from_chars(reading.text.data(), reading.text.data() + reading.text.size(), reading.value,
                  std::chars_format::fixed);
  return reading;
}

float VersionOfText(const char* text, std::size_t width) { return ReadVersionText(text, width).value; }

}  // namespace tq::fw
