// A boot image with a rebuilt Modbus map and logic program: the earlier
// uploads are erased first and the new ones go up after the image.
#include "fake_tools.h"
#include "road_fixture.h"

namespace tq::test {
namespace {

// The instrument already holds a boot image, a map and a logic program. The fake tools build the
// new map and logic binaries from the -d and -l files. The trace checks below fix the order: the
// old map is erased before the image goes up, the image goes before the new map, and the logic
// goes before the ExecuteBootLoad.M4 marker.
TEST_F(FtpRoadTest, RebuiltMapAndLogicReplaceTheEarlierUploads) {
  StartInstrument(Runs("3.000", "3.005"), {"BootImage.bin", "ProtocolMap.bin", "LogicController.bin"});
  Tree().SetInstallation("Tools", "WakeIntervalMs", "20");
  RegisterFakeTools(Tree().Folder(), {}, {});
  const auto db = Tree().WriteFile("maps/site.tvl", "MAPDB");
  const auto logic = Tree().WriteFile("logic/site.blogic", "LOGIC");
  const RoadResult r =
      Run({"-m:8600", "-f:" + WriteImage(3.005f).string(), "-d:" + db.string(), "-l:" + logic.string()});
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Erasing existing Uploaded Protocol Map binary",
                                "Erasing existing Uploaded Brenvik Logic binary", "Valid Firmware File Uploaded",
                                "Uploading Protocol Map binary", "Valid Upgraded Protocol Map Uploaded",
                                "Uploading Brenvik Logic binary", "Valid Upgraded Brenvik Logic Uploaded",
                                "Valid Firmware Options Set", "Brenvik Resetting"}))
      << r.log;
  const std::string trace = Trace();
  EXPECT_LT(trace.find("ERASE bin/ProtocolMap"), trace.find("RECV bin/BootImage.bin")) << trace;
  EXPECT_LT(trace.find("RECV bin/BootImage.bin"), trace.find("RECV bin/ProtocolMap.bin")) << trace;
  EXPECT_LT(trace.find("RECV bin/LogicController.bin"), trace.find("RECV bin/ExecuteBootLoad.M4")) << trace;
}

// A map the instrument refuses to erase is not replaced; the run goes on.
TEST_F(FtpRoadTest, MapThatCannotBeErasedIsNotUploaded) {
  // The deny_delete fault makes the instrument refuse to erase files, so the existing
  // ProtocolMap.bin cannot be removed.
  StartInstrument(Runs("3.000", "3.005", {"deny_delete"}), {"BootImage_Erased", "ProtocolMap.bin"});
  Tree().SetInstallation("Tools", "WakeIntervalMs", "20");
  RegisterFakeTools(Tree().Folder(), {}, {false, {}});
  const auto db = Tree().WriteFile("maps/site.tvl", "MAPDB");
  const RoadResult r = Run({"-m:8600", "-f:" + WriteImage(3.005f).string(), "-d:" + db.string()});
  // The refused erase adds only the communication bit; the image still goes up and its options are
  // set.
  EXPECT_EQ(r.exitCode, kCommunicationBit) << r.log;
  EXPECT_TRUE(LoggedInOrder(r, {"Erasing existing Uploaded Protocol Map binary",
                                "*** ERROR: Unable to erase Protocol Map binary", "Valid Firmware File Uploaded",
                                "Valid Firmware Options Set"}))
      << r.log;
  EXPECT_FALSE(Logged(r, "Uploading Protocol Map binary")) << r.log;
  // The map was never sent, so the old one stays on the instrument.
  EXPECT_EQ(Trace().find("RECV bin/ProtocolMap.bin"), std::string::npos);
}

}  // namespace
}  // namespace tq::test
