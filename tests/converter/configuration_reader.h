#pragma once
// A reader of configuration files written independently of the converter,
// so the tests check its output against the format rather than against
// itself: every piece's place, and whether each CRC matches its bytes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tq::test {

// The format's CRC (reflected CRC-32, no final inversion), from zlib's.
std::uint32_t FormatCrc(const std::uint8_t* data, std::size_t size, std::uint32_t start = 0xFFFFFFFFu);

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::uint32_t WordAt(const std::vector<std::uint8_t>& bytes, std::size_t at);
void PutWord(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t word);

struct ParsedRecord {
  std::uint8_t kind = 0, subKind = 0;
  std::size_t groupAt = 0;  // offset of its group header in the file
  std::vector<std::uint8_t> data;
  std::uint32_t storedCrc = 0;
  bool crcMatches = false;
};

struct ParsedConfiguration {
  std::string versionText;
  std::uint32_t deviceTotal = 0, recordMask = 0;
  std::uint16_t recordCount = 0;
  bool headerCrcMatches = false, fileCrcMatches = false, endMarker = false;
  std::vector<ParsedRecord> records;
  std::size_t size = 0;
  const ParsedRecord* Find(std::uint8_t kind, std::uint8_t subKind) const;
};

// Parses by the record count of the device header; throws on a short file.
ParsedConfiguration ParseConfiguration(const std::vector<std::uint8_t>& file);

// A file of the given file header and device header (163 + 126 bytes) and
// records, written with every size, the record count, the device header's
// total and every CRC outside the records' data as the format gives them:
// damage is then only what a test puts in.
std::vector<std::uint8_t> AssembleConfiguration(const std::vector<std::uint8_t>& headers,
                                                const std::vector<ParsedRecord>& records);

// Recomputes the CRCs inside a blocked record's data as the format gives
// them: its header's, and each block's that its block word counts, the
// blocks walked back to back from behind the header by their own lengths.
void SealInside(ParsedRecord& record);

// Recomputes the file CRC (in front of the last four bytes) over the device
// header and the records, and the file header's CRC, as they now stand.
void SealFile(std::vector<std::uint8_t>& file);

// Whether every image block between `first` and `end` of a record's data
// carries a CRC that matches its header and data; counts the blocks.
bool BlocksSealed(const std::vector<std::uint8_t>& data, std::size_t first, std::size_t end, std::size_t& blocks);

}  // namespace tq::test
