// check_configuration run as the demo runs it, on generated samples: a
// sample pair of one seed holds the same values in both layouts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "configuration_reader.h"
#include "install_tree.h"
#include "program_runner.h"
#include "source_edits.h"

namespace tq::test {
namespace {
namespace fs = std::filesystem;

// Comes from a compile-time definition.
const fs::path kSamples = TQ_CHECK_SAMPLES;

// The exit codes used here are 0 when the file checks out, 1 when it differs or is refused, and 2
// when it cannot be read as a configuration at all.
struct CheckCase {
  const char* name;
  const char* file;   // sample checked, or "corrupt" / "not_a_configuration"
  int table;          // the firmware it is checked as
  int exitCode;
  const char* said;   // a line of what the tool says of it
  const char* unsaid = nullptr;  // what it must not say of it
};

// Files sealed over an inconsistency that the converter refuses.
struct Inconsistent {
  const char* name;
  // Takes the bytes of carried_3005.BRF and returns a changed copy.
  Bytes (*make)(const Bytes&);
};

const Inconsistent kInconsistent[] = {
    {"two_system_records", [](const Bytes& b) { return Resealed(b, [](auto& r) { r.insert(r.begin() + 2, r[1]); }); }},
    {"calibration_cut_to_64", [](const Bytes& b) { return Sealed(b, [](auto& r) { r[kCalibration].data.resize(64); }); }},
    {"wrong_magic",
     [](const Bytes& b) {
       Bytes c = b;
       c[0] = 'x';
       // Rewrites the word at 159 with the CRC of the 159 bytes before it, so the changed first
       // byte is the only fault.
       PutWord(c, 159, FormatCrc(c.data(), 159));
       return c;
     }},
    {"other_table_number", [](const Bytes& b) { return Sealed(b, [](auto& r) { PutWord(r[kSystem].data, 4, 3000); }); }},
    {"behind_end_marker",
     [](const Bytes& b) {
       Bytes c = b;
       // Four zero bytes are added past the end, with nothing resealed.
       c.resize(c.size() + 4);
       return c;
     }},
    {"record_length_plus_1000",
     [](const Bytes& b) {
       Bytes c = b;
       const ParsedRecord system = Record(c, kSystem);
       PutWord(c, system.groupAt, WordAt(c, system.groupAt) + 1000);
       // The record CRC covers 10 + data-size bytes from groupAt and sits at DataEnd; it and the
       // file seal are redone, so only the length is wrong.
       PutWord(c, DataEnd(system), FormatCrc(c.data() + system.groupAt, 10 + system.data.size()));
       SealFile(c);
       return c;
     }},
};

// gtest prints a failing parameter with this, so the case's name is shown instead of its raw
// bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class CheckConfiguration : public ::testing::TestWithParam<CheckCase> {
 protected:
  void SetUp() override {
    // One folder per case, cleared first so files from an earlier run cannot change the result.
    folder_ = fs::path(TQ_TEST_ROOT) / ("check-configuration-" + std::string(GetParam().name));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // A failed case keeps its folder so the files it checked can be looked at.
    if (!HasFailure()) fs::remove_all(folder_);
  }
  // Generated cases are built in folder_; any other name is taken from the samples as it stands.
  fs::path File(const std::string& name) {
    if (name == "not_a_configuration") {
      std::ofstream(folder_ / name) << "earlier";
      return folder_ / name;
    }
    for (const Inconsistent& i : kInconsistent) {
      if (name != i.name) continue;
      const fs::path made = folder_ / (name + ".BRF");
      WriteBytes(made, i.make(ReadBytes(kSamples / "carried_3005.BRF")));
      return made;
    }
    if (name == "sealed_corrupt") {
      // One value byte changed inside a block, the record and file CRCs made to match.
      const auto bytes = ReadBytes(kSamples / "carried_3005.BRF");
      ParsedConfiguration parsed = ParseConfiguration(bytes);
      // at() throws if record 1 or byte 5000 does not exist, so a changed sample fails loudly.
      parsed.records.at(1).data.at(5000) ^= 0x01;
      const fs::path copy = folder_ / "sealed_corrupt.BRF";
      WriteBytes(copy, AssembleConfiguration(bytes, parsed.records));
      return copy;
    }
    if (name == "corrupt") {
      // One value byte changed in the converted file, its CRCs left as they were.
      const fs::path copy = folder_ / "corrupt.BRF";
      fs::copy_file(kSamples / "carried_3005.BRF", copy);
      // Opened for both reading and writing so the file is changed in place and not truncated.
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
  // The arguments are the Registers folder, the source sample with its firmware, then the file to
  // check with its firmware.
  const ProgramResult r =
      RunProgram(TQ_CHECK_CONFIGURATION, {(fs::path(TQ_BIN_DIR) / "Registers").string(),
                                          (kSamples / "source_3000.BRF").string(), "3000",
                                          File(c.file).string(), std::to_string(c.table)});
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
  // The expected text may appear on either stream, so both are searched together.
  EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
  if (c.unsaid) {
    EXPECT_EQ((r.out + r.err).find(c.unsaid), std::string::npos) << r.out << r.err;
  }
}

const CheckCase kCases[] = {
    {"Carried", "carried_3005.BRF", 3005, 0, "registers it shares with source_3000.BRF (3.000) hold its values"},
    {"SameFirmware", "source_3000.BRF", 3000, 0, "a sealed 3.000 file"},
    {"OtherValues", "other_3005.BRF", 3005, 1, "does not carry the values of source_3000.BRF"},
    {"OtherFirmware", "carried_3005.BRF", 3000, 1, "header holds version '3.005', not 3.000"},
    {"Corrupt", "corrupt", 3005, 1, "CRC does not match"},
    {"CorruptUnderSealedRecord", "sealed_corrupt", 3005, 1, "CRC of block 53 does not match in record 0/0"},
    {"NotAConfiguration", "not_a_configuration", 3005, 2, "check_configuration: "},
    // Sealed, yet refused by the converter: the tool names the rule broken.
    {"TwoSystemRecords", "two_system_records", 3005, 1,
     "two_system_records.BRF: refused by the 3.005 converter: Source Record Kind Error", "hold its values"},
    {"CalibrationCutTo64Bytes", "calibration_cut_to_64", 3005, 1,
     "refused by the 3.005 converter: Source Record Too Short", "hold its values"},
    {"WrongMagic", "wrong_magic", 3005, 1, "refused by the 3.005 converter: Source File Header Damaged",
     "hold its values"},
    {"OtherBuildsTableNumber", "other_table_number", 3005, 1,
     "refused by the 3.005 converter: Source Record Layout Error", "a sealed"},
    {"BytesBehindTheEndMarker", "behind_end_marker", 3005, 1, "refused by the 3.005 converter: Source File Damaged",
     "hold its values"},
    {"RecordLengthPlus1000", "record_length_plus_1000", 3005, 1,
     "refused by the 3.005 converter: Source Record Length Error", "a sealed"},
};

// Test names end in the case's name, e.g. Files/CheckConfiguration.SaysWhatTheFileIs/Carried.
INSTANTIATE_TEST_SUITE_P(Files, CheckConfiguration, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tq::test
