/*
 * Holds the four serial models' image layouts and checks an image against them. A model index
 * selects a constant segment table and a sum layout. CheckImageSums reads the data segments from
 * the highest row used down to row 1, totals each one's bytes into 16 bits, and compares the
 * totals with little-endian words stored in the file. ReadImageFile loads the file, capped at the
 * longest length any table allows. The remaining functions give the loader's file-name rule and
 * the texts for port and line error classes.
 */
#include "serial_image.h"

#include <algorithm>

#include <vector>

#include "tq/whole_file.h"

namespace tq::serial {

namespace {

// Counts are in 16-byte paragraphs. The last zero row adds nothing when LongestCheckableImage
// totals a table.
constexpr SegmentTable k470 = {{{0xFDFC, 4},
                                {0xE000, 7676},
                                {0xC000, 8192},
                                {0xA000, 8192},
                                {0x8000, 8192},
                                {0x6000, 8192},
                                {0x1000, 4096},
                                {0, 0}}};
constexpr SegmentTable k471 = {{{0xF7FC, 516},
                                {0xE000, 6140},
                                {0xC000, 8192},
                                {0xA000, 8192},
                                {0x8000, 8192},
                                {0x6000, 8192},
                                {0x4000, 8192},
                                {0, 0}}};
constexpr SegmentTable k480 = {{{0xF7FC, 1284},
                                {0xE000, 6140},
                                {0xC000, 8192},
                                {0xA000, 8192},
                                {0x8000, 8192},
                                {0x6000, 8192},
                                {0x4000, 8192},
                                {0, 0}}};
constexpr SegmentTable k481 = {{{0xF7FC, 2308},
                                {0xE000, 6140},
                                {0xC000, 8192},
                                {0xA000, 8192},
                                {0x8000, 8192},
                                {0x6000, 8192},
                                {0x4000, 8192},
                                {0, 0}}};

// The walk in CheckImageSums never goes past this row, so row 7 is only a terminator.
constexpr int kDataRows = 6;

// Little-endian: the bytes 0x34 then 0x12 give 0x1234.
bool ReadWord(std::istream& in, uint16_t& word) {
  uint8_t b[2];
  if (!in.read(reinterpret_cast<char*>(b), 2)) return false;
  word = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return true;
}

}  // namespace

const SegmentTable* SegmentTableFor(int modelIndex) {
  switch (modelIndex) {
    case 0: return &k470;
    case 1: return &k471;
    case 2: return &k480;
    case 3: return &k481;
    default: return nullptr;
  }
}

SumLayout SumLayoutFor(int modelIndex) {
  return modelIndex == 0 ? SumLayout::BeforeEnd : SumLayout::AfterData;
}

// A 32-bit total cannot overflow here: 8192 paragraphs of 0xFF bytes total 33,423,360. Only the
// low 16 bits are returned. A count of 0 gives a sum of 0 and true.
bool SumParagraphs(std::istream& in, unsigned count, uint16_t& sum) {
  uint32_t s = 0;
  uint8_t para[16];
  for (unsigned i = 0; i < count; ++i) {
    if (!in.read(reinterpret_cast<char*>(para), sizeof para)) return false;
    for (uint8_t b : para) s += b;
  }
  sum = static_cast<uint16_t>(s & 0xFFFF);
  return true;
}

bool CheckImageSums(std::istream& in, uint64_t length, const SegmentTable& table, SumLayout layout) {
  // Any tail shorter than a paragraph is dropped from the count. The image must have more
  // paragraphs than the trailer row holds.
  const uint64_t paragraphs = length / 16;
  if (paragraphs <= table[0].count) return false;
  // The walk counts the data segments; it stops at the last data row, and an
  // image longer than all of them is left with a remainder it cannot place.
  uint64_t rest = paragraphs - table[0].count;
  // k ends as the first row whose count holds what is left. Example with k470 and 7780 paragraphs:
  // rest 7776 exceeds 7676, so rest becomes 100 and k becomes 2.
  int k = 1;
  while (rest > table[k].count) {
    if (k == kDataRows) return false;
    rest -= table[k].count;
    ++k;
  }
  std::vector<uint16_t> sums(static_cast<std::size_t>(k));
  // Full segments are read from the start of the stream, row k first, so sums[0] belongs to row k
  // and sums[k-1] belongs to row 1.
  for (int j = k; j >= 1; --j)
    if (!SumParagraphs(in, table[j].count, sums[static_cast<std::size_t>(k - j)])) return false;
  // AfterData: k words follow the data directly, in the same order as sums.
  if (layout == SumLayout::AfterData) {
    for (int i = 0; i < k; ++i) {
      uint16_t word;
      if (!ReadWord(in, word) || word != sums[static_cast<std::size_t>(i)]) return false;
    }
    return true;
  }
  for (int i = k - 1; i >= 0; --i) {
    // BeforeEnd: the last word sits at length - 56 and earlier sums sit 2 bytes lower each. With k
    // = 2, sums[1] is at length - 56 and sums[0] at length - 58.
    const int64_t offset = static_cast<int64_t>(length) - 56 - 2 * (k - 1 - i);
    if (offset < 0) return false;
    // Resets the stream's state flags so that a flag left by an earlier read cannot make the seek
    // fail.
    in.clear();
    in.seekg(offset);
    uint16_t word;
    if (!ReadWord(in, word) || word != sums[static_cast<std::size_t>(i)]) return false;
  }
  return true;
}

uint64_t LongestCheckableImage() {
  uint64_t paragraphs = 0;
  // Walks model indices from 0 until SegmentTableFor returns nullptr, and takes the largest total
  // over all rows, the trailer included.
  for (int model = 0; SegmentTableFor(model); ++model) {
    uint64_t all = 0;
    for (const SegmentRow& row : *SegmentTableFor(model)) all += row.count;
    paragraphs = std::max(paragraphs, all);
  }
  // The check counts whole paragraphs: a tail shorter than one is not seen.
  return paragraphs * 16 + 15;
}

ImageFileRead ReadImageFile(const std::string& path, std::string& bytes, uint64_t& length) {
  // The cap is LongestCheckableImage, so any file the check could pass is read whole.
  WholeFile file = ReadWholeFile(path, LongestCheckableImage());
  bytes = std::move(file.bytes);
  length = file.size;
  switch (file.result) {
    case WholeFileResult::Read: return ImageFileRead::Read;
    case WholeFileResult::TooLarge: return ImageFileRead::TooLong;
    case WholeFileResult::Unreadable: break;
  }
  // An unreadable file reports length 0. A too-long one keeps the size it was given.
  length = 0;
  return ImageFileRead::Unreadable;
}

// Splits at the last '/' or '\\', then at the last dot. The extension keeps its dot, so 4 allows
// three characters. Example: "FIRMWARE.BIN" fits, while "a.b.c" splits as "a.b" and ".c".
bool FileNameFits83(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = file.find_last_of('.');
  const std::string name = dot == std::string::npos ? file : file.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : file.substr(dot);
  return name.size() <= 8 && ext.size() <= 4;
}

std::string PortErrorText(int lineErrorClass) {
  switch (lineErrorClass) {
    // Classes 1 and 5 give empty texts, and anything outside 0-9 gives the unknown-code text.
    case 0: return "Successful execution.";
    case 1: return "";
    case 2: return "Invalid.";
    case 3: return "Not open.";
    case 4: return "Invalid parameter.";
    case 5: return "";
    case 6: return "Not found.";
    case 7: return "Output queue is full.";
    case 8: return "COM port is already open.";
    case 9: return "Input queue is empty.";
    default: return "Unknown Code: " + std::to_string(lineErrorClass);
  }
}

std::string LineErrorText(int lineErrorClass) {
  // Class 0 and any unlisted class give an empty text.
  switch (lineErrorClass) {
    case 1: return "Line Error: Receive Q overflowed";
    case 2: return "Line Error: Charecter Lost";
    case 3: return "Line Error: Parity Error";
    case 4: return "Line Error: Framing Error";
    case 5: return "Line Error: CTS timeout";
    case 6: return "Line Error: DSR timeout";
    case 7: return "Line Error: RLSD timeout";
    case 8: return "Line Error: TX Full";
    case 9: return "Line Error: Break Condition";
    default: return "";
  }
}

}  // namespace tq::serial
