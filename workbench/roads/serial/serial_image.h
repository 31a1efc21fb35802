#pragma once
// The serial models' memory images: segment tables, the 16-bit segment sums
// that an image carries, and the file-name rule of the loader.
#include <array>
#include <cstdint>
#include <istream>
#include <string>

namespace tq::serial {

struct SegmentRow {
  uint16_t paragraph;  // address, in paragraphs of 16 bytes; read by nothing
  uint16_t count;      // length in paragraphs
};

// Row 0 is the trailer, rows 1-6 the data segments from the top down, then
// a row of zeros.
using SegmentTable = std::array<SegmentRow, 8>;

// The table of a serial model index (0-3), or nullptr for any other.
const SegmentTable* SegmentTableFor(int modelIndex);

// Where a model keeps its sums: right after the data, or as a run that ends
// 54 bytes before the end of the file.
enum class SumLayout { AfterData, BeforeEnd };
SumLayout SumLayoutFor(int modelIndex);

// Reads count paragraphs from in; false on a short read.
bool SumParagraphs(std::istream& in, unsigned count, uint16_t& sum);

// Checks an image of length bytes, read from the start of in. An image that
// does not fit its table (shorter than the trailer plus one segment, or
// longer than all of them) fails.
bool CheckImageSums(std::istream& in, uint64_t length, const SegmentTable& table, SumLayout layout);

// The length of the longest file whose check could pass, for any model.
uint64_t LongestCheckableImage();

// The whole file into bytes, unless it is longer than any image a model
// takes: then nothing is read and only its length is known (and its check
// fails). Unreadable: it cannot be opened, is no regular file, or what could
// be read is not the size it had when it was opened.
enum class ImageFileRead { Read, Unreadable, TooLong };
ImageFileRead ReadImageFile(const std::string& path, std::string& bytes, uint64_t& length);

// A name of at most 8 characters, an extension of at most 4 with the dot;
// either may be missing.
bool FileNameFits83(const std::string& path);

// Texts of a failed port opening by line-error class.
std::string PortErrorText(int lineErrorClass);
// Texts of a line error seen while reading (classes 1-9).
std::string LineErrorText(int lineErrorClass);

}  // namespace tq::serial
