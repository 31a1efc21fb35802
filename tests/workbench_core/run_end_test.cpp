// The one place that ends a run: every sign of the end derived from the
// verdict alone, for each kind of verdict.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "form_fixture.h"

namespace tq::test {
namespace {

namespace fs = std::filesystem;

// The file is read in binary so the CRLF line ends compare byte for byte.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each case describes one road verdict and every sign of the end expected once it has been
// absorbed into a batch verdict.
struct EndCase {
  const char* name;
  RunEnding ending;
  // What the road's run added.
  std::function<void(RunVerdict&)> make;
  // When false, the output folder is removed before the batch ends, so writing the results file
  // fails.
  bool outputWritable;
  const char* caption;  // nullptr: the caption the run had is kept
  // nullopt means no sound is played.
  std::optional<ResultSound> sound;
  int complete;  // the mailbox's Complete afterwards (0: not written)
  // The expected FExitBits.
  uint32_t bits;
  // The last line written to the results file.
  const char* summary;
  // Lines expected between the run's own line and the blank line before the summary.
  std::vector<std::string> keptCopyLines;
};

// The caption set before the run. Cases whose caption is nullptr expect this text to be kept.
const std::string kLeft = "Before the end";

std::vector<EndCase> Cases() {
  const auto fail = [](uint32_t bit) { return [bit](RunVerdict& v) { v.Fail(bit, "failed"); }; };
  const auto nothing = [](RunVerdict&) {};
  // Some cases set no caption or play no sound. Serial endings write a mailbox code instead, and
  // the socket road's communication failure plays no sound. Report, unlike Fail, keeps the Done
  // caption and success sound but still sets bit 1.
  std::vector<EndCase> cases = {
      {"success", RunEnding::Usb, nothing, true, caption::kDone, ResultSound::Success, 0, 0,
       "*** Successful flash ***", {}},
      {"verification", RunEnding::Ftp, fail(kVerificationError), true, caption::kError, ResultSound::Failure, 0, 1,
       "*** Flash failed. Error: Verification Error", {}},
      {"flashing", RunEnding::Ftp, fail(kFlashingError), true, caption::kError, ResultSound::Failure, 0, 2,
       "*** Flash failed. Error: Flashing Error", {}},
      {"trovella", RunEnding::Ftp, fail(kTrovellaError), true, caption::kError, ResultSound::Failure, 0, 4,
       "*** Flash failed. Error: Trovella Error", {}},
      {"blogic", RunEnding::Ftp, fail(kBLogicIdeError), true, caption::kError, ResultSound::Failure, 0, 8,
       "*** Flash failed. Error: BLogicIDE Error", {}},
      {"communication", RunEnding::Socket, fail(kCommunicationError), true, caption::kError, std::nullopt, 0, 16,
       "*** Flash failed. Error: Communication Error", {}},
      {"every bit", RunEnding::Ftp,
       [](RunVerdict& v) {
         // Bits 1, 2, 4, 8 and 16 together give 31.
         for (uint32_t bit : {1u, 2u, 4u, 8u, 16u}) v.Fail(bit, "failed");
       },
       true, caption::kError, ResultSound::Failure, 0, 31,
       "*** Flash failed. Error: Verification Error and Flashing Error and Trovella Error and BLogicIDE Error and "
       "Communication Error",
       {}},
      {"verify after a flash reported alone", RunEnding::Ftp,
       [](RunVerdict& v) { v.Report(kVerificationError, "verify failed"); }, true, caption::kDone,
       ResultSound::Success, 0, 1, "*** Flash failed. Error: Verification Error", {}},
      {"cancelled", RunEnding::Ftp, [](RunVerdict& v) { v.Cancel(kFlashingError); }, true, caption::kCancelled,
       ResultSound::Failure, 0, 2, "*** Flash failed. Error: Flashing Error", {}},
      {"cancelled serial", RunEnding::Serial, [](RunVerdict& v) { v.Cancel(kFlashingError); }, true, nullptr,
       std::nullopt, kCompleteCancelled, 2, "*** Flash failed. Error: Flashing Error", {}},
      {"serial done", RunEnding::Serial, nothing, true, nullptr, std::nullopt, kCompleteDone, 0,
       "*** Successful flash ***", {}},
      {"serial checked", RunEnding::SerialCheck, nothing, true, nullptr, std::nullopt, kCompleteVerified, 0,
       "*** Successful flash ***", {}},
      {"serial failed", RunEnding::Serial, fail(0), true, nullptr, std::nullopt, kCompleteError, 2,
       "*** Flash failed. Error: Flashing Error", {}},
      {"serial port held by another run", RunEnding::Serial,
       [](RunVerdict& v) {
         // No bit of its own, so the batch adds kFlashingError and the exit bits are 2.
         v.Fail(0, "failed");
         // The mailbox is left alone, so Complete keeps the 0 written before the run.
         v.LeaveMailbox();
       },
       true, nullptr, std::nullopt, 0, 2, "*** Flash failed. Error: Flashing Error", {}},
      {"quiet", RunEnding::Ftp, [](RunVerdict& v) { v.EndQuietly(); }, true, nullptr, std::nullopt, 0, 0,
       "*** Successful flash ***", {}},
      {"configuration not confirmed", RunEnding::Ftp,
       [](RunVerdict& v) {
         v.Fail(kFlashingError, "failed");
         // Adds five kept lines ahead of the summary, the second of them quoting this path.
         v.ConfigurationNotConfirmed("/saved/B8600_Config_Saved.brf");
       },
       true, caption::kError, ResultSound::Failure, 0, 2, "*** Flash failed. Error: Flashing Error",
       {"", "*** The instrument's configuration may not have been restored. Its copy stays at:",
        "***   /saved/B8600_Config_Saved.brf",
        "*** Flash that file as a Configuration Restore file to put it back; it is converted",
        "*** to the firmware the instrument runs."}},
      {"results file not writable", RunEnding::Usb, nothing, false, caption::kDone, ResultSound::Success, 0, 32,
       "*** Flash failed. Error: Results File Error", {}},
  };
  return cases;
}

class RunEnd : public FormTest {};

TEST_F(RunEnd, EverySignComesFromTheVerdict) {
  for (const EndCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // A fresh form for each case, so no state carries over from the case before.
    form.reset();
    sounds.played.clear();
    TMainForm& f = Form();
    // Each case has its own folder, so removing it for the unwritable case touches no other case.
    const fs::path folder = tree.Folder() / c.name;
    fs::create_directories(folder);
    const fs::path out = folder / "log.txt";
    f.FBatchMode = true;
    f.FSaveOutput = true;
    f.FOutputFileName = out.string();
    f.gbxResults.caption = kLeft;
    // Complete is reset to 0 so cases expecting 0 show that the end wrote nothing.
    f.IniCtrlStatus.WriteInteger("Status", "Complete", 0);
    f.LogLine("the run's own line");

    // The road's verdict is ended first, then absorbed into the batch verdict, which is ended
    // last, as a batch job does.
    RunVerdict batch(RunEnding::Batch);
    {
      RunVerdict road(c.ending);
      c.make(road);
      f.EndRun(road);
      batch.Absorb(road);
    }
    // A road that set no bit of its own still fails the job.
    if (batch.NestedFailed() && batch.Bits() == 0) batch.Fail(kFlashingError, "failed");
    // The folder is removed after the road has ended but before the batch ends, so only the
    // batch's file write fails.
    if (!c.outputWritable) fs::remove_all(folder);
    f.EndRun(batch);

    EXPECT_EQ(f.gbxResults.caption, c.caption ? std::string(c.caption) : kLeft);
    if (c.sound)
      EXPECT_EQ(sounds.played, std::vector<ResultSound>{*c.sound});
    else
      EXPECT_TRUE(sounds.played.empty());
    EXPECT_EQ(f.IniCtrlStatus.ReadInteger("Status", "Complete", -1), c.complete);
    EXPECT_EQ(f.FExitBits, c.bits);
    std::vector<std::string> expected = {"the run's own line"};
    expected.insert(expected.end(), c.keptCopyLines.begin(), c.keptCopyLines.end());
    expected.push_back("");
    expected.push_back(c.summary);
    if (c.outputWritable) {
      std::string file;
      // Every line, the last included, ends with CRLF in the file.
      for (const auto& line : expected) file += line + "\r\n";
      EXPECT_EQ(ReadAll(out), file);
      // The summary goes into the file, not into the kept lines.
      EXPECT_EQ(f.FOutputList, std::vector<std::string>(expected.begin(), expected.end() - 2));
    } else {
      EXPECT_FALSE(fs::exists(out));
      // The flash's own lines stay; the reason comes before the summary.
      ASSERT_GE(f.FOutputList.size(), 1u);
      EXPECT_EQ(f.FOutputList.front(), "the run's own line");
    }
  }
}

TEST_F(RunEnd, AResultsFileThatCannotBeWrittenAddsItsOwnReasonAndBit) {
  TMainForm& f = Form();
  f.FBatchMode = true;
  f.FSaveOutput = true;
  f.FOutputFileName = (tree.Folder() / "missing" / "log.txt").string();
  RunVerdict batch(RunEnding::Batch);
  RunVerdict road(RunEnding::Usb);
  f.EndRun(road);
  batch.Absorb(road);
  // EndRun returns the verdict as ended, with the results-file reason added to it.
  const RunVerdict ended = f.EndRun(batch);
  ASSERT_EQ(ended.Reasons().size(), 1u);
  EXPECT_EQ(ended.Reasons()[0].bit, static_cast<uint32_t>(kResultsFileError));
  // rfind at position 0 returning 0 is a prefix test.
  EXPECT_EQ(ended.Reasons()[0].text.rfind("the results file could not be written: ", 0), 0u)
      << ended.Reasons()[0].text;
  EXPECT_EQ(f.FExitBits, static_cast<uint32_t>(kResultsFileError));
  // The file failure adds bit 32 and a reason but leaves the Done caption.
  EXPECT_EQ(f.gbxResults.caption, caption::kDone);
}

// Report records a bit and a reason without failing the verdict. An absorbed Fail shows only
// through NestedFailed, and the bits combine: 16 | 1 = 17.
TEST(RunVerdictValue, ReasonsKeepTheirOrderAndANestedFailureIsSeen) {
  RunVerdict outer(RunEnding::Ftp);
  outer.Report(kCommunicationError, "*** ERROR: Directory not found");
  RunVerdict nested(RunEnding::VerifyAfterFlash);
  nested.Fail(kVerificationError, "*** POSSIBLE ERROR: Unable to Connect to Brenvik.");
  outer.Absorb(nested);
  EXPECT_TRUE(outer.Succeeded());
  EXPECT_TRUE(outer.NestedFailed());
  EXPECT_EQ(outer.Bits(), 17u);
  EXPECT_EQ(outer.Reasons(), (std::vector<RunReason>{{16, "*** ERROR: Directory not found"},
                                                     {1, "*** POSSIBLE ERROR: Unable to Connect to Brenvik."}}));
  // A cancel makes the outcome Cancelled even after the earlier reports.
  outer.Cancel(kFlashingError);
  EXPECT_EQ(outer.Outcome(), RunOutcome::Cancelled);
}

}  // namespace
}  // namespace tq::test
