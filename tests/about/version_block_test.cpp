// The version block reader against our deliverables, foreign files and
// hand-made ELF images of both word sizes and byte orders.
#include "tq/version_block.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "install_tree.h"
#include "tq/version_note.h"

namespace tq::test {
namespace fs = std::filesystem;
namespace {

// Folder of the built deliverables, given at build time through TQ_BIN_DIR; every DeliverableCase
// file path is taken relative to it.
const fs::path kBin = TQ_BIN_DIR;

struct DeliverableCase {
  const char* file;
  const char* name;
  const char* value;
};
// Lets GoogleTest name a failing parameter by file and entry instead of printing its raw bytes.
void PrintTo(const DeliverableCase& c, std::ostream* os) { *os << c.file << " " << c.name; }

class DeliverableBlockTest : public ::testing::TestWithParam<DeliverableCase> {};

TEST_P(DeliverableBlockTest, CarriesItsEntry) {
  const auto& c = GetParam();
  // Wrapping the expected text in an optional makes a missing entry fail as nullopt rather than as
  // an empty string.
  EXPECT_EQ(ReadVersionValue(kBin / c.file, c.name), std::optional<std::string>(c.value));
}

INSTANTIATE_TEST_SUITE_P(
    Deliverables, DeliverableBlockTest,
    ::testing::Values(
        DeliverableCase{"Registers/B8x00_FR3005.so", "FileVersion", "1.2.4.3005"},
        DeliverableCase{"Registers/B8x00_FR3005.so", "ProductVersion", "1.2.4.3005"},
        DeliverableCase{"Registers/B8x00_FR3000.so", "FileVersion", "1.2.4.3000"},
        DeliverableCase{"Registers/B8x00_FR3000.so", "ProductName", "B8x00 Firmware Registers"},
        DeliverableCase{"Registers/B8x00_FR3000.so", "FileDescription",
                        "Contains Firmware Register details"},
        DeliverableCase{"Torquelle", "ProductName", "Torquelle"},
        DeliverableCase{"Kolbrand.so", "ProductName", "Kolbrand"},
        DeliverableCase{"B8x00Registers.so", "ProductName", "B8x00 Registers"}));

TEST(VersionBlock, ProgramCarriesCommentsAndCopyright) {
  const auto block = ReadVersionBlock(kBin / "Torquelle");
  ASSERT_TRUE(block.Found()) << VersionBlockStatusText(block.status);
  // The first table in the block carries the language tag checked here.
  EXPECT_EQ(block.tables.front().language, "040904B0");
  EXPECT_FALSE(block.Field("Comments").empty());
  EXPECT_NE(block.Field("LegalCopyright").find("\u00a9"), std::string::npos);
  // Field gives an empty string for an absent entry, while ReadVersionValue on the next line gives
  // nullopt for the same entry.
  EXPECT_EQ(block.Field("NoSuchEntry"), "");
  EXPECT_EQ(ReadVersionValue(kBin / "Torquelle", "NoSuchEntry"), std::nullopt);
}

// A minimal ELF image: header, one note section and the section table.
struct ElfImage {
  bool is64 = true;
  bool bigEndian = false;
  std::vector<unsigned char> notes;
  bool sectionTable = true;  // false: notes reachable only via a PT_NOTE segment

  // Writes the low width bytes of v at offset at in the image's byte order, growing out as needed;
  // for example v=0x0102 and width 2 gives 01 02 big-endian and 02 01 little-endian.
  void Put(std::vector<unsigned char>& out, std::size_t at, uint64_t v, int width) const {
    if (out.size() < at + width) out.resize(at + width);
    for (int i = 0; i < width; ++i) {
      const int shift = bigEndian ? 8 * (width - 1 - i) : 8 * i;
      out[at + i] = static_cast<unsigned char>(v >> shift);
    }
  }

  std::vector<unsigned char> Bytes() const {
    // The ELF header is 64 bytes for 64-bit images and 52 for 32-bit; every later Put into it
    // stays inside that size.
    std::vector<unsigned char> out(is64 ? 64 : 52, 0);
    std::memcpy(out.data(), ELFMAG, SELFMAG);
    out[EI_CLASS] = is64 ? ELFCLASS64 : ELFCLASS32;
    out[EI_DATA] = bigEndian ? ELFDATA2MSB : ELFDATA2LSB;
    out[EI_VERSION] = EV_CURRENT;
    // The notes start at a fixed offset of 128, past either header; the table after them is
    // rounded up to 8, so 60 bytes of notes give (128+60+7)&~7 = 192.
    const std::size_t notesAt = 128;
    const std::size_t tableAt = (notesAt + notes.size() + 7) & ~std::size_t{7};
    const int w = is64 ? 8 : 4;
    if (sectionTable) {
      Put(out, is64 ? 40 : 32, tableAt, w);               // e_shoff
      // Two section entries, the null entry 0 and the note section, of 64 or 40 bytes each.
      Put(out, is64 ? 58 : 46, is64 ? 64 : 40, 2);        // e_shentsize
      Put(out, is64 ? 60 : 48, 2, 2);                     // e_shnum
    } else {
      Put(out, is64 ? 32 : 28, tableAt, w);               // e_phoff
      Put(out, is64 ? 54 : 42, is64 ? 56 : 32, 2);        // e_phentsize
      Put(out, is64 ? 56 : 44, 1, 2);                     // e_phnum
    }
    // Pads the header out to the notes' offset, then the notes out to the table's offset.
    out.resize(notesAt, 0);
    out.insert(out.end(), notes.begin(), notes.end());
    out.resize(tableAt, 0);
    if (sectionTable) {
      const std::size_t s = tableAt + (is64 ? 64 : 40);  // entry 0 stays null
      out.resize(s + (is64 ? 64 : 40), 0);
      // Sets sh_type, sh_offset, sh_size and sh_addralign at the Elf64_Shdr or Elf32_Shdr field
      // offsets; the other fields stay zero.
      Put(out, s + 4, SHT_NOTE, 4);
      Put(out, s + (is64 ? 24 : 16), notesAt, w);
      Put(out, s + (is64 ? 32 : 20), notes.size(), w);
      Put(out, s + (is64 ? 48 : 32), 4, w);
    } else {
      const std::size_t p = tableAt;
      out.resize(p + (is64 ? 56 : 32), 0);
      // Sets p_type, p_offset, p_filesz and p_align at the Elf64_Phdr or Elf32_Phdr field offsets;
      // there is a single program header.
      Put(out, p, PT_NOTE, 4);
      Put(out, p + (is64 ? 8 : 4), notesAt, w);
      Put(out, p + (is64 ? 32 : 16), notes.size(), w);
      Put(out, p + (is64 ? 48 : 28), 4, w);
    }
    return out;
  }
};

// namesz counts the owner's terminating NUL, and both owner and desc are padded to 4; owner "GNU"
// with a 20-byte desc gives 12+4+20 = 36 bytes. The size words follow the image's byte order.
std::vector<unsigned char> Note(const ElfImage& image, const std::string& owner, uint32_t type,
                                const std::string& desc) {
  std::vector<unsigned char> out;
  image.Put(out, 0, owner.size() + 1, 4);
  image.Put(out, 4, desc.size(), 4);
  image.Put(out, 8, type, 4);
  out.insert(out.end(), owner.begin(), owner.end());
  out.push_back(0);
  while (out.size() % 4) out.push_back(0);
  out.insert(out.end(), desc.begin(), desc.end());
  while (out.size() % 4) out.push_back(0);
  return out;
}

std::string Desc(std::initializer_list<std::string> parts) {
  std::string d;
  // Ends every part with a NUL, so an empty part such as the value of Comments still adds one
  // byte.
  for (const auto& p : parts) d += p + '\0';
  return d;
}

// Two tables, each opened by an "@" language tag, both holding ProductVersion; ElfImageTest
// expects the first table's value and an empty Comments value.
const std::string kGoodDesc =
    Desc({"TQVB1", "@040904B0", "ProductVersion", "9.8.7.6", "Comments", "",
          "@040704B0", "ProductVersion", "other language"});

struct ImageCase {
  const char* name;
  bool is64, bigEndian, sectionTable;
  std::string desc;
  std::string owner = "Torquelle";
  bool foreignNoteFirst = false;
  VersionBlockStatus status = VersionBlockStatus::Found;
};
void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

class ElfImageTest : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ElfImageTest, Reads) {
  const ImageCase& c = GetParam();
  // Aggregate order is is64, bigEndian, notes, sectionTable; the flags must be set before Note so
  // that the notes use the same byte order.
  ElfImage image{c.is64, c.bigEndian, {}, c.sectionTable};
  // A foreign note ahead of ours makes the reader step over a note it does not own.
  if (c.foreignNoteFirst) image.notes = Note(image, "GNU", 3, "0123456789abcdef0123");
  const auto ours = Note(image, c.owner, version_note::kType, c.desc);
  image.notes.insert(image.notes.end(), ours.begin(), ours.end());
  InstallTree tree(std::string("elf-") + c.name);
  const auto bytes = image.Bytes();
  const auto file = tree.WriteFile("image.so", std::string(bytes.begin(), bytes.end()));
  const auto block = ReadVersionBlock(file);
  ASSERT_EQ(block.status, c.status) << VersionBlockStatusText(block.status);
  if (c.status == VersionBlockStatus::Found) {
    EXPECT_EQ(block.Field("ProductVersion"), "9.8.7.6");  // the first table wins
    EXPECT_EQ(block.Field("Comments"), "");
    EXPECT_EQ(block.tables.size(), 2u);
  } else {
    // When no block is found, a field reads as kValueNotAvailable rather than as an empty string.
    EXPECT_EQ(block.Field("ProductVersion"), kValueNotAvailable);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Images, ElfImageTest,
    ::testing::Values(
        ImageCase{"Elf64Little", true, false, true, kGoodDesc},
        ImageCase{"Elf32Little", false, false, true, kGoodDesc},
        ImageCase{"Elf64Big", true, true, true, kGoodDesc},
        ImageCase{"Elf32Big", false, true, true, kGoodDesc},
        ImageCase{"SegmentsOnly", true, false, false, kGoodDesc},
        ImageCase{"AfterAForeignNote", true, false, true, kGoodDesc, "Torquelle", true},
        ImageCase{"OtherOwner", true, false, true, kGoodDesc, "Someone", false,
                  VersionBlockStatus::NoBlock},
        ImageCase{"WrongMagic", true, false, true, Desc({"XXXX", "@0409", "A", "B"}), "Torquelle",
                  false, VersionBlockStatus::NoBlock},
        ImageCase{"NoTable", true, false, true, Desc({"TQVB1"}), "Torquelle", false,
                  VersionBlockStatus::NoBlock},
        ImageCase{"NameWithoutValue", true, false, true, Desc({"TQVB1", "@0409", "A"}),
                  "Torquelle", false, VersionBlockStatus::NoBlock},
        ImageCase{"UnterminatedString", true, false, true, std::string("TQVB1\0@0409\0A\0B", 15),
                  "Torquelle", false, VersionBlockStatus::NoBlock}),
    [](const auto& info) { return std::string(info.param.name); });

struct ForeignCase {
  const char* name;
  std::string bytes;  // empty: the file does not exist
  VersionBlockStatus status;
};
void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.name; }

class ForeignFileTest : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(ForeignFileTest, HasNoBlock) {
  const ForeignCase& c = GetParam();
  InstallTree tree(std::string("foreign-") + c.name);
  // An empty bytes string picks a path that is never written.
  const fs::path file = c.bytes.empty() ? tree.Folder() / "missing.so"
                                        : tree.WriteFile("foreign.bin", c.bytes);
  const auto block = ReadVersionBlock(file);
  EXPECT_EQ(block.status, c.status) << VersionBlockStatusText(block.status);
  EXPECT_EQ(block.Field("ProductVersion"), kValueNotAvailable);
  EXPECT_EQ(ReadVersionValue(file, "ProductVersion"), std::nullopt);
}

// Prefixes of a delivered library; 20 bytes is shorter than either ELF header size, and 4096 bytes
// cuts the file before its sections, per the case name.
std::string Truncated(std::size_t size) {
  const std::string whole = ReadFileBytes(fs::path(TQ_BIN_DIR) / "Kolbrand.so");
  return whole.substr(0, size);
}

std::string PointingOutside() {
  ElfImage image;
  image.notes = Note(image, "Torquelle", 1, kGoodDesc);
  auto bytes = image.Bytes();
  // The default image is 64-bit little-endian, so offset 40 is e_shoff; it is overwritten after
  // Bytes has laid out the real table.
  image.Put(bytes, 40, 0xFFFFFFFFFFFF0000ull, 8);  // e_shoff far beyond the end
  return std::string(bytes.begin(), bytes.end());
}

std::string HugeNote() {
  ElfImage image;
  image.notes = Note(image, "Torquelle", 1, kGoodDesc);
  // Offset 4 of the note is descsz; changing it before Bytes keeps the section size at the true
  // length, and the reader is expected to report NoBlock, not Damaged.
  image.Put(image.notes, 4, 0xFFFFFFF0u, 4);  // descsz larger than the section
  auto bytes = image.Bytes();
  return std::string(bytes.begin(), bytes.end());
}

INSTANTIATE_TEST_SUITE_P(
    Files, ForeignFileTest,
    ::testing::Values(ForeignCase{"Missing", "", VersionBlockStatus::FileMissing},
                      ForeignCase{"Text", "not an executable\n", VersionBlockStatus::NotElf},
                      ForeignCase{"ShortMagic", "\x7f" "EL", VersionBlockStatus::NotElf},
                      ForeignCase{"HeaderOnly", Truncated(20), VersionBlockStatus::Damaged},
                      ForeignCase{"CutBeforeSections", Truncated(4096), VersionBlockStatus::Damaged},
                      ForeignCase{"SectionTableOutside", PointingOutside(), VersionBlockStatus::Damaged},
                      ForeignCase{"NoteLongerThanItsSection", HugeNote(), VersionBlockStatus::NoBlock}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VersionBlock, ProgramWithoutBlock) {
  // The running test binary is an ELF file that carries no version block.
  const auto block = ReadVersionBlock("/proc/self/exe");
  EXPECT_EQ(block.status, VersionBlockStatus::NoBlock);
}

TEST(VersionBlock, FolderIsUnreadable) {
  // A folder exists but cannot be read as a file, which is reported as Unreadable rather than
  // FileMissing.
  EXPECT_EQ(ReadVersionBlock(TQ_BIN_DIR).status, VersionBlockStatus::Unreadable);
}

}  // namespace
}  // namespace tq::test
