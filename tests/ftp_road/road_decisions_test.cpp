// The version decisions of the FTP road and the length of its reset wait.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "roads/ftp/ftp_road_run.h"
#include "tq/ini_store.h"

namespace tq {
namespace {

struct VersionCase {
  float newVersion;
  float oldVersion;
  bool upgrades;
  int multiplier;
};

TEST(FtpRoadDecisions, VersionsAreComparedWidenedToDouble) {
  const VersionCase cases[] = {
      {3.005f, 3.000f, true, 1},
      {3.005f, 3.005f, false, 1},  // same version on both sides
      {3.000f, 3.005f, false, 1},  // the instrument runs newer firmware
      {1.235f, 1.200f, true, 1},   // a stored 1.235 lies above 1.235
      {1.234f, 1.200f, false, 1},
      {2.300f, 2.100f, true, 2},
      {2.300f, 2.202f, true, 2},   // a stored 2.202 lies below 2.202
      {2.300f, 2.210f, true, 1},
      {2.201f, 2.100f, true, 1},   // a stored 2.201 is not above 2.201
      {2.202f, 2.100f, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.newVersion << " over " << c.oldVersion);
    EXPECT_EQ(ConfigurationUpgrades(c.newVersion, c.oldVersion), c.upgrades);
    EXPECT_EQ(ResetMultiplierFor(c.newVersion, c.oldVersion), c.multiplier);
  }
}

TEST(FtpRoadDecisions, ResetWaitGrowsWithTheOptionsUnlessSet) {
  const auto file = std::filesystem::temp_directory_path() /
                    ("ftp-road-reset-" + std::to_string(::getpid()) + ".ini");
  IniStore settings(file);
  struct Case {
    const char* setting;  // nullptr: not set
    int options;
    int multiplier;
    int seconds;
    bool clamped = false;
  };
  const Case cases[] = {
      {nullptr, 7, 1, 280},  // default boot image
      {nullptr, 6, 1, 240},  // AAC dropped below 2.000
      {nullptr, 7, 2, 560},  // carried across 2.201/2.202
      {nullptr, 8, 1, 320},  // second pass after seven options
      {"100", 7, 2, 200},
      {"0", 7, 1, 0},
      // Kept to a day, whatever is stored.
      {"-5", 7, 1, 0, true},
      {"-99999999999", 7, 2, 0, true},
      {"86400", 7, 2, 172800},
      {"86401", 7, 1, 86400, true},
      {"2147483647", 7, 2, 172800, true},
      {"99999999999", 7, 2, 172800, true},
  };
  for (const auto& c : cases) {
    // The rows without the setting come first: a store never forgets a key.
    if (c.setting) settings.WriteString("Default", "B8x00ResetTimeout", c.setting);
    std::string note;
    EXPECT_EQ(ResetWaitSeconds(settings, c.options, c.multiplier, &note), c.seconds)
        << (c.setting ? c.setting : "default") << " " << c.options << " x" << c.multiplier;
    EXPECT_EQ(note.empty(), !c.clamped) << note;
    if (c.clamped) {
      EXPECT_NE(note.find(c.setting), std::string::npos) << note;
    }
  }
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace tq
