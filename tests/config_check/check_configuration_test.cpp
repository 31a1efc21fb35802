// check_configuration run as the demo runs it, on generated samples: a
// sample pair of one seed holds the same values in both layouts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "configuration_reader.h"
#include "install_tree.h"
#include "program_runner.h"

namespace tq::test {
namespace {
namespace fs = std::filesystem;

const fs::path kSamples = TQ_CHECK_SAMPLES;

struct CheckCase {
  const char* name;
  const char* file;   // sample checked, or "corrupt" / "not_a_configuration"
  int table;          // the firmware it is checked as
  int exitCode;
  const char* said;   // a line of what the tool says of it
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class CheckConfiguration : public ::testing::TestWithParam<CheckCase> {
 protected:
  void SetUp() override {
    folder_ = fs::path(TQ_TEST_ROOT) / ("check-configuration-" + std::string(GetParam().name));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(folder_);
  }
  fs::path File(const std::string& name) {
    if (name == "not_a_configuration") {
      std::ofstream(folder_ / name) << "earlier";
      return folder_ / name;
    }
    if (name == "sealed_corrupt") {
      // One value byte changed inside a block, the record and file CRCs made to match.
      const auto bytes = ReadBytes(kSamples / "carried_3005.BRF");
      ParsedConfiguration parsed = ParseConfiguration(bytes);
      parsed.records.at(1).data.at(5000) ^= 0x01;
      const fs::path copy = folder_ / "sealed_corrupt.BRF";
      WriteBytes(copy, AssembleConfiguration(bytes, parsed.records));
      return copy;
    }
    if (name == "corrupt") {
      // One value byte changed in the converted file, its CRCs left as they were.
      const fs::path copy = folder_ / "corrupt.BRF";
      fs::copy_file(kSamples / "carried_3005.BRF", copy);
      std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
      f.seekg(50000);
      const char byte = static_cast<char>(f.get() ^ 0x01);
      f.seekp(50000);
      f.put(byte);
      return copy;
    }
    return kSamples / name;
  }

  fs::path folder_;
};

TEST_P(CheckConfiguration, SaysWhatTheFileIs) {
  const CheckCase& c = GetParam();
  const ProgramResult r =
      RunProgram(TQ_CHECK_CONFIGURATION, {(fs::path(TQ_BIN_DIR) / "Registers").string(),
                                          (kSamples / "source_3000.BRF").string(), "3000",
                                          File(c.file).string(), std::to_string(c.table)});
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
}

const CheckCase kCases[] = {
    {"Carried", "carried_3005.BRF", 3005, 0, "registers it shares with source_3000.BRF (3.000) hold its values"},
    {"SameFirmware", "source_3000.BRF", 3000, 0, "a sealed 3.000 file"},
    {"OtherValues", "other_3005.BRF", 3005, 1, "does not carry the values of source_3000.BRF"},
    {"OtherFirmware", "carried_3005.BRF", 3000, 1, "header holds version '3.005', not 3.000"},
    {"Corrupt", "corrupt", 3005, 1, "CRC does not match"},
    {"CorruptUnderSealedRecord", "sealed_corrupt", 3005, 1, "CRC of block 53 does not match in record 0/0"},
    {"NotAConfiguration", "not_a_configuration", 3005, 2, "check_configuration: "},
};

INSTANTIATE_TEST_SUITE_P(Files, CheckConfiguration, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tq::test
