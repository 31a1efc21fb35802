// Result sounds and the diagnostic log: what tests and the installation see.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "install_tree.h"
#include "tq/diagnostic_log.h"
#include "tq/sound_player.h"

namespace fs = std::filesystem;

namespace {

// Gives each caller a folder named with the process id, emptied before use.
fs::path Scratch(const std::string& name) {
  auto dir = fs::path(TQ_TEST_ROOT) / (name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(SoundPlayer, TheTraceFileNamesEachEventInOrder) {
  const auto dir = Scratch("sound-trace");
  // A player made with a path writes one event name per line to that file: Success as "complete"
  // and Failure as "dialog-error".
  auto player = tq::MakeSoundPlayer(dir / "sounds.txt");
  player->Play(tq::ResultSound::Success);
  player->Play(tq::ResultSound::Failure);
  EXPECT_EQ(tq::test::ReadFileBytes(dir / "sounds.txt"), "complete\ndialog-error\n");
  fs::remove_all(dir);
}

TEST(SoundPlayer, FallsBackToTheBeepWhenNoSoundCanBePlayed) {
  // A driver that does not exist: every event fails to play.
  ::setenv("CANBERRA_DRIVER", "tq-no-such-driver", 1);
  int beeps = 0;
  // The driver name does not exist, so every play fails and calls the beep callback once: two
  // plays, two beeps. The variable is removed again before the check so that later tests can play
  // normally.
  tq::CanberraSoundPlayer player([&] { ++beeps; });
  player.Play(tq::ResultSound::Failure);
  player.Play(tq::ResultSound::Success);
  ::unsetenv("CANBERRA_DRIVER");
  EXPECT_EQ(beeps, 2);
}

TEST(DiagnosticLog, WritesOneFilePerDateBelowLogsOnlyWhileEnabled) {
  const auto dir = Scratch("diag-log");
  {
    tq::DailyFileDiagnosticLog log(dir);
    // While disabled, a line is dropped and not even the Logs folder is created.
    log.Send("not written: off");
    EXPECT_FALSE(fs::exists(dir / "Logs"));
    log.SetEnabled(true);
    log.Separator();
    log.Send("Begin Brenvik 7200 Upload");
    log.ResetSeparator();
  }
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir / "Logs")) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  // Exactly one file is expected, named with the Torquelle_ prefix, for the one date the lines
  // were written on.
  EXPECT_TRUE(files[0].filename().string().starts_with("Torquelle_")) << files[0];
  const std::string text = tq::test::ReadFileBytes(files[0]);
  EXPECT_NE(text.find("Begin Brenvik 7200 Upload"), std::string::npos) << text;
  EXPECT_EQ(text.find("not written"), std::string::npos) << text;
  fs::remove_all(dir);
}

// Where the log's folder refuses it, the lines go below the fallback
// folder, said once; without a fallback the log is off, said once too.
TEST(DiagnosticLog, GoesToTheFallbackFolderWhenItsOwnRefusesItAndSaysSoOnce) {
  const auto dir = Scratch("diag-log-moved");
  // A file where the folder should be: refused even for root.
  fs::create_directories(dir / "own");
  // A plain file named Logs stands where the folder must go, so the log cannot use its own folder.
  std::ofstream(dir / "own" / "Logs") << "not a folder";
  struct Case {
    bool withFallback;
    const char* said;
  };
  // With a fallback the report says where the lines went; without one it says the log is off.
  // Either way, two sends yield one report.
  for (const Case c : {Case{true, "; it goes to "}, Case{false, "; it is off"}}) {
    SCOPED_TRACE(c.withFallback);
    std::vector<std::string> reports;
    {
      tq::DailyFileDiagnosticLog log(dir / "own", c.withFallback ? dir / "fallback" : fs::path());
      log.OnMoved([&](const std::string& line) { reports.push_back(line); });
      log.SetEnabled(true);
      log.Send("first");
      log.Send("second");
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].starts_with("Warning: cannot write the diagnostic log in " + (dir / "own" / "Logs").string() +
                                       ": "))
        << reports[0];
    EXPECT_NE(reports[0].find(c.said), std::string::npos) << reports[0];
  }
  std::string text;
  // Only the round with a fallback writes there, so both lines must come from that round.
  for (const auto& e : fs::directory_iterator(dir / "fallback" / "Logs")) text += tq::test::ReadFileBytes(e.path());
  EXPECT_NE(text.find("first"), std::string::npos) << text;
  EXPECT_NE(text.find("second"), std::string::npos) << text;
  fs::remove_all(dir);
}

}  // namespace
