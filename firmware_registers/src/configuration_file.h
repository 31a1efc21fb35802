#pragma once
// The configuration file (archive *.BDF and restore *.BRF alike): file
// header, device header, and records each made of a group header, its data
// and a record CRC; then the file CRC and the end marker. Little-endian and
// packed throughout.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tq::fw {

static_assert(std::endian::native == std::endian::little, "the file format is little-endian");

#pragma pack(push, 1)
struct FileHeader {
  char magic[4];
  std::uint16_t headerSize;
  std::uint8_t formatByte1;
  std::uint8_t formatByte2;
  std::uint8_t formatByte3;
  char modelText[20];
  char versionText[20];
  std::uint32_t dateWord;
  std::uint32_t timeWord;
  std::uint16_t headerWords[50];
  std::uint16_t formatWord;
  std::uint32_t headerCrc;
};

struct DeviceHeader {
  std::uint32_t totalSize;
  std::uint8_t reserved1[16];
  std::uint32_t recordMask;
  std::uint8_t reserved2[100];
  std::uint16_t recordCount;
};

struct GroupHeader {
  std::uint32_t recordLength;
  std::uint8_t kind;
  std::uint8_t subKind;
  std::uint32_t dataSize;
};

struct RecordHeader {
  std::uint32_t blockTag;
  std::uint32_t tableNumber;
  std::uint32_t dateWord;
  std::uint32_t timeWord;
  std::uint32_t stampWord;
  std::uint32_t blockWord;
  std::uint32_t wordB;
  std::uint32_t wordC;
  std::uint32_t zero32;
  std::uint32_t layoutSignature;
  std::uint32_t wordD;
  std::uint32_t wordE;
  std::uint32_t zero48;
  std::uint32_t zero52;
  std::uint32_t imageSize;
  std::uint32_t headerCrc;
};

struct InfoEntry {
  std::uint32_t index;
  std::uint32_t value;
};

struct InfoRecordHead {
  std::uint32_t entryCount;
  std::uint32_t infoWord;
  std::uint32_t entrySize;
};
#pragma pack(pop)

static_assert(sizeof(FileHeader) == 163);
static_assert(offsetof(FileHeader, modelText) == 9);
static_assert(offsetof(FileHeader, versionText) == 29);
static_assert(offsetof(FileHeader, dateWord) == 49);
static_assert(offsetof(FileHeader, timeWord) == 53);
static_assert(offsetof(FileHeader, headerWords) == 57);
static_assert(offsetof(FileHeader, formatWord) == 157);
static_assert(offsetof(FileHeader, headerCrc) == 159);
static_assert(sizeof(DeviceHeader) == 126);
static_assert(offsetof(DeviceHeader, recordMask) == 20);
static_assert(offsetof(DeviceHeader, recordCount) == 124);
static_assert(sizeof(GroupHeader) == 10);
static_assert(offsetof(GroupHeader, dataSize) == 6);
static_assert(sizeof(RecordHeader) == 64);
static_assert(offsetof(RecordHeader, layoutSignature) == 36);
static_assert(offsetof(RecordHeader, imageSize) == 56);
static_assert(offsetof(RecordHeader, headerCrc) == 60);
static_assert(sizeof(InfoRecordHead) == 12);

inline constexpr std::uint32_t kEndMarker = 0xFFEEDDCCu;
inline constexpr std::size_t kRecordCrcSize = 4;
// A group header's record length counts the header, the data and the CRC.
inline constexpr std::uint32_t kRecordOverhead = sizeof(GroupHeader) + kRecordCrcSize;
inline constexpr std::size_t kLayoutSignatureOffset = offsetof(RecordHeader, layoutSignature);

// The records of a file, in file order.
enum class Record { Info, System, Calibration, Archive, Network };

struct RecordKind {
  std::uint8_t kind;
  std::uint8_t subKind;
  std::uint32_t maskBit;
};
RecordKind KindOf(Record record);
// Data size this build writes for the record.
std::uint32_t DataSizeOf(Record record);

// Bytes from the first byte of the device header through the file CRC.
std::uint32_t DeviceTotalSize();
// Length of a whole file written by this build.
std::uint32_t FileSize();

void BuildFileHeader(FileHeader& header);
void CopySourceHeaderFields(FileHeader& header, const FileHeader& source);
void BuildDeviceHeader(DeviceHeader& header);
void BuildGroupHeader(GroupHeader& header, std::uint8_t kind, std::uint8_t subKind, std::uint32_t dataSize);
GroupHeader GroupHeaderOf(Record record);
// Rebuilds an info record in place; `info` holds at least InfoSize() bytes.
void BuildInfoRecord(std::uint8_t* info);
// The build's header template of a blocked record, freshly stamped.
RecordHeader StampRecordHeader(Record record);
// The block tag of a blocked record: its blocks carry it plus their number.
std::uint32_t RecordTagOf(Record record);

// A header's version text read once, for both the tables it chooses and the
// number it is compared as: leading blanks skipped, then digits with at most
// one point. `text` holds exactly what was read ("" when no digit came), so
// the table number taken from it and `value` never disagree.
struct VersionReading {
  std::string text;
  float value = 0.0f;
};
// The text is read only up to its field width.
VersionReading ReadVersionText(const char* text, std::size_t width);

// The version a header's text names as a decimal number; 0 when it is not a number.
float VersionOfText(const char* text, std::size_t width);

}  // namespace tq::fw
