// The 8600's configuration carried over to new firmware by the delivered
// register libraries, end to end: the instrument holds a generated
// configuration, the program converts it and the instrument receives it.
#include <cstdint>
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
// up with the image, before the options and the reset; in either FTP mode.
class CarriedOver : public CarryOverTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CarriedOver, ConvertedConfigurationGoesUpWithTheNewFirmware) {
  Tree().SetSetting("FTP", "Passive", GetParam() ? "1" : "0");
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
  // The configuration option follows the file it announces.
  EXPECT_LT(trace.find(std::string("RECV config/") + kUploaded), trace.find("RECV config/ExecuteBootLoad.CFG"))
      << trace;
  EXPECT_LT(trace.find("RECV config/ExecuteBootLoad.CFG"), trace.find("RECV bin/SoftReset.exe")) << trace;

  // Only the instrument's own command forms: one folder step at a time,
  // listings with a pattern, bare names.
  EXPECT_EQ(sim::FtpInstrument::ForeignCommandForms(trace), std::vector<std::string>{}) << trace;
  for (const char* form : {"CMD CWD bin", "CMD CWD config", "CMD CWD ../", "CMD LIST *", "CMD RETR B8600_Config_Current.brf",
                           "CMD STOR BootImage.bin", "CMD DELE B8600_Config_Upload.brf"})
    EXPECT_NE(trace.find(form), std::string::npos) << form << "\n" << trace;
  // The configuration is back: its saved copy and the working folder are gone.
  EXPECT_TRUE(Logged(r, "Configuration saved at: " + LoggedAfter(r, "Configuration saved at: "))) << r.log;
  EXPECT_EQ(SavedCopies(Tree().Folder()), std::vector<fs::path>{});
  EXPECT_EQ(WorkFoldersLeft(), std::vector<fs::path>{});

  ASSERT_TRUE(fs::exists(Received())) << trace;
  const ParsedConfiguration received = Parse(Received());
  ExpectSealed(received, "3.005");
  EXPECT_GT(ExpectValuesCarried(Parse(kSamples / "current_3000.BRF"), 3000, received, 3005), 17000u);
}

INSTANTIATE_TEST_SUITE_P(Modes, CarriedOver, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

// A delivered per-firmware library is missing, or the converter refuses
// the instrument's file: nothing is converted, and the instrument's
// configuration ends as the flash would leave it without a conversion.
struct NotConvertedCase {
  const char* name;
  int removed;                     // table number of the removed library; 0: none
  std::uintmax_t cutTo;            // bytes the instrument's configuration keeps; 0: all
  const char* restoreFile;         // sample chosen as the flash file; nullptr: a 3.005 image
  std::vector<std::string> lines;  // after the upgrade line, in this order
  int cut = 0;                     // table number of the library cut to half its size; 0: none
};

void PrintTo(const NotConvertedCase& c, std::ostream* os) { *os << c.name; }

class NotConverted : public CarryOverTest, public ::testing::WithParamInterface<NotConvertedCase> {};

TEST_P(NotConverted, ConfigurationStaysAsItWas) {
  const NotConvertedCase& c = GetParam();
  const bool image = c.restoreFile == nullptr;
  // An image goes onto 3.000; a 3.000 restore file onto an instrument that runs 3.005.
  StartWith(image ? "3.000" : "3.005", image ? "current_3000.BRF" : "current_3005.BRF");
  if (c.removed != 0) RemoveRegisterLibrary(c.removed);
  if (c.cut != 0) {
    // The tree's library is a link to the delivered file: the cut goes into
    // a file of its own.
    const fs::path library = Tree().Folder() / "Registers" / ("B8x00_FR" + std::to_string(c.cut) + ".so");
    const std::string bytes = ReadFileBytes(library);
    fs::remove(library);
    Tree().WriteFile("Registers/" + library.filename().string(), bytes.substr(0, bytes.size() / 2));
  }
  if (c.cutTo != 0) fs::resize_file(Tree().Folder() / "instrument" / "config" / "B8600_Config_Current.brf", c.cutTo);
  fs::path flash;
  if (image) {
    flash = WriteImage(3.005f);
  } else {
    flash = Tree().Folder() / "Site.BRF";
    fs::copy_file(kSamples / c.restoreFile, flash);
  }
  const RoadResult r = Run({"-m:8600", "-f:" + flash.string()});
  // The configuration that was due a conversion did not get one.
  EXPECT_EQ(r.exitCode, kFlashBit) << r.log;
  EXPECT_TRUE(Logged(r, "*** Flash failed. Error: Flashing Error")) << r.log;
  std::vector<std::string> lines = {"Upgrading Current Configuration Restore to firmware 3.005"};
  lines.insert(lines.end(), c.lines.begin(), c.lines.end());
  if (image)
    lines.insert(lines.end(), {"Checking for existing Firmware binary", "Valid Firmware File Uploaded",
                               "Valid Firmware Options Set", "M4 Firmware: 3.005"});
  else
    lines.insert(lines.end(), {"Checking for existing Configuration Restore binary",
                               "Valid Configuration Restore File Uploaded", "Valid Configuration Restore Options Set"});
  EXPECT_TRUE(LoggedInOrder(r, lines)) << r.log;
  EXPECT_FALSE(Logged(r, "Erasing existing Uploaded Configuration Restore binary")) << r.log;
  const std::string trace = Trace();
  if (image) {
    EXPECT_EQ(trace.find("ERASE config/B8600_Config_Upload"), std::string::npos) << trace;
    EXPECT_FALSE(Logged(r, "Uploading Configuration Restore binary")) << r.log;
    EXPECT_FALSE(ReceivedConfiguration()) << trace;
    EXPECT_EQ(trace.find("RECV config/ExecuteBootLoad.CFG"), std::string::npos) << "no CFG option: " << trace;
  } else {
    ASSERT_TRUE(ReceivedConfiguration()) << trace;
    EXPECT_EQ(ReadBytes(Received()), ReadBytes(flash)) << "goes up as it was chosen";
  }
  ExpectKeptCopy(r, Tree().Folder());
}

const char* const kNotSupported[] = {"Warning: Unable to upgrade configuration.",
                                     "         Firmware version 3.000 is not supported."};
const char* const kNoConverter[] = {
    "Warning: Unable to upgrade configuration due to: File: B8x00_FR3005.so - Does not exist",
    "         Newer version of Torquelle may be required."};

const NotConvertedCase kNotConverted[] = {
    // The program's own test finds the source firmware's library missing.
    {"ImageOverFirmwareWithoutLibrary", 3000, 0, nullptr, {kNotSupported[0], kNotSupported[1]}},
    {"RestoreFileWithoutLibrary", 3000, 0, "current_3000.BRF", {kNotSupported[0], kNotSupported[1]}},
    // The register library cannot load the target firmware's converter.
    {"ImageWithoutConverter", 3005, 0, nullptr, {kNoConverter[0], kNoConverter[1]}},
    {"RestoreFileWithoutConverter", 3005, 0, "current_3000.BRF", {kNoConverter[0], kNoConverter[1]}},
    // The instrument's file ends inside its system record.
    {"TruncatedInstrumentConfiguration",
     0,
     20000,
     nullptr,
     {"Warning: Unable to upgrade configuration due to: Wrong System Record Header Size",
      "         Newer version of Torquelle may be required."}},
    // A cut library is no library: no conversion with another version's tables.
    {"ImageOverCutLibrary", 0, 0, nullptr, {kNotSupported[0], kNotSupported[1]}, 3000},
    {"RestoreFileOverCutLibrary", 0, 0, "current_3000.BRF", {kNotSupported[0], kNotSupported[1]}, 3000},
};

INSTANTIATE_TEST_SUITE_P(Causes, NotConverted, ::testing::ValuesIn(kNotConverted),
                         [](const auto& info) { return std::string(info.param.name); });

// A carry-over whose upload the instrument refuses leaves it on the new
// firmware with its old configuration; the kept copy, flashed as a restore
// file, is converted for the firmware the instrument runs and goes back.
TEST_F(CarryOverTest, KeptCopyFlashedBackRestoresTheConfiguration) {
  const fs::path config = Tree().Folder() / "instrument" / "config";
  fs::create_directories(config);
  fs::copy_file(kSamples / "current_3000.BRF", config / "B8600_Config_Current.brf");
  StartInstrument(Runs("3.000", "", {"deny_store", std::string(sim::kFaultFilePrefix) + kUploaded}));
  const RoadResult failed = Run({"-m:8600", "-f:" + WriteImage(3.005f).string()});
  EXPECT_EQ(failed.exitCode, kFlashBit | kCommunicationBit) << failed.log;
  EXPECT_TRUE(LoggedInOrder(failed, {"*** ERROR: Invalid Upgraded Configuration File", "M4 Firmware: 3.005", kKeptLine}))
      << failed.log;
  ExpectKeptCopy(failed, Tree().Folder());
  const fs::path kept = LoggedAfter(failed, kSavedPrefix);

  // The same instrument, now on 3.005 with its 3.000 configuration, takes
  // uploads again.
  StartInstrument(Runs("3.005", ""), {}, {});
  const RoadResult restored = Run({"-m:8600", "-f:" + kept.string()});
  EXPECT_EQ(restored.exitCode, 0) << restored.log;
  EXPECT_TRUE(LoggedInOrder(restored, {"Upgrading Current Configuration Restore to firmware 3.005",
                                       "Valid Configuration Restore File Uploaded",
                                       "Valid Configuration Restore Options Set", "*** Successful flash ***"}))
      << restored.log;
  EXPECT_FALSE(Logged(restored, kKeptLine)) << restored.log;
  EXPECT_EQ(SavedCopies(Tree().Folder()), std::vector<fs::path>{kept}) << "the second run's copy is gone";
  ASSERT_TRUE(ReceivedConfiguration()) << Trace();
  const ParsedConfiguration received = Parse(Received());
  ExpectSealed(received, "3.005");
  EXPECT_GT(ExpectValuesCarried(Parse(kSamples / "current_3000.BRF"), 3000, received, 3005), 17000u);
}

// An archive file is turned into a restore file beside it; that goes up,
// converted first when the instrument runs newer firmware.
struct ArchiveCase {
  const char* name;
  const char* archive;     // sample of the chosen archive
  int archiveTable;        // its layout
  const char* instrument;  // sample of the instrument's configuration
  int instrumentTable;     // the layout and firmware the instrument runs
};

void PrintTo(const ArchiveCase& c, std::ostream* os) { *os << c.name; }

std::string VersionText(int table) { return table == 3000 ? "3.000" : "3.005"; }

class ArchiveFlash : public CarryOverTest, public ::testing::WithParamInterface<ArchiveCase> {};

TEST_P(ArchiveFlash, RestoreFileBesideItIsFlashed) {
  const ArchiveCase& c = GetParam();
  StartWith(VersionText(c.instrumentTable), c.instrument);
  const fs::path archive = Tree().Folder() / "Site.BDF";
  fs::copy_file(kSamples / c.archive, archive);
  const RoadResult r = Run({"-m:8600", "-f:" + archive.string()});
  EXPECT_EQ(r.exitCode, 0) << r.log;
  // Only firmware newer than the file's has it converted once more.
  const bool upgraded = c.instrumentTable > c.archiveTable;
  const int uploadedTable = upgraded ? c.instrumentTable : c.archiveTable;
  const std::string upgradeLine = "Upgrading Current Configuration Restore to firmware " + VersionText(c.instrumentTable);
  std::vector<std::string> lines = {"Converting File: Site.BDF to Configuration (*.BRF) Format",
                                    "Successful Conversion to Configuration (*.BRF) Format", "Connected: 127.0.0.1",
                                    "Downloading Current Configuration Restore file"};
  if (upgraded) lines.push_back(upgradeLine);
  lines.insert(lines.end(), {"Valid Configuration Restore File Uploaded", "Valid Configuration Restore Options Set"});
  EXPECT_TRUE(LoggedInOrder(r, lines)) << r.log;
  EXPECT_EQ(Logged(r, upgradeLine), upgraded) << r.log;
  EXPECT_FALSE(Logged(r, "Warning: Unable to upgrade configuration.")) << r.log;

  const ParsedConfiguration source = Parse(archive);
  const fs::path restore = Tree().Folder() / "Site.brf";
  ASSERT_TRUE(fs::exists(restore)) << r.log;
  const ParsedConfiguration beside = Parse(restore);
  ExpectSealed(beside, VersionText(c.archiveTable));
  EXPECT_GT(ExpectValuesCarried(source, c.archiveTable, beside, c.archiveTable), 17000u);

  ASSERT_TRUE(ReceivedConfiguration()) << Trace();
  const ParsedConfiguration received = Parse(Received());
  ExpectSealed(received, VersionText(uploadedTable));
  if (upgraded)
    EXPECT_GT(ExpectValuesCarried(source, c.archiveTable, received, uploadedTable), 17000u);
  else
    EXPECT_EQ(ReadBytes(Received()), ReadBytes(restore)) << "goes up as it was converted";
}

const ArchiveCase kArchives[] = {
    {"SameFirmware", "site_3000.BDF", 3000, "current_3000.BRF", 3000},
    {"NewerFirmwareOnTheInstrument", "site_3000.BDF", 3000, "current_3005.BRF", 3005},
    {"OlderFirmwareOnTheInstrument", "site_3005.BDF", 3005, "current_3000.BRF", 3000},
    {"NewFirmwareArchive", "site_3005.BDF", 3005, "current_3005.BRF", 3005},
};

INSTANTIATE_TEST_SUITE_P(Archives, ArchiveFlash, ::testing::ValuesIn(kArchives),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tq::test
