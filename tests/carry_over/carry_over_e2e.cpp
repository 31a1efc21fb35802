// The 8600's configuration carried over to new firmware by the delivered
// register libraries, end to end: the instrument holds a generated
// configuration, the program converts it and the instrument receives it.
#include <filesystem>
#include <string>
#include <vector>

#include "configuration_check.h"
#include "road_fixture.h"

namespace tq::test {
namespace {
namespace fs = std::filesystem;

const fs::path kSamples = TQ_CARRY_OVER_SAMPLES;
const char* const kUploaded = "B8600_Config_Upload.brf";

ParsedConfiguration Parse(const fs::path& path) { return ParseConfiguration(ReadBytes(path)); }

class CarryOverTest : public FtpRoadTest {
 protected:
  // The instrument runs `firmware` and holds `sample` as its current
  // configuration.
  void StartWith(const std::string& firmware, const std::string& sample) {
    const fs::path config = Tree().Folder() / "instrument" / "config";
    fs::create_directories(config);
    fs::copy_file(kSamples / sample, config / "B8600_Config_Current.brf");
    StartInstrument(Runs(firmware, ""));
  }
  void RemoveRegisterLibrary(int table) {
    ASSERT_TRUE(fs::remove(Tree().Folder() / "Registers" / ("B8x00_FR" + std::to_string(table) + ".so")));
  }
  fs::path Received() { return Instrument().Config() / kUploaded; }
  bool ReceivedConfiguration() { return Trace().find(std::string("RECV config/") + kUploaded) != std::string::npos; }
};

// 3.000 and 3.005 share their boot-loader flags, so the converted file goes
// up with the image, before the options and the reset.
TEST_F(CarryOverTest, ConvertedConfigurationGoesUpWithTheNewFirmware) {
  StartWith("3.000", "current_3000.BRF");
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(3.005f).string()});
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Connected: 127.0.0.1", "Downloading Current Configuration Restore file",
                                "Upgrading Current Configuration Restore to firmware 3.005",
                                "Erasing existing Uploaded Configuration Restore binary",
                                "Checking for existing Firmware binary", "Valid Firmware File Uploaded",
                                "Uploading Configuration Restore binary", "Valid Upgraded Configuration File Uploaded",
                                "Configuring Options", "Valid Firmware Options Set", "Brenvik Resetting",
                                "Waiting to verify version.", "M4 Firmware: 3.005"}))
      << r.log;
  EXPECT_FALSE(Logged(r, "Warning: Unable to upgrade configuration.")) << r.log;
  EXPECT_FALSE(Logged(r, "*** WARNING: Unable to upload Configuration File with Firmware.")) << r.log;
  EXPECT_FALSE(Logged(r, "Upload Old Configuration")) << r.log;

  const std::string trace = Trace();
  EXPECT_EQ(Count(trace, "RESET "), 1u) << "no second pass: " << trace;
  EXPECT_LT(trace.find("RECV bin/BootImage.bin"), trace.find(std::string("RECV config/") + kUploaded)) << trace;
  EXPECT_LT(trace.find(std::string("RECV config/") + kUploaded), trace.find("RECV bin/SoftReset.exe")) << trace;

  ASSERT_TRUE(fs::exists(Received())) << trace;
  const ParsedConfiguration received = Parse(Received());
  ExpectSealed(received, "3.005");
  EXPECT_GT(ExpectValuesCarried(Parse(kSamples / "current_3000.BRF"), 3000, received, 3005), 17000u);
}

// A delivered per-firmware library is missing: the configuration stays on
// the instrument as it is and the firmware still goes up.
struct MissingLibraryCase {
  const char* name;
  int removed;                     // table number of the removed library
  std::vector<std::string> lines;  // after the upgrade line, in this order
};

void PrintTo(const MissingLibraryCase& c, std::ostream* os) { *os << c.name; }

class MissingRegisterLibrary : public CarryOverTest, public ::testing::WithParamInterface<MissingLibraryCase> {};

TEST_P(MissingRegisterLibrary, ConfigurationIsNotCarried) {
  const MissingLibraryCase& c = GetParam();
  StartWith("3.000", "current_3000.BRF");
  RemoveRegisterLibrary(c.removed);
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(3.005f).string()});
  EXPECT_EQ(r.exitCode, 0) << r.log;
  std::vector<std::string> lines = {"Upgrading Current Configuration Restore to firmware 3.005"};
  lines.insert(lines.end(), c.lines.begin(), c.lines.end());
  lines.insert(lines.end(), {"Checking for existing Firmware binary", "Valid Firmware File Uploaded",
                             "Valid Firmware Options Set", "M4 Firmware: 3.005"});
  EXPECT_TRUE(LoggedInOrder(r, lines)) << r.log;
  EXPECT_FALSE(Logged(r, "Erasing existing Uploaded Configuration Restore binary")) << r.log;
  EXPECT_FALSE(Logged(r, "Uploading Configuration Restore binary")) << r.log;
  EXPECT_FALSE(ReceivedConfiguration()) << Trace();
  EXPECT_EQ(Trace().find("DELE /config/B8600_Config_Upload.brf"), std::string::npos) << Trace();
  EXPECT_EQ(Trace().find("RECV config/ExecuteBootLoad.CFG"), std::string::npos) << "no CFG option: " << Trace();
}

const MissingLibraryCase kMissingLibraries[] = {
    // The program's own test finds the source firmware's library missing.
    {"OfTheInstrumentsFirmware",
     3000,
     {"Warning: Unable to upgrade configuration.", "         Firmware version 3.000 is not supported."}},
    // The register library cannot load the new firmware's converter.
    {"OfTheNewFirmware",
     3005,
     {"Warning: Unable to upgrade configuration due to: File: B8x00_FR3005.so - Does not exist",
      "         Newer version of Torquelle may be required."}},
};

INSTANTIATE_TEST_SUITE_P(Libraries, MissingRegisterLibrary, ::testing::ValuesIn(kMissingLibraries),
                         [](const auto& info) { return std::string(info.param.name); });

// An archive file is turned into a restore file beside it; that goes up,
// converted first when the instrument runs newer firmware.
struct ArchiveCase {
  const char* name;
  const char* archive;         // sample of the chosen archive
  int archiveTable;            // its layout
  const char* instrument;      // sample of the instrument's configuration
  const char* uploadedVersion;  // what the instrument receives
};

void PrintTo(const ArchiveCase& c, std::ostream* os) { *os << c.name; }

class ArchiveFlash : public CarryOverTest, public ::testing::WithParamInterface<ArchiveCase> {};

TEST_P(ArchiveFlash, RestoreFileBesideItIsFlashed) {
  const ArchiveCase& c = GetParam();
  StartWith(c.uploadedVersion, c.instrument);
  const fs::path archive = Tree().Folder() / "Site.BDF";
  fs::copy_file(kSamples / c.archive, archive);
  const RoadResult r = Run({"-m:8600", "-f:" + archive.string()});
  EXPECT_EQ(r.exitCode, 0) << r.log;
  const std::string archiveVersion = c.archiveTable == 3000 ? "3.000" : "3.005";
  const bool upgraded = archiveVersion != c.uploadedVersion;
  std::vector<std::string> lines = {"Converting File: Site.BDF to Configuration (*.BRF) Format",
                                    "Successful Conversion to Configuration (*.BRF) Format", "Connected: 127.0.0.1",
                                    "Downloading Current Configuration Restore file"};
  if (upgraded) lines.push_back(std::string("Upgrading Current Configuration Restore to firmware ") + c.uploadedVersion);
  lines.push_back("Valid Configuration Restore File Uploaded");
  EXPECT_TRUE(LoggedInOrder(r, lines)) << r.log;
  EXPECT_EQ(Logged(r, "Upgrading Current Configuration Restore to firmware 3.005"), upgraded) << r.log;
  EXPECT_FALSE(Logged(r, "Warning: Unable to upgrade configuration.")) << r.log;

  const ParsedConfiguration source = Parse(archive);
  const fs::path restore = Tree().Folder() / "Site.brf";
  ASSERT_TRUE(fs::exists(restore)) << r.log;
  const ParsedConfiguration beside = Parse(restore);
  ExpectSealed(beside, archiveVersion);
  EXPECT_GT(ExpectValuesCarried(source, c.archiveTable, beside, c.archiveTable), 17000u);

  ASSERT_TRUE(ReceivedConfiguration()) << Trace();
  const ParsedConfiguration received = Parse(Received());
  ExpectSealed(received, c.uploadedVersion);
  if (upgraded)
    EXPECT_GT(ExpectValuesCarried(source, c.archiveTable, received, 3005), 17000u);
  else
    EXPECT_EQ(ReadBytes(Received()), ReadBytes(restore)) << "goes up as it was converted";
}

const ArchiveCase kArchives[] = {
    {"SameFirmware", "site_3000.BDF", 3000, "current_3000.BRF", "3.000"},
    {"NewerFirmwareOnTheInstrument", "site_3000.BDF", 3000, "current_3005.BRF", "3.005"},
    {"NewFirmwareArchive", "site_3005.BDF", 3005, "current_3005.BRF", "3.005"},
};

INSTANTIATE_TEST_SUITE_P(Archives, ArchiveFlash, ::testing::ValuesIn(kArchives),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tq::test
