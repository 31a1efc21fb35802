/*
 * Reads, rebuilds and re-seals configuration files byte by byte, apart from the converter, so
 * tests can check them and damage them. ParseConfiguration walks a 163-byte file header and a
 * 126-byte device header. It then reads as many groups as the device header's record count, each a
 * 10-byte group header, its data and a CRC, and ends with the file CRC and the end marker.
 * AssembleConfiguration writes that layout back from a file's first 289 bytes and a list of
 * records; SealInside recomputes the CRCs inside one record's data, and SealFile the two outer
 * CRCs of a whole file. A test that edits a record's data calls SealInside before assembling,
 * because AssembleConfiguration seals only what lies outside the data. Words are read and written
 * with memcpy, in host byte order.
 */
#include "configuration_reader.h"

#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tq::test {

// zlib's crc32 inverts its register on entry and on exit. Xoring start and the result with
// 0xFFFFFFFF cancels both, so the register starts at start and comes back uninverted. Passing one
// result as the next start therefore continues the CRC over bytes that follow.
std::uint32_t FormatCrc(const std::uint8_t* data, std::size_t size, std::uint32_t start) {
  return static_cast<std::uint32_t>(crc32(start ^ 0xFFFFFFFFu, data, static_cast<uInt>(size))) ^ 0xFFFFFFFFu;
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // istreambuf_iterator takes every byte as stored, whitespace included.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  // trunc replaces any earlier content of the file.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::uint32_t WordAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  // Throws rather than read past the end, so parsing a short file fails with out_of_range.
  if (at + 4 > bytes.size()) throw std::out_of_range("word beyond the data");
  std::uint32_t w;
  std::memcpy(&w, bytes.data() + at, 4);
  return w;
}

void PutWord(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t word) {
  // The caller must keep at + 4 within bytes; AssembleConfiguration resizes the vector before each
  // such write.
  std::memcpy(bytes.data() + at, &word, 4);
}

const ParsedRecord* ParsedConfiguration::Find(std::uint8_t kind, std::uint8_t subKind) const {
  // Returns the first record of that kind and subKind in file order, or nullptr when there is
  // none.
  for (const auto& r : records)
    if (r.kind == kind && r.subKind == subKind) return &r;
  return nullptr;
}

ParsedConfiguration ParseConfiguration(const std::vector<std::uint8_t>& file) {
  ParsedConfiguration c;
  c.size = file.size();
  // Both headers must be present before any field is read: 163 + 126 = 289 bytes.
  if (file.size() < 163 + 126) throw std::runtime_error("file too short for its headers");
  // Up to 20 bytes of text from offset 29, ending at the first NUL.
  c.versionText.assign(reinterpret_cast<const char*>(file.data() + 29), strnlen(reinterpret_cast<const char*>(file.data() + 29), 20));
  // The file header's CRC covers its first 159 bytes and sits in its last four, 159 to 162.
  c.headerCrcMatches = FormatCrc(file.data(), 159) == WordAt(file, 159);
  const std::size_t device = 163;
  c.deviceTotal = WordAt(file, device);
  c.recordMask = WordAt(file, device + 20);
  // A little-endian 16-bit count, put together byte by byte so it does not depend on the host.
  c.recordCount = static_cast<std::uint16_t>(file[device + 124] | (file[device + 125] << 8));
  std::size_t at = device + 126;
  for (unsigned n = 0; n < c.recordCount; ++n) {
    ParsedRecord r;
    r.groupAt = at;
    // A group header is 10 bytes: a size word, kind at +4, subKind at +5 and the data size word at
    // +6.
    if (at + 10 > file.size()) throw std::runtime_error("file ends in a group header");
    r.kind = file[at + 4];
    r.subKind = file[at + 5];
    const std::uint32_t size = WordAt(file, at + 6);
    // The data and the CRC behind it must both fit, so a data size word larger than the rest of
    // the file fails here.
    if (at + 10 + size + 4 > file.size()) throw std::runtime_error("file ends in a record");
    r.data.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 10),
                  file.begin() + static_cast<std::ptrdiff_t>(at + 10 + size));
    r.storedCrc = WordAt(file, at + 10 + size);
    // The record CRC covers the group header as well as the data.
    r.crcMatches = FormatCrc(file.data() + at, 10 + size) == r.storedCrc;
    at += 10 + size + 4;
    c.records.push_back(std::move(r));
  }
  // The file CRC covers everything from the device header through the last record and sits right
  // behind it; with no records it covers only the 126 header bytes.
  c.fileCrcMatches = FormatCrc(file.data() + device, at - device) == WordAt(file, at);
  // WordAt throws if the file ends before the file CRC or the end marker.
  c.endMarker = WordAt(file, at + 4) == 0xFFEEDDCCu;
  return c;
}

std::vector<std::uint8_t> AssembleConfiguration(const std::vector<std::uint8_t>& headers,
                                                const std::vector<ParsedRecord>& records) {
  constexpr std::size_t kDevice = 163, kHeaders = 163 + 126;
  if (headers.size() < kHeaders) throw std::runtime_error("headers too short");
  // Only the first 289 bytes of headers are used, so a whole file can be passed as headers.
  std::vector<std::uint8_t> file(headers.begin(), headers.begin() + kHeaders);
  // The count goes into the low byte only, with the high byte zero.
  file[kDevice + 124] = static_cast<std::uint8_t>(records.size());
  file[kDevice + 125] = 0;
  // The device total counts the device header, each group's 14 bytes of header and CRC plus its
  // data, and the file CRC, but not the file header or the end marker. For the 3.005 output:
  // 179435 - 163 - 4 = 179268.
  std::size_t total = 126 + 4;
  for (const ParsedRecord& r : records) total += r.data.size() + 14;
  // Written before any CRC is taken, because the file CRC covers the device header.
  PutWord(file, kDevice, static_cast<std::uint32_t>(total));
  for (const ParsedRecord& r : records) {
    const std::size_t at = file.size();
    file.resize(at + 10 + r.data.size() + 4);
    // The group's size word counts its header, data and CRC: the data size plus 14.
    PutWord(file, at, static_cast<std::uint32_t>(r.data.size() + 14));
    file[at + 4] = r.kind;
    file[at + 5] = r.subKind;
    PutWord(file, at + 6, static_cast<std::uint32_t>(r.data.size()));
    if (!r.data.empty()) std::memcpy(file.data() + at + 10, r.data.data(), r.data.size());
    // Computed over the group header and the data once both are in place.
    PutWord(file, at + 10 + r.data.size(), FormatCrc(file.data() + at, 10 + r.data.size()));
  }
  // Taken over the device header and every finished group, then stored in front of the end marker.
  const std::uint32_t fileCrc = FormatCrc(file.data() + kDevice, file.size() - kDevice);
  file.resize(file.size() + 8);
  PutWord(file, file.size() - 8, fileCrc);
  PutWord(file, file.size() - 4, 0xFFEEDDCCu);
  PutWord(file, 159, FormatCrc(file.data(), 159));
  return file;
}

void SealInside(ParsedRecord& record) {
  std::vector<std::uint8_t>& data = record.data;
  // Data shorter than its 64-byte header is left as it is.
  if (data.size() < 64) return;
  // The header's own CRC is taken over its first 60 bytes and stored at 60.
  PutWord(data, 60, FormatCrc(data.data(), 60));
  std::size_t at = 64;
  // The block count is the low 16 bits of the header word at 20; the walk also stops when fewer
  // than 16 bytes remain.
  for (std::uint32_t n = WordAt(data, 20) & 0xFFFFu; n > 0 && at + 16 <= data.size(); --n) {
    const std::uint32_t length = WordAt(data, at + 12);
    // A block whose CRC would pass the data's end stops the walk, leaving that block and any later
    // ones unsealed.
    if (at + 16 + std::size_t{length} + 4 > data.size()) return;
    PutWord(data, at + 16 + length, FormatCrc(data.data() + at, 16 + length));
    // Each block is a 16-byte header with its data length at +12, then the data, then a CRC over
    // both. A block at 64 with length 8 puts its CRC at 88 and the next block at 92.
    at += 16 + std::size_t{length} + 4;
  }
}

void SealFile(std::vector<std::uint8_t>& file) {
  constexpr std::size_t kDevice = 163;
  // The file must already end in the file CRC and the end marker. The CRC is taken from byte 163
  // up to the last eight bytes and overwrites the first of those two words.
  PutWord(file, file.size() - 8, FormatCrc(file.data() + kDevice, file.size() - 8 - kDevice));
  PutWord(file, 159, FormatCrc(file.data(), 159));
}

bool BlocksSealed(const std::vector<std::uint8_t>& data, std::size_t first, std::size_t end, std::size_t& blocks) {
  blocks = 0;
  std::size_t at = first;
  // A block header that runs past the data makes WordAt throw; with first equal to end, the result
  // is true with no blocks.
  while (at < end) {
    const std::uint32_t length = WordAt(data, at + 12);
    if (at + 16 + length + 4 > data.size()) return false;
    if (FormatCrc(data.data() + at, 16 + length) != WordAt(data, at + 16 + length)) return false;
    at += 16 + length + 4;
    ++blocks;
  }
  // True only when the last block ends exactly at end; a block reaching past end gives false.
  return at == end;
}

}  // namespace tq::test
