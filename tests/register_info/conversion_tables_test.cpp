// A conversion reads its source with the tables of the source's own
// firmware. When that firmware's library is cut or missing, the converter
// is answered with another version's tables; it refuses the conversion
// instead, while plain table queries keep their fallback.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "install_tree.h"
#include "registers_client.h"

namespace tq::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSamples = TQ_REGISTER_SAMPLES;

std::size_t EntriesOf(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// The library of one firmware cut to half its size, or left out.
struct Damage {
  const char* name;
  bool cut;
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

void Damaged(RegistersTree& tree, int tableNumber, const Damage& damage) {
  if (!damage.cut) return;
  const std::string whole = ReadFileBytes(BuiltFirmwareLibrary(tableNumber));
  std::ofstream(tree.RegistersFolder() / ("B8x00_FR" + std::to_string(tableNumber) + ".so"), std::ios::binary)
      << whole.substr(0, whole.size() / 2);
}

class SourceTables : public ::testing::TestWithParam<Damage> {};

// A per-firmware library calls back the B8x00Registers that this process
// loaded first, so these conversions run where no earlier test loaded one.
TEST_P(SourceTables, ASourceWhoseFirmwareHasNoWholeLibraryIsNotConverted) {
  InFreshProcess([] {
    RegistersTree tree(std::string("source-tables-") + GetParam().name);
    tree.AddBuiltFirmware(3005);
    Damaged(tree, 3000, GetParam());
    RegistersClient client(tree.RegistersLibrary());
    // Table queries keep the fallback to the 3.005 tables.
    EXPECT_EQ(client.Size("ConfigList", "3.000"), 17669);

    const fs::path out = tree.Folder() / "out.BRF";
    const std::size_t entries = EntriesOf(tree.Folder());
    std::array<char, regs::kConversionErrorTextSize> error{};
    EXPECT_EQ(client.Convert((kSamples / "sample_3000.BDF").c_str(), out.c_str(), "3.005", error.data()), 0);
    EXPECT_STREQ(error.data(), "File: B8x00_FR3000.so - Does not exist");
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(EntriesOf(tree.Folder()), entries) << "no temporary file left";
  });
}

// The built-in tables are the 3.005 tables themselves: a 3.005 source is
// read with them when its library is cut or missing.
TEST_P(SourceTables, TheBuiltInTablesReadASourceOfTheirOwnVersion) {
  InFreshProcess([] {
    RegistersTree tree(std::string("builtin-source-tables-") + GetParam().name);
    tree.AddBuiltFirmware(3000);
    Damaged(tree, 3005, GetParam());
    RegistersClient client(tree.RegistersLibrary());
    const fs::path out = tree.Folder() / "out.BDF";
    std::array<char, regs::kConversionErrorTextSize> error{};
    ASSERT_EQ(client.Convert((kSamples / "sample_3005.BRF").c_str(), out.c_str(), "3.000", error.data()), 1)
        << error.data();
    EXPECT_EQ(fs::file_size(out), 179031u);
  });
}

INSTANTIATE_TEST_SUITE_P(Libraries, SourceTables,
                         ::testing::Values(Damage{"CutToHalf", true}, Damage{"Missing", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A library whose file was replaced after it was loaded, as an installer
// replaces files: the loader would answer its path with the copy in memory.
// The lookup sees the change, takes the library as missing and falls back;
// the converter refuses the source. (A loaded library cut or rewritten in
// place is beyond saving: the loader itself reads its mapping on every
// later load.)
struct Change {
  const char* name;
  void (*apply)(const fs::path& library);
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

void ReplaceWith(const fs::path& library, const std::string& bytes) {
  const fs::path next = library.string() + ".next";
  std::ofstream(next, std::ios::binary) << bytes;
  fs::rename(next, library);
}

const Change kChanges[] = {
    {"ByAnotherLibrary", [](const fs::path& library) { ReplaceWith(library, ReadFileBytes(BuiltFirmwareLibrary(3005))); }},
    {"ByACutCopy",
     [](const fs::path& library) {
       const std::string whole = ReadFileBytes(library);
       ReplaceWith(library, whole.substr(0, whole.size() / 2));
     }},
};

class ChangedLibrary : public ::testing::TestWithParam<Change> {};

TEST_P(ChangedLibrary, IsNotAnsweredFromTheCopyLoadedBefore) {
  InFreshProcess([] {
    RegistersTree tree(std::string("changed-") + GetParam().name);
    tree.AddBuiltFirmware(3005);
    const fs::path library = tree.AddBuiltFirmware(3000);
    RegistersClient client(tree.RegistersLibrary());
    ASSERT_EQ(client.Size("ConfigList", "3.000"), 17580);
    GetParam().apply(library);
    EXPECT_EQ(client.Size("ConfigList", "3.000"), 17669);
    const fs::path out = tree.Folder() / "out.BRF";
    std::array<char, regs::kConversionErrorTextSize> error{};
    EXPECT_EQ(client.Convert((kSamples / "sample_3000.BDF").c_str(), out.c_str(), "3.005", error.data()), 0);
    EXPECT_STREQ(error.data(), "File: B8x00_FR3000.so - Does not exist");
    EXPECT_FALSE(fs::exists(out));
  });
}

INSTANTIATE_TEST_SUITE_P(Replaced, ChangedLibrary, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tq::test
