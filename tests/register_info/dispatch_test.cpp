// Version dispatch of B8x00Registers, seen from a client that loads it by
// path and resolves every export by name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "fifo_in_place.h"
#include "install_tree.h"
#include "registers_client.h"
#include "tq/dynamic_library.h"

namespace tq::test {
namespace {

using regs::CommandRecord;
using regs::RegisterRecord;

// The code Flags answers when a version's flags are found; any version without them answers -1.
constexpr std::int32_t kFlagsCode = static_cast<std::int32_t>(0xD6B73BC6u);

// Restores the current directory when a test changes it.
class CurrentDirectory {
 public:
  // Saves the current directory before changing it, and the destructor puts it back.
  explicit CurrentDirectory(const std::filesystem::path& to) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(to);
  }
  ~CurrentDirectory() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

TEST(RegistersVersions, TextsAndTheCurrentVersionPointer) {
  RegistersTree tree("versions");
  RegistersClient client(tree.RegistersLibrary());
  EXPECT_STREQ(client.CurrentVersion(), "3.005");
  // Equal pointers on repeated calls: both texts are returned from stable storage, not rebuilt per
  // call.
  EXPECT_EQ(client.CurrentVersion(), client.CurrentVersion());
  EXPECT_STREQ(client.SupportedVersions(), "3.005,3.000,2.004,2.002");
  EXPECT_EQ(client.SupportedVersions(), client.SupportedVersions());
}

TEST(RegistersDispatch, CurrentVersionPointerAnswersBuiltInWithoutRegistersFolder) {
  RegistersTree tree("builtin");
  // With no registers folder, only the built-in tables can answer.
  std::filesystem::remove_all(tree.RegistersFolder());
  RegistersClient client(tree.RegistersLibrary());
  const char* current = client.CurrentVersion();
  const RegisterRecord* config = client.List<RegisterRecord>("ConfigList", current);
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config[0].RegisterId, 0x10101100u);
  EXPECT_EQ(client.Size("ConfigList", current), 17669);
  // A text equal to the current version elsewhere tries the library, finds
  // none and answers the same built-in table.
  const std::string copy = "3.005";
  EXPECT_EQ(client.List<RegisterRecord>("ConfigList", copy.c_str()), config);
  EXPECT_EQ(client.Size("ConfigList", copy.c_str()), 17669);
}

TEST(RegistersDispatch, VersionTextAnswersFromItsOwnLibraryAndFallsBackToTheBuiltInVersionsLibrary) {
  RegistersTree tree("own-library");
  tree.AddBuiltFirmware(3005);
  tree.AddBuiltFirmware(3000);
  RegistersClient client(tree.RegistersLibrary());
  const RegisterRecord* builtIn = client.List<RegisterRecord>("ConfigList", client.CurrentVersion());

  // Opens the firmware libraries directly, so their own table pointers can be compared with what
  // dispatch returns.
  LibraryClient fr3005(tree.RegistersFolder() / "B8x00_FR3005.so");
  LibraryClient fr3000(tree.RegistersFolder() / "B8x00_FR3000.so");
  using RecordFn = const RegisterRecord* (*)();
  const RegisterRecord* own3005 = fr3005.Get<RecordFn>("GetB8600FM3005ConfigList")();
  const RegisterRecord* own3000 = fr3000.Get<RecordFn>("GetB8600FM3000ConfigList")();
  // The 3.005 library's table is a different array from the built-in one, so the checks below can
  // tell which of the two answered.
  EXPECT_NE(own3005, builtIn);

  const std::string v3005 = "3.005";
  // A string copy, not the CurrentVersion pointer, so the answer depends on the text alone.
  EXPECT_EQ(client.List<RegisterRecord>("ConfigList", v3005.c_str()), own3005);
  EXPECT_EQ(client.List<RegisterRecord>("ConfigList", "3.000"), own3000);
  // 17580 entries in the 3.000 table, against 17669 in the built-in one.
  EXPECT_EQ(client.Size("ConfigList", "3.000"), 17580);
  EXPECT_EQ(client.Size("CommandList", "3.000"), 251);
  // Versions without a library of their own get the 3.005 library's tables.
  for (const char* v : {"2.004", "2.002", "2.001", "1.070", "3.5", ""}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(client.List<RegisterRecord>("ConfigList", v), own3005);
    EXPECT_EQ(client.Size("RefList", v), 18942);
  }
}

TEST(RegistersDispatch, MissingLibraryAndMissingFallbackGiveTheBuiltInTables) {
  RegistersTree tree("no-libraries");
  // The tree has no firmware libraries, so the 3.000 library and its 3.005 fallback are both
  // missing.
  RegistersClient client(tree.RegistersLibrary());
  const RegisterRecord* builtIn = client.List<RegisterRecord>("ConfigList", client.CurrentVersion());
  EXPECT_EQ(client.List<RegisterRecord>("ConfigList", "3.000"), builtIn);
  EXPECT_EQ(client.Size("ConfigList", "3.000"), 17669);
  // 256 is the built-in command count.
  EXPECT_EQ(client.Size("CommandList", nullptr), 256);  // no text reads as empty
}

TEST(RegistersDispatch, LibraryLackingTheExportIsReleasedAndGetsNoSecondChance) {
  RegistersTree tree("lacking-export");
  tree.AddBuiltFirmware(3005);
  const auto partial = tree.AddToRegisters(FakeFirmwareLibrary("partial"), "B8x00_FR2002.so");
  RegistersClient client(tree.RegistersLibrary());
  const RegisterRecord* builtIn = client.List<RegisterRecord>("RefList", client.CurrentVersion());
  // 2.001 folds to 2002, whose library exists but has no RefList.
  EXPECT_EQ(client.List<RegisterRecord>("RefList", "2.001"), builtIn);
  // The library was unloaded after the lookup failed.
  EXPECT_FALSE(platform::IsModuleLoaded(partial));
  // The export it has is answered and keeps it loaded.
  const RegisterRecord* fake = client.List<RegisterRecord>("ConfigList", "2.002");
  EXPECT_EQ(fake[0].RegisterId, 0x2FF00001u);
  EXPECT_TRUE(platform::IsModuleLoaded(partial));
}

TEST(RegistersDispatch, LibraryPlantedBelowTheCurrentDirectoryIsNeverLoaded) {
  RegistersTree tree("planted");
  RegistersTree elsewhere("planted-cwd");
  // A fake library placed in a registers folder under the directory that becomes current.
  const auto planted = elsewhere.AddToRegisters(FakeFirmwareLibrary("full"), "B8x00_FR2156.so");
  CurrentDirectory cwd(elsewhere.Folder());
  RegistersClient client(tree.RegistersLibrary());
  // Flags -1 and the built-in size show that nothing was loaded from the current directory.
  EXPECT_EQ(client.Flags("2.156"), -1);
  EXPECT_EQ(client.Size("ConfigList", "2.156"), 17669);
  EXPECT_FALSE(platform::IsModuleLoaded(planted));
  // The same library beside B8x00Registers is found.
  tree.AddToRegisters(FakeFirmwareLibrary("full"), "B8x00_FR2156.so");
  // 2156 and 2 are the full fake library's own answers, so the library placed beside
  // B8x00Registers was found.
  EXPECT_EQ(client.Flags("2.156"), 2156);
  EXPECT_EQ(client.Size("ConfigList", "2.156"), 2);
}

TEST(RegistersDispatch, OwnFolderHoldsWhenLoadedByARelativePathAndTheDirectoryChanges) {
  RegistersTree tree("relative");
  tree.AddBuiltFirmware(3000);
  RegistersTree elsewhere("relative-cwd");
  std::unique_ptr<RegistersClient> client;
  {
    // This inner scope restores the directory before the second change below.
    CurrentDirectory cwd(tree.Folder().parent_path());
    client = std::make_unique<RegistersClient>(tree.Folder().filename() / "B8x00Registers.so");
  }
  CurrentDirectory cwd(elsewhere.Folder());
  // After the directory change the 3.000 library is still found (17580 entries). The library's
  // folder is therefore not resolved again against the new current directory.
  EXPECT_EQ(client->Size("ConfigList", "3.000"), 17580);
}

struct FlagsCase {
  const char* version;
  bool withLibraries;
  std::int32_t expected;
};

void PrintTo(const FlagsCase& c, std::ostream* os) {
  *os << '"' << c.version << '"' << (c.withLibraries ? " with libraries" : " without libraries");
}

class RegistersFlags : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(RegistersFlags, CodeByVersion) {
  const FlagsCase c = GetParam();
  RegistersTree tree("flags");
  if (c.withLibraries) {
    tree.AddBuiltFirmware(3005);
    tree.AddBuiltFirmware(3000);
  }
  RegistersClient client(tree.RegistersLibrary());
  // The cases show that with libraries, 3.005, 3.000 and 2.156 answer kFlagsCode, while 2.155,
  // 1.236 and an empty text answer -1. Without libraries every version answers -1.
  EXPECT_EQ(client.Flags(c.version), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Versions, RegistersFlags,
                         ::testing::Values(FlagsCase{"3.005", true, kFlagsCode}, FlagsCase{"3.000", true, kFlagsCode},
                                           FlagsCase{"2.156", true, kFlagsCode}, FlagsCase{"2.155", true, -1},
                                           FlagsCase{"1.236", true, -1}, FlagsCase{"", true, -1},
                                           FlagsCase{"3.005", false, -1}, FlagsCase{"3.000", false, -1}));

TEST(RegistersFlags, CurrentVersionPointerHasNoShortcut) {
  RegistersTree tree("flags-pointer");
  RegistersClient bare(tree.RegistersLibrary());
  // Even the CurrentVersion pointer goes through the library lookup. It answers -1 until the 3.005
  // library is added, then answers the code with the same client.
  EXPECT_EQ(bare.Flags(bare.CurrentVersion()), -1);
  tree.AddBuiltFirmware(3005);
  EXPECT_EQ(bare.Flags(bare.CurrentVersion()), kFlagsCode);
}

// The missing-library text names the file that was looked for, so it also
// shows the table number a version text folds to.
struct TableNumberCase {
  const char* version;
  const char* file;
};

// A null version prints as NULL, so a null char* is never streamed.
void PrintTo(const TableNumberCase& c, std::ostream* os) { *os << (c.version ? c.version : "NULL") << " -> " << c.file; }

class RegistersConversionWithoutLibrary : public ::testing::TestWithParam<TableNumberCase> {};

TEST_P(RegistersConversionWithoutLibrary, FailsNamingTheFile) {
  const TableNumberCase c = GetParam();
  RegistersTree tree("convert-missing");
  // No firmware libraries, so every conversion fails with the name of the file looked for.
  RegistersClient client(tree.RegistersLibrary());
  std::array<char, regs::kConversionErrorTextSize> error{};
  EXPECT_EQ(client.Convert("in.BRF", "out.BRF", c.version, error.data()), 0);
  EXPECT_EQ(std::string(error.data()), std::string("File: ") + c.file + " - Does not exist");
}

INSTANTIATE_TEST_SUITE_P(
    TableNumbers, RegistersConversionWithoutLibrary,
    ::testing::Values(TableNumberCase{"3.005", "B8x00_FR3005.so"}, TableNumberCase{"3.000", "B8x00_FR3000.so"},
                      TableNumberCase{"2.001", "B8x00_FR2002.so"}, TableNumberCase{"2.000", "B8x00_FR2002.so"},
                      TableNumberCase{"1.904", "B8x00_FR2002.so"}, TableNumberCase{"1.905", "B8x00_FR2002.so"},
                      TableNumberCase{"1.068", "B8x00_FR1100.so"}, TableNumberCase{"1.071", "B8x00_FR1100.so"},
                      TableNumberCase{"1.072", "B8x00_FR1072.so"}, TableNumberCase{"1.100", "B8x00_FR1100.so"},
                      TableNumberCase{"1.101", "B8x00_FR1103.so"}, TableNumberCase{"1.222", "B8x00_FR1224.so"},
                      TableNumberCase{"1.225", "B8x00_FR1225.so"}, TableNumberCase{"1.226", "B8x00_FR1227.so"},
                      TableNumberCase{"3.5", "B8x00_FR35.so"}, TableNumberCase{"", "B8x00_FR0.so"},
                      TableNumberCase{nullptr, "B8x00_FR0.so"}, TableNumberCase{"  -1.5x", "B8x00_FR-15.so"},
                      TableNumberCase{"abc", "B8x00_FR0.so"},
                      TableNumberCase{"99999999999.999", "B8x00_FR2147483647.so"},
                      TableNumberCase{"-99999999999.999", "B8x00_FR-2147483648.so"}));

TEST(RegistersConversion, ErrorTextIsBoundedAndANullBufferIsNotWritten) {
  RegistersTree tree("convert-bounds");
  RegistersClient client(tree.RegistersLibrary());
  // A null error buffer still returns 0 without any write.
  EXPECT_EQ(client.Convert("in", "out", "3.005", nullptr), 0);
  // Only the program's 500 bytes are ever written; the guard stays intact.
  std::array<char, regs::kConversionErrorTextSize + 16> buffer;
  buffer.fill('#');
  // A 20-digit version text yields the longest file name, and the error text still stays inside
  // the buffer.
  EXPECT_EQ(client.Convert("in", "out", "99999999999999999999", buffer.data()), 0);
  EXPECT_LT(std::strlen(buffer.data()), regs::kConversionErrorTextSize);
  for (std::size_t i = regs::kConversionErrorTextSize; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#');
}

TEST(RegistersConversion, ForwardsToTheTargetsLibraryWithoutFallback) {
  RegistersTree tree("convert-forward");
  tree.AddBuiltFirmware(3005);
  RegistersClient client(tree.RegistersLibrary());
  std::array<char, regs::kConversionErrorTextSize> error{};
  // The target's converter answers with its own text: here, no source to read.
  const std::string missing = (tree.Folder() / "in.BRF").string(), out = (tree.Folder() / "out.BRF").string();
  // The 3.005 library's converter answers with its own error, here for a source that does not
  // exist.
  EXPECT_EQ(client.Convert(missing.c_str(), out.c_str(), "3.005", error.data()), 0);
  EXPECT_STREQ(error.data(), "Wrong BDF Header Size");
  // 3.000 has no library here and does not fall back to 3.005.
  EXPECT_EQ(client.Convert("in.BRF", "out.BRF", "3.000", error.data()), 0);
  EXPECT_STREQ(error.data(), "File: B8x00_FR3000.so - Does not exist");
  // A library without the converter: released, buffer untouched.
  const auto partial = tree.AddToRegisters(FakeFirmwareLibrary("partial"), "B8x00_FR2002.so");
  // A sentinel that shows whether the converter lookup wrote anything.
  std::strcpy(error.data(), "untouched");
  EXPECT_EQ(client.Convert("in.BRF", "out.BRF", "2.002", error.data()), 0);
  EXPECT_STREQ(error.data(), "untouched");
  // The library without the converter is not left loaded.
  EXPECT_FALSE(platform::IsModuleLoaded(partial));
}

// A library cut short (a copy that stopped early), or a FIFO in its place,
// answers as a missing one does: by the fallback and the missing-library
// text, never by a crash or a wait for a writer.
TEST(RegistersDispatch, ACutLibraryOrAFifoIsTakenAsMissing) {
  const std::string whole = ReadFileBytes(BuiltFirmwareLibrary(3000));
  // Size 0 marks the FIFO case, not an empty file.
  constexpr std::size_t kFifo = 0;
  // The library is cut to 1 KiB, 4 KiB and 10 KiB in turn.
  for (const std::size_t size : {std::size_t{1024}, std::size_t{4096}, std::size_t{10240}, kFifo}) {
    SCOPED_TRACE(size == kFifo ? "fifo" : std::to_string(size));
    RegistersTree tree("cut");
    tree.AddBuiltFirmware(3005);
    const std::filesystem::path cut = tree.RegistersFolder() / "B8x00_FR3000.so";
    // Optional, so the FIFO exists only for its own pass through the loop.
    std::optional<FifoInPlace> fifo;
    if (size == kFifo)
      fifo.emplace(cut, std::chrono::seconds(5));
    else
      std::ofstream(cut, std::ios::binary) << whole.substr(0, size);
    RegistersClient client(tree.RegistersLibrary());
    // Tables and flags fall back to the 3.005 library.
    EXPECT_EQ(client.Size("ConfigList", "3.000"), 17669);
    EXPECT_EQ(client.Flags("3.000"), kFlagsCode);
    std::array<char, regs::kConversionErrorTextSize> error{};
    EXPECT_EQ(client.Convert("in.BRF", "out.BRF", "3.000", error.data()), 0);
    EXPECT_STREQ(error.data(), "File: B8x00_FR3000.so - Does not exist");
    // The damaged file is not left loaded.
    EXPECT_FALSE(platform::IsModuleLoaded(cut));
    if (fifo) {
      // The FIFO reports that it released no readers.
      EXPECT_EQ(fifo->ReadersReleased(), 0);
    }
  }
}

TEST(RegistersCommands, CodeZeroIsAllCommandsAndDummyEndsTheTable) {
  RegistersTree tree("commands");
  RegistersClient client(tree.RegistersLibrary());
  const char* v = client.CurrentVersion();
  const CommandRecord* commands = client.List<CommandRecord>("CommandList", v);
  // The built-in command table: 256 entries, code 0 first and 0xFFFF last.
  ASSERT_EQ(client.Size("CommandList", v), 256);
  EXPECT_EQ(commands[0].Code, 0);
  EXPECT_STREQ(commands[0].Name, "All Commands");
  EXPECT_STREQ(commands[1].Name, "NOP");
  EXPECT_EQ(commands[255].Code, 0xFFFF);
  EXPECT_STREQ(commands[255].Name, "Dummy");
}

}  // namespace
}  // namespace tq::test
