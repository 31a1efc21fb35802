// Runs the instrument refuses or the user stops: the lines, the exit bits
// and what never reached the instrument.
#include "road_fixture.h"

namespace tq::test {
namespace {

struct FailureCase {
  const char* name;
  std::vector<std::string> faults;
  int exitCode;
  std::vector<std::string> lines;  // in this order
  const char* neverInTrace;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class RefusedRun : public FtpRoadTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RefusedRun, LogsTheLinesAndSetsTheBits) {
  const FailureCase& c = GetParam();
  StartInstrument(Runs("3.000", "3.005", c.faults));
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(3.005f).string()});
  EXPECT_EQ(r.exitCode, c.exitCode) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, c.lines)) << r.log;
  EXPECT_EQ(Trace().find(c.neverInTrace), std::string::npos) << Trace();
  EXPECT_FALSE(Logged(r, "Waiting to verify version.")) << r.log;
  EXPECT_EQ(r.log.find("pw"), std::string::npos) << "the password stays out of the log";
}

const FailureCase kFailures[] = {
    {"RefusedLogin",
     {"refuse_login"},
     kCommunicationBit,
     {"Attempting to connect to: 127.0.0.1", "*** ERROR: Unable to Connect. Please verify proper IP Address and security.",
      "*** Flash failed. Error: Communication Error"},
     "CMD CWD"},
    {"DeleteDenied",
     {"deny_delete"},
     kFlashBit | kCommunicationBit,
     {"Erasing existing Firmware binary", "*** ERROR: Unable to erase Firmware binary",
      "*** ERROR: Insufficient Access Level", "           - Login as a different user or remove configuration lock",
      "Disconnected", "*** Flash failed. Error: Flashing Error and Communication Error"},
     "CMD STOR"},
    {"StoreDenied",
     {"deny_store"},
     kFlashBit | kCommunicationBit,
     {"Uploading Firmware binary", "*** ERROR: Unable to upload BootImage.bin", "*** ERROR: Invalid Firmware File",
      "Disconnected", "*** Flash failed. Error: Flashing Error and Communication Error"},
     "SoftReset.exe"},
    {"NoValidMarker",
     {"no_valid"},
     kFlashBit,
     {"Uploading Firmware binary", "*** ERROR: Invalid Firmware File", "Disconnected",
      "*** Flash failed. Error: Flashing Error"},
     "ExecuteBootLoad"},
};

INSTANTIATE_TEST_SUITE_P(Instrument, RefusedRun, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return info.param.name; });

// The stop signal of the erase tests goes once the instrument has begun to
// erase, so the run is in its erase wait.
RunExtras WhileErasing() {
  RunExtras extras;
  extras.signalOnTrace = "CMD DELE BootImage.bin";
  return extras;
}

// Cancel during an erase that never ends: the run stops there, fails and
// sends nothing more.
TEST_F(FtpRoadTest, CancelDuringTheEraseFailsTheRun) {
  StartInstrument(Runs("3.000", "3.005", {"stuck_erase"}));
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(3.005f).string()}, WhileErasing());
  EXPECT_EQ(r.exitCode, kFlashBit | kCommunicationBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Erasing existing Firmware binary", "*** Process Cancelled",
                                "*** ERROR: Unable to complete Firmware binary erase", "Disconnected"}))
      << r.log;
  EXPECT_EQ(Trace().find("CMD STOR"), std::string::npos) << Trace();
}

// A cancelled erase-only run fails too, although an erase-only run never
// counts its erase as the run's result.
TEST_F(FtpRoadTest, CancelDuringAnEraseOnlyRunFailsIt) {
  StartInstrument(Runs("3.000", "3.005", {"stuck_erase"}));
  const RoadResult r = Run({"-m:8600", "-e:" + WriteImage(3.005f).string()}, WhileErasing());
  EXPECT_EQ(r.exitCode, kFlashBit | kCommunicationBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"*** Process Cancelled", "", "*** ERROR: Unable to complete Firmware binary erase",
                                "Disconnected"}))
      << r.log;
}

// An image the program cannot read a version from is never sent.
TEST_F(FtpRoadTest, BootImageWithoutAVersionIsNotSent) {
  StartInstrument(Runs("3.000", "3.005"));
  const RoadResult r = Run({"-m:8600", "-f:" + Tree().WriteFile("Short.bin", "abc").string()});
  EXPECT_EQ(r.exitCode, kFlashBit) << r.log;
  EXPECT_TRUE(Logged(r, "*** ERROR: Boot image is shorter than 8 bytes")) << r.log;
  EXPECT_EQ(Trace().find("CMD USER"), std::string::npos) << Trace();
}

// With extra details the session log is saved beside the process, the
// password masked.
TEST_F(FtpRoadTest, SessionLogIsSavedWithoutThePassword) {
  StartInstrument(Runs("3.005", "3.005"));
  Tree().SetSetting("Debug", "ShowExtraDetails", "1");
  const RoadResult r = Run({"-m:8600", "-n", "-f:" + WriteImage(3.005f).string()});
  EXPECT_EQ(r.exitCode, 0) << r.log;
  const std::string session = ReadFileBytes(Tree().Folder() / "sessionLog.txt");
  EXPECT_NE(session.find("STOR"), std::string::npos) << session;
  EXPECT_EQ(session.find("pw"), std::string::npos) << session;
}

}  // namespace
}  // namespace tq::test

namespace tq::test {
namespace {

// Cancel while the image goes up: the transfer ends as failed, its time is
// still logged, and neither options nor reset follow.
TEST_F(FtpRoadTest, CancelDuringTheImageUploadFailsTheRun) {
  StartInstrument(Runs("3.005", "3.005", {"slow_store"}));
  std::string image = BootImageBytes(3.005f);
  image.resize(8u << 20, 'x');
  const auto path = Tree().WriteFile("Big.bin", image);
  // The signal goes once the image is on its way.
  const RoadResult r = Run({"-m:8600", "-f:" + path.string()},
                           [this](const std::string&) { return Trace().find("CMD STOR") != std::string::npos; });
  EXPECT_EQ(r.exitCode, kFlashBit | kCommunicationBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Uploading Firmware binary", "*** Process Cancelled",
                                "*** ERROR: Unable to upload BootImage.bin", "*** ERROR: Invalid Firmware File",
                                "Disconnected"}))
      << r.log;
  EXPECT_NE(r.log.find("\nTransfer Time: "), std::string::npos) << r.log;
  EXPECT_EQ(Trace().find("SoftReset.exe"), std::string::npos);
  EXPECT_EQ(Trace().find("ExecuteBootLoad"), std::string::npos);
}

}  // namespace
}  // namespace tq::test
