/*
 * Parses Intel HEX text into data chunks tagged with absolute addresses, or into an image that
 * carries only an error naming the line at fault. Records are read line by line; segment and
 * linear address records set a base that is added to each later data record's 16-bit offset, and
 * after the end-of-file record only blank lines may follow.
 */
#include "intel_hex.h"

#include <sstream>

namespace tq::sim {

namespace {

// Value of one hex digit in either case, or -1 for any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

HexImage Fail(int line, const std::string& why) {
  HexImage image;
  image.error = "HEX record at line " + std::to_string(line) + ": " + why;
  return image;
}

}  // namespace

HexImage ParseIntelHex(const std::string& text) {
  HexImage image;
  std::istringstream in(text);
  std::string record;
  uint32_t base = 0;
  bool ended = false;
  int line = 0;
  while (std::getline(in, record)) {
    ++line;
    // A trailing carriage return is dropped so CRLF files parse; blank lines are skipped anywhere.
    if (!record.empty() && record.back() == '\r') record.pop_back();
    if (record.empty()) continue;
    if (ended) return Fail(line, "data after the end-of-file record");
    if (record[0] != ':') return Fail(line, "does not begin with ':'");
    // The shortest record is 11 characters: the colon plus count, two address bytes, type and
    // checksum at two digits each; the digits after the colon must come in pairs.
    if (record.size() < 11 || (record.size() - 1) % 2 != 0)
      return Fail(line, "wrong length");
    std::vector<uint8_t> b;
    for (size_t i = 1; i < record.size(); i += 2) {
      const int hi = HexDigit(record[i]), lo = HexDigit(record[i + 1]);
      if (hi < 0 || lo < 0) return Fail(line, "not a hexadecimal digit");
      b.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    const size_t count = b[0];
    // Count, two address bytes, type and checksum add five bytes to the data, e.g. a 16-byte data
    // record decodes to 21 bytes.
    if (b.size() != count + 5) return Fail(line, "byte count does not match the record");
    uint8_t sum = 0;
    for (uint8_t v : b) sum = static_cast<uint8_t>(sum + v);
    // All bytes, the checksum included, must sum to zero modulo 256.
    if (sum != 0) return Fail(line, "checksum mismatch");
    const uint32_t offset = static_cast<uint32_t>(b[1] << 8 | b[2]);
    const uint8_t type = b[3];
    const uint8_t* data = b.data() + 4;
    switch (type) {
      case 0x00:
        image.chunks.push_back({base + offset, std::vector<uint8_t>(data, data + count)});
        break;
      case 0x01:
        if (count != 0) return Fail(line, "end-of-file record with data");
        ended = true;
        break;
      case 0x02:
        if (count != 2) return Fail(line, "segment address record of wrong length");
        // A segment base is the value times 16, e.g. 0x1000 gives 0x10000; a linear base below is
        // the value shifted left 16 bits, e.g. 0x0800 gives 0x08000000.
        base = static_cast<uint32_t>(data[0] << 8 | data[1]) << 4;
        break;
      case 0x04:
        if (count != 2) return Fail(line, "linear address record of wrong length");
        base = static_cast<uint32_t>(data[0] << 8 | data[1]) << 16;
        break;
      // Start address records are checked for length and otherwise ignored.
      case 0x03:
      case 0x05:
        if (count != 4) return Fail(line, "start address record of wrong length");
        break;
      default:
        return Fail(line, "unknown record type");
    }
  }
  if (!ended) return Fail(line, "no end-of-file record");
  return image;
}

}  // namespace tq::sim
