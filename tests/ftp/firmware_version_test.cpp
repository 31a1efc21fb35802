// Version texts and numbers, the thresholds, the readers of boot images and
// configuration headers, the library test and the archive conversion.
#include "roads/ftp/firmware_version.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <filesystem>

#include "frm_main.h"
#include "ftp_test_folder.h"

namespace tq::test {
namespace {
namespace fs = std::filesystem;

// Sixteen bytes of 0x55 filler with the float's bytes at offset 4, in the byte order of the
// machine running the tests.
std::string BootImage(float version) {
  std::string bytes(16, '\x55');
  std::memcpy(bytes.data() + 4, &version, sizeof version);
  return bytes;
}

// A header of size zero bytes that starts with "bdf" and holds the version field from offset 29,
// cut at the end of the buffer. The default of 163 is long enough; ReadersGiveClearErrors uses 100
// and ArchiveConversion uses 40 for headers that are too short.
std::string ConfigHeader(const std::string& versionField, size_t size = 163) {
  std::string bytes(size, '\0');
  bytes.replace(0, 3, "bdf");
  // For a size of 29 or less no field is written, which keeps the replace inside the buffer.
  if (size > 29) bytes.replace(29, std::min(versionField.size(), size - 29), versionField.substr(0, size - 29));
  return bytes;
}

// The text has three decimals, and the number is those digits without the point: 3.005f gives
// "3.005" and 3005. A negative version gives 0.
TEST(FirmwareVersion, TextsAndNumbers) {
  struct Case {
    float version;
    const char* text;
    int number;
  } cases[] = {
      {3.005f, "3.005", 3005}, {1.236f, "1.236", 1236}, {1.235f, "1.235", 1235},
      {2.154f, "2.154", 2154}, {3.0f, "3.000", 3000},   {0.0f, "0.000", 0},
      {0.5f, "0.500", 500},    {2.0f, "2.000", 2000},   {1.999f, "1.999", 1999},
      // Float32 ties: the stored value decides, not the decimal written.
      {1.2355f, "1.235", 1235},  // 1.23549997...
      {2.0005f, "2.000", 2000},  // 2.00049996...
      {0.0625f, "0.062", 62},    // exact tie rounds to even
      {-1.5f, "-1.500", 0},      // no leading digits
  };
  for (const auto& k : cases) {
    EXPECT_EQ(FirmwareVersionText(k.version), k.text) << k.text;
    EXPECT_EQ(VersionNumberOf(k.version), k.number) << k.text;
  }
}

// The current locale is saved and one with a decimal comma put in its place. EXPECT rather than
// ASSERT lets the last line restore the locale even when a check fails.
TEST(FirmwareVersion, PointWhateverTheLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  const std::string saved = old ? old : "C";
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8"))
    GTEST_SKIP() << "no locale with a decimal comma installed";
  EXPECT_EQ(FirmwareVersionText(3.005f), "3.005");
  EXPECT_EQ(FormatFixed(1.5, 2), "1.50");
  EXPECT_EQ(ParseVersionText("3.005").version, 3.005f);
  std::setlocale(LC_ALL, saved.c_str());
}

// Before each call the flag is set to the opposite of the value expected, so every row shows that
// ConfigNeedsConversion writes FNewNotBelow2000. 1.2355f is stored just below 1.2355, reads as
// 1235, and so needs conversion like 1.235f.
TEST(FirmwareVersion, ConfigNeedsConversionAtTheThresholds) {
  TestFolder folder;
  NullFormHost host;
  fs::create_directories(folder / "program");
  TMainForm form(folder / "program", &host);
  struct Case {
    int a, b;
    float v;
    bool needs, notBelow2000;
  } cases[] = {{-1, -1, 1.235f, true, false}, {-1, -1, 1.236f, false, false}, {5, 6, 3.005f, true, true},
               {5, 5, 2.000f, false, true},   {5, 5, 1.999f, false, false},   {5, 5, 1.2355f, true, false}};
  for (const auto& k : cases) {
    form.FNewNotBelow2000 = !k.notBelow2000;
    EXPECT_EQ(form.ConfigNeedsConversion(k.a, k.b, k.v), k.needs) << k.v;
    EXPECT_EQ(form.FNewNotBelow2000, k.notBelow2000) << k.v;
  }
}

// Each file is written and read by the reader for its kind. A good file must give its version, and
// a bad one an error with a non-empty text. Seven bytes are too few for a float at offset 4. A
// trailing space is accepted but a trailing letter is not. A 100-byte header is too short even
// though it holds the field.
TEST(FirmwareVersion, ReadersGiveClearErrors) {
  TestFolder folder;
  struct Case {
    const char* name;
    std::string bytes;
    bool boot;
    VersionError error;
    float version;
  } cases[] = {
      {"good.bin", BootImage(3.005f), true, VersionError::None, 3.005f},
      {"short.bin", std::string(7, '\1'), true, VersionError::BootImageTooShort, 0},
      {"empty.bin", "", true, VersionError::BootImageTooShort, 0},
      {"good.bdf", ConfigHeader("3.005"), false, VersionError::None, 3.005f},
      {"padded.bdf", ConfigHeader("2.154 "), false, VersionError::None, 2.154f},
      {"full.bdf", ConfigHeader("3.000000000000000000099"), false, VersionError::None, 3.0f},
      {"short.bdf", ConfigHeader("3.005", 100), false, VersionError::ConfigTooShort, 0},
      {"text.bdf", ConfigHeader("abc"), false, VersionError::NotANumber, 0},
      {"tail.bdf", ConfigHeader("3.005x"), false, VersionError::NotANumber, 0},
      {"blank.bdf", ConfigHeader(""), false, VersionError::NotANumber, 0},
  };
  for (const auto& k : cases) {
    const fs::path p = folder.Write(k.name, k.bytes);
    const VersionRead r = k.boot ? ReadBootImageVersion(p) : ReadConfigVersion(p);
    EXPECT_EQ(r.error, k.error) << k.name;
    if (r.ok()) {
      EXPECT_EQ(r.version, k.version) << k.name;
    } else {
      EXPECT_FALSE(VersionErrorText(r.error).empty());
    }
  }
  // A file that cannot be opened gives FileUnreadable, not BootImageTooShort.
  EXPECT_EQ(ReadBootImageVersion(folder / "missing.bin").error, VersionError::FileUnreadable);
}

// The library is looked for in the Registers folder beside the program as B8x00_FR followed by the
// version number, so 2.001f looks for B8x00_FR2001.so and 2.002f finds nothing.
TEST(FirmwareVersion, RegisterLibraryIsLookedForBesideTheProgram) {
  TestFolder folder;
  NullFormHost host;
  fs::create_directories(folder / "program");
  TMainForm form(folder / "program", &host);
  const fs::path registers = folder / "program" / "Registers";
  fs::create_directories(registers);
  fs::copy_file(TQ_A_SHARED_OBJECT, registers / "B8x00_FR2001.so");
  EXPECT_TRUE(form.RegisterLibraryExists(2.001f));
  EXPECT_FALSE(form.RegisterLibraryExists(2.002f));
  // A link counts only when its target exists.
  fs::create_symlink(folder / "nowhere.so", registers / "B8x00_FR3005.so");
  EXPECT_FALSE(form.RegisterLibraryExists(3.005f));
}

// What the loader would refuse is no library: the conversion would take
// another version's tables in its place.
TEST(FirmwareVersion, RegisterLibraryIsAWholeSharedObject) {
  TestFolder folder;
  NullFormHost host;
  const fs::path registers = folder / "program" / "Registers";
  fs::create_directories(registers);
  TMainForm form(folder / "program", &host);
  fs::copy_file(TQ_A_SHARED_OBJECT, registers / "B8x00_FR3000.so");
  fs::resize_file(registers / "B8x00_FR3000.so", fs::file_size(TQ_A_SHARED_OBJECT) / 2);
  folder.Write("program/Registers/B8x00_FR3005.so", "");
  folder.Write("program/Registers/B8x00_FR2300.so", "not a library at all");
  fs::create_directories(registers / "B8x00_FR2100.so");
  // Each name is there but is not a loadable object: a copy cut in half, an empty file, plain text
  // and a folder.
  for (const float version : {3.000f, 3.005f, 2.300f, 2.100f})
    EXPECT_FALSE(form.RegisterLibraryExists(version)) << version;
}

// Each match of the extension, in either case, becomes .brf, as a.bdf.BDF shows. An empty
// extension leaves the name as it is.
TEST(FirmwareVersion, RestoreFileNames) {
  EXPECT_EQ(RestoreFileNameFor("Site.BDF", ".BDF"), "Site.brf");
  EXPECT_EQ(RestoreFileNameFor("a.bdf.BDF", ".BDF"), "a.brf.brf");
  EXPECT_EQ(RestoreFileNameFor("Plain", ""), "Plain");
}

// Stands in for the register-information library's converter.
struct FakeConverter {
  // Convert is passed as a plain function pointer, so what it records must be static for the test
  // to read afterwards.
  static inline std::string source, destination, version;
  static inline bool succeed = true;
  static int32_t Convert(const char* s, const char* d, const char* v, char* error) {
    source = s;
    destination = d;
    version = v;
    // On failure the text goes into the caller's buffer and 0 is returned; 1 means success.
    if (!succeed) std::strcpy(error, "File: B8x00_FR3005.so - Does not exist");
    return succeed ? 1 : 0;
  }
};

// The form takes the archive path from edFlashFile's caption. It passes the converter the source,
// the .brf destination beside it and the version "3.000" from the header field "3.0". On success
// it points the caption at the restore file and writes three status lines.
TEST(FirmwareVersion, ArchiveConversion) {
  TestFolder folder;
  NullFormHost host;
  fs::create_directories(folder / "program");
  TMainForm form(folder / "program", &host);
  const fs::path archive = folder.Write("Site.BDF", ConfigHeader("3.0"));
  form.edFlashFile.caption = archive.string();
  FakeConverter::succeed = true;
  ASSERT_TRUE(form.ConvertConfigToBrf(&FakeConverter::Convert));
  EXPECT_EQ(FakeConverter::source, archive.string());
  EXPECT_EQ(FakeConverter::destination, (folder / "Site.brf").string());
  EXPECT_EQ(FakeConverter::version, "3.000");
  EXPECT_EQ(form.edFlashFile.caption, (folder / "Site.brf").string());
  EXPECT_EQ(form.redStatus.lines,
            (std::vector<std::string>{"Converting File: Site.BDF to Configuration (*.BRF) Format",
                                      "Successful Conversion to Configuration (*.BRF) Format",
                                      "Restore file written at: " + (folder / "Site.brf").string()}));
  EXPECT_EQ(form.FExitBits, 0u);

  // A restore file of that name is the user's: the next free name is taken.
  form.edFlashFile.caption = archive.string();
  ASSERT_TRUE(form.ConvertConfigToBrf(&FakeConverter::Convert));
  EXPECT_EQ(FakeConverter::destination, (folder / "Site_2.brf").string());
  EXPECT_EQ(form.edFlashFile.caption, (folder / "Site_2.brf").string());

  struct Failure {
    std::string file;
    std::string lastLine;
  } failures[] = {
      {folder.Write("Refused.BDF", ConfigHeader("3.005")).string(), "Error: File: B8x00_FR3005.so - Does not exist"},
      {folder.Write("Short.BDF", ConfigHeader("3.005", 40)).string(),
       "Error: " + VersionErrorText(VersionError::ConfigTooShort)},
      {folder.Write("Bad.BDF", ConfigHeader("x")).string(), "Error: " + VersionErrorText(VersionError::NotANumber)},
      {(folder / "Missing.BDF").string(), "Error: File - Missing.BDF does not exist"},
  };
  // Only the first failure reaches the converter. The other three stop at reading the header or
  // finding the file, and each must leave the caption unchanged and set the flashing-error bit.
  FakeConverter::succeed = false;
  for (const auto& f : failures) {
    form.redStatus.lines.clear();
    form.FExitBits = 0;
    // Clearing the destination lets the cases that never call the converter skip the check below.
    FakeConverter::destination.clear();
    form.edFlashFile.caption = f.file;
    EXPECT_FALSE(form.ConvertConfigToBrf(&FakeConverter::Convert)) << f.file;
    ASSERT_FALSE(form.redStatus.lines.empty());
    EXPECT_EQ(form.redStatus.lines.back(), f.lastLine);
    EXPECT_EQ(form.edFlashFile.caption, f.file);
    EXPECT_EQ(form.FExitBits, uint32_t{kFlashingError});
    // A name taken for a conversion that failed is given back.
    if (!FakeConverter::destination.empty()) {
      EXPECT_FALSE(fs::exists(FakeConverter::destination));
    }
  }
}

}  // namespace
}  // namespace tq::test
