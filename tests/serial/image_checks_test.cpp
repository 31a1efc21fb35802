// Sums of the serial images, the file-name rule and the port texts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fifo_in_place.h"
#include "roads/serial/serial_image.h"
#include "serial_images.h"

using namespace tq::serial;
using tq::test::MakeSerialImage;

namespace {

// The model's segment table is dereferenced, so only models 0 to 3 may be passed here.
bool Check(int model, const std::string& image) {
  std::istringstream in(image);
  return CheckImageSums(in, image.size(), *SegmentTableFor(model), SumLayoutFor(model));
}

}  // namespace

// Each model is built with six segments and checked against its complete size and its trailer
// length. Model numbers outside 0 to 3 have no table.
TEST(SegmentTables, CompleteImageSizesOfEachModel) {
  const std::size_t expected[] = {712704, 761856, 774144, 790528};
  const std::size_t trailer[] = {64, 8256, 20544, 36928};
  for (int model = 0; model < 4; ++model) {
    EXPECT_EQ(MakeSerialImage(model, 6).size(), expected[model]) << model;
    EXPECT_EQ(tq::test::TrailerBytes(model), trailer[model]) << model;
  }
  EXPECT_EQ(SegmentTableFor(4), nullptr);
  EXPECT_EQ(SegmentTableFor(-1), nullptr);
}

// The seed 7u + k gives each segment count different data.
TEST(ImageSums, ValidImagesPassForEverySegmentCount) {
  for (int model = 0; model < 4; ++model)
    for (int k = 1; k <= 6; ++k) EXPECT_TRUE(Check(model, MakeSerialImage(model, k, 7u + k))) << model << " k=" << k;
}

struct BrokenImage {
  const char* what;
  int model;
  std::string image;
};

// This suite runs once for each model 0 to 3. Every case starts from the same valid three-segment
// image.
class ImageSumsFail : public ::testing::TestWithParam<int> {};

TEST_P(ImageSumsFail, EveryFaultReadsAsCorrupt) {
  const int model = GetParam();
  const std::string good = MakeSerialImage(model, 3);
  std::vector<BrokenImage> cases;
  {
    std::string s = good;
    // A single data byte is raised by one, so only the sums can notice the change.
    s[100] = static_cast<char>(s[100] + 1);
    cases.push_back({"a data byte changed", model, s});
  }
  // Sixteen zero bytes appended, one more paragraph, must not read as a valid image.
  cases.push_back({"one paragraph longer", model, good + std::string(16, '\0')});
  // This keeps the data plus only one byte of the trailer, so trailer - 1 bytes are missing.
  cases.push_back({"no room for the sum words", model,
                   good.substr(0, good.size() - tq::test::TrailerBytes(model) + 1)});
  // An image made only of zeros the size of the trailer, with no data, must fail.
  cases.push_back({"only the trailer", model, std::string(tq::test::TrailerBytes(model), '\0')});
  cases.push_back({"empty", model, std::string()});
  // A full six-segment image padded with 16 × 4096 zero bytes runs past the last segment of every
  // table.
  cases.push_back({"longer than every segment", model,
                   MakeSerialImage(model, 6) + std::string(16 * 4096, '\0')});
  for (const auto& c : cases) EXPECT_FALSE(Check(c.model, c.image)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(AllSerialModels, ImageSumsFail, ::testing::Values(0, 1, 2, 3));

TEST(ImageSums, SumLayoutsAreNotInterchangeable) {
  // The 470 keeps its sums at the end, the others right after the data.
  const std::string for470 = MakeSerialImage(0, 2);
  std::istringstream in470(for470);
  // Each model's image is checked with the other layout, and both checks must fail.
  EXPECT_FALSE(CheckImageSums(in470, for470.size(), *SegmentTableFor(0), SumLayout::AfterData));
  const std::string for471 = MakeSerialImage(1, 2);
  std::istringstream in471(for471);
  EXPECT_FALSE(CheckImageSums(in471, for471.size(), *SegmentTableFor(1), SumLayout::BeforeEnd));
}

TEST(ImageSums, AnImageCheckedAgainstAnotherModelsTableFails) {
  // 471, 480 and 481 share their data rows: only a table whose segments cut
  // the image elsewhere tells them apart.
  EXPECT_FALSE(Check(1, MakeSerialImage(0, 6)));
  // The mismatch is tested in both directions, with a 470 image read as a 471 and a 481 image read
  // as a 470.
  EXPECT_FALSE(Check(0, MakeSerialImage(3, 6)));
}

TEST(FileNameRule, EightDotThree) {
  const std::pair<const char*, bool> cases[] = {
      {"/data/ABCDEFGH.B80", true},   {"/data/ABCDEFGHI.B80", false}, {"/data/ABC.B800", false},
      {"/data/NOEXT", true},          {"/data/ABCDEFGHI", false},     {"C:\\fw\\ABCDEFGH.B70", true},
      {"/data/long.folder.name/A.B81", true}, {".B80", true},        {"", true},
  };
  for (auto [path, fits] : cases) EXPECT_EQ(FileNameFits83(path), fits) << path;
}

TEST(PortTexts, EveryClass) {
  // Codes 1 and 5 give empty text. Codes with no text, negative ones included, give "Unknown Code:
  // " followed by the number.
  const std::pair<int, const char*> open[] = {
      {0, "Successful execution."}, {1, ""}, {2, "Invalid."}, {3, "Not open."},
      {4, "Invalid parameter."}, {5, ""}, {6, "Not found."}, {7, "Output queue is full."},
      {8, "COM port is already open."}, {9, "Input queue is empty."}, {12, "Unknown Code: 12"},
      {-3, "Unknown Code: -3"}};
  for (auto [cls, text] : open) EXPECT_EQ(PortErrorText(cls), text) << cls;
  const std::pair<int, const char*> line[] = {
      {1, "Line Error: Receive Q overflowed"}, {2, "Line Error: Charecter Lost"},
      {3, "Line Error: Parity Error"},         {4, "Line Error: Framing Error"},
      {5, "Line Error: CTS timeout"},          {6, "Line Error: DSR timeout"},
      {7, "Line Error: RLSD timeout"},         {8, "Line Error: TX Full"},
      {9, "Line Error: Break Condition"}};
  for (auto [cls, text] : line) EXPECT_EQ(LineErrorText(cls), text) << cls;
}

TEST(ImageFile, IsReadWholeOrNotAtAll) {
  // The process id in the folder name keeps parallel runs from sharing files.
  const std::filesystem::path folder =
      std::filesystem::path(TQ_TEST_ROOT) / ("serial-image-file-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string image = MakeSerialImage(1, 1, 9u);
  // The file holds exactly the generated image bytes.
  std::ofstream(folder / "IMG.B71", std::ios::binary) << image;
  // The "left over" start value shows that a successful read replaces bytes rather than appending
  // to them.
  std::string bytes = "left over";
  uint64_t length = 0;
  EXPECT_EQ(ReadImageFile((folder / "IMG.B71").string(), bytes, length), ImageFileRead::Read);
  EXPECT_TRUE(bytes == image);
  EXPECT_EQ(length, image.size());

  const tq::test::FifoInPlace fifo(folder / "FIFO.B71", std::chrono::seconds(5));
  // Sparse: long, yet it takes no room and reads as zeros.
  const uint64_t longest = LongestCheckableImage();
  // Each file is created empty and then grown with resize_file to the size asked for.
  auto sized = [&](const char* name, uint64_t size) {
    const auto path = folder / name;
    std::ofstream{path};
    std::filesystem::resize_file(path, size);
    return path.string();
  };
  struct Case {
    const char* what;
    std::string path;
    ImageFileRead read;
    uint64_t length;
  };
  const Case cases[] = {
      {"missing", (folder / "NONE.B71").string(), ImageFileRead::Unreadable, 0},
      {"a folder", folder.string(), ImageFileRead::Unreadable, 0},
      // Says it is empty, yet has text to read.
      {"a size that is not its length", "/proc/self/status", ImageFileRead::Unreadable, 0},
      {"a FIFO", fifo.Path().string(), ImageFileRead::Unreadable, 0},
      {"the longest a check could pass", sized("LONGEST.B81", longest), ImageFileRead::Read, longest},
      {"one byte longer", sized("LONGER.B81", longest + 1), ImageFileRead::TooLong, longest + 1},
      {"1 GiB", sized("HUGE.B80", uint64_t{1} << 30), ImageFileRead::TooLong, uint64_t{1} << 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // bytes and length are reset to non-empty values before each read, so each case must overwrite
    // them. Every failure sets length to 0. TooLong reports the real length but leaves bytes
    // empty.
    bytes = "left over";
    length = 1;
    EXPECT_EQ(ReadImageFile(c.path, bytes, length), c.read);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(bytes.size(), c.read == ImageFileRead::Read ? c.length : 0);
  }
  // This counter is checked only after every case, the FIFO included, has been read.
  EXPECT_EQ(fifo.ReadersReleased(), 0);
  std::filesystem::remove_all(folder);
}

TEST(ImageFile, TheLongestCheckableImageIsTheLongestModelsPlusATailUnderOneParagraph) {
  // 790528 is the largest complete image, that of model 3. Adding 15 bytes, a tail shorter than
  // one 16-byte paragraph, gives the limit.
  EXPECT_EQ(LongestCheckableImage(), 790528u + 15);
}
