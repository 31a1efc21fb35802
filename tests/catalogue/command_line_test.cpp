// Command-line mode in process: both passes, the file options, the option
// errors, the summary, the output file and the stop signals.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "catalogue_fixture.h"
#include "command_line.h"
#include "model_catalogue.h"

namespace tq::test {
namespace {
namespace fs = std::filesystem;

// Each test gets its own install tree named after the test. The batch stop request lives outside
// any form, so it is cleared on both construction and destruction; otherwise a signal raised in
// one test would cancel the next test's run.
class CommandLineTest : public ::testing::Test {
 protected:
  CommandLineTest() : tree_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {
    ClearBatchStopRequest();
  }
  ~CommandLineTest() override { ClearBatchStopRequest(); }

  // The form is built on first use. The host is attached before FormCreate runs. Table-driven
  // tests reset form_ so that each case starts from a fresh form over the same tree.
  TMainForm& Form() {
    if (!form_) {
      form_ = std::make_unique<TMainForm>(tree_.Folder(), &host_);
      host_.Attach(form_.get());
      form_->FormCreate({});
    }
    return *form_;
  }
  // Captures everything RunCommandLine prints into console_ for Logged. It returns
  // RunCommandLine's result, which is false when no file option was given (see
  // WithoutAFileOptionTheWindowOpens).
  bool Run(const std::vector<std::string>& args) {
    testing::internal::CaptureStdout();
    const bool ran = Form().RunCommandLine(args);
    console_ = testing::internal::GetCapturedStdout();
    return ran;
  }
  // Looks for the text followed by a newline, so it matches the end of a logged line. A line that
  // merely begins with the text does not match.
  bool Logged(const std::string& line) const { return console_.find(line + "\n") != std::string::npos; }
  // Begin writes the mailbox when a run starts; no mailbox means no run.
  bool RunStarted() const { return fs::exists(tree_.StatusFile()); }
  // Writes a one-byte file under fw/ and returns its path, for options whose file must exist.
  std::string Existing(const std::string& name) { return tree_.WriteFile("fw/" + name, "x").string(); }

  InstallTree tree_;
  BatchFormHost host_;
  std::unique_ptr<TMainForm> form_;
  std::string console_;
};

// The letter is the character at index 1 and the value starts at index 3. The leading sign and the
// separator are not checked, so "/m=Dorvex Display" parses like "-m:". Arguments shorter than two
// characters give letter '\0', and "-n" or "-o:" give an empty value.
TEST(CommandLineOptionTest, LetterIsTheSecondCharacterAndValueFromTheFourth) {
  struct Case { const char* arg; char letter; const char* value; };
  const Case cases[] = {{"-m:8600", 'm', "8600"}, {"/m=Dorvex Display", 'm', "Dorvex Display"},
                        {"-n", 'n', ""},          {"-F:x", 'F', "x"},
                        {"x", '\0', ""},          {"", '\0', ""},
                        {"-o:", 'o', ""}};
  for (const auto& c : cases) {
    const auto o = ParseOption(c.arg);
    EXPECT_EQ(o.letter, c.letter) << c.arg;
    EXPECT_EQ(o.value, c.value) << c.arg;
  }
  // Letters are case-sensitive: -F and -V are not file options, while "=v=a.B70" counts because
  // its second character is 'v'.
  EXPECT_FALSE(HasFileOption({"-m:470", "-F:a.B70", "-V:x"}));
  EXPECT_TRUE(HasFileOption({"-m:470", "=v=a.B70"}));
  EXPECT_TRUE(HasFileOption({"-e:a"}));
}

// Only four dotted parts of 0 to 255 pass. Three or five parts, 256, host names, IPv6 text and a
// trailing space are all refused.
TEST(CommandLineOptionTest, DottedIPv4Only) {
  for (const char* ok : {"127.0.0.1", "0.0.0.0", "255.255.255.255"}) EXPECT_TRUE(IsDottedIPv4(ok)) << ok;
  for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "localhost", "::1", "1.2.3.4 "})
    EXPECT_FALSE(IsDottedIPv4(bad)) << bad;
}

TEST_F(CommandLineTest, FirstPassFillsTheBoxesAndTheLastOfEachWins) {
  Form();
  Run({"-m:8600", "-c:1", "-c:3", "-i:127.0.0.9", "-i:127.0.0.1", "-u:tech", "-s:2121", "-p:secret",
       "-n", "-v:/nonexistent/B8600.BIN"});
  EXPECT_EQ(Form().ModelIndex(), 8);
  EXPECT_EQ(Form().cbCOMPort.itemIndex, 3);
  EXPECT_EQ(Form().edtIPAddress.caption, "127.0.0.1");
  EXPECT_EQ(Form().edtUserName.caption, "tech");
  EXPECT_EQ(Form().edtFTPPort.caption, "2121");
  EXPECT_EQ(Form().edtPassword.caption, "secret");
  EXPECT_TRUE(Form().FNoWait);
}

// Each bad value is reported word for word, including a trailing space in "8600 ". It ends the job
// with exactly kFlashingError and no mailbox, even though a valid -f follows.
TEST_F(CommandLineTest, InvalidValuesAreReportedAndNothingRuns) {
  const std::string file = Existing("img.B70");
  struct Case { const char* arg; const char* error; };
  const Case cases[] = {
      {"-m:9999", "Error: Invalid value for option m: 9999"},
      {"-m:8600 ", "Error: Invalid value for option m: 8600 "},
      {"-c:two", "Error: Invalid value for option c: two"},
      {"-c:9", "Error: Invalid value for option c: 9"},
      {"-c:-1", "Error: Invalid value for option c: -1"},
      {"-s:ftp", "Error: Invalid value for option s: ftp"},
      {"-s:70000", "Error: Invalid value for option s: 70000"},
      {"-i:192.168.1", "Error: Invalid value for option i: 192.168.1"},
      {"-i:", "Error: Invalid value for option i: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    // Fresh form per case so exit bits and boxes from the previous case do not carry over.
    form_.reset();
    Form();
    EXPECT_TRUE(Run({"-m:470", c.arg, "-f:" + file}));
    EXPECT_TRUE(Logged(c.error)) << console_;
    EXPECT_EQ(Form().FExitBits, kFlashingError);
    EXPECT_TRUE(Logged("*** Flash failed. Error: Flashing Error"));
    EXPECT_FALSE(RunStarted());
  }
}

// -v comes first, so the later -f and -e are dropped: the box holds a and FEraseOnly stays false.
// The run still starts with the -v file.
TEST_F(CommandLineTest, OnlyTheFirstFileOptionCounts) {
  const std::string a = Existing("a.B70"), b = Existing("b.B70");
  Form().grpbxTrovella.enabled = true;
  Run({"-m:470", "-v:" + a, "-f:" + b, "-e:" + b, "-d:/maps/x.tvl"});
  EXPECT_EQ(Form().edFlashFile.caption, a);
  EXPECT_FALSE(Form().FEraseOnly);
  EXPECT_FALSE(Form().grpbxTrovella.checked);  // d after v is ignored
  EXPECT_TRUE(RunStarted());
}

// A -m after -f does not load the remembered FlashFile_471. Instead, the named file is kept and
// stored under the new model's key.
TEST_F(CommandLineTest, ALaterModelKeepsTheNamedFile) {
  tree_.SetSetting("Default", "FlashFile_471", "/fw/remembered.B71");
  const std::string file = Existing("given.B71");
  Run({"-m:470", "-f:" + file, "-m:471"});
  EXPECT_EQ(Form().ModelIndex(), 1);
  EXPECT_EQ(Form().edFlashFile.caption, file);
  EXPECT_EQ(IniStore(tree_.SettingsFile()).ReadString("Default", "FlashFile_471", ""), file);
}

// 7200 is a USB adapter model, so -e is refused before anything runs.
TEST_F(CommandLineTest, EraseOnlyIsForFtpModels) {
  Run({"-m:7200", "-e:" + Existing("B7200_1_1.HEX")});
  EXPECT_TRUE(Logged("Error: Option e erases only the image of an FTP model (8600, Dorvex Display); nothing was run"));
  EXPECT_EQ(Form().FExitBits, kFlashingError);
  EXPECT_FALSE(RunStarted());
}

// 7300 (USB adapter) and Y7 (socket) have no verification, so -v fails with kVerificationError.
// The mailbox is removed between cases so RunStarted only sees this case.
TEST_F(CommandLineTest, VerifyOfAModelWithoutACheckFlashesNothing) {
  for (const char* model : {"7300", "Y7"}) {
    SCOPED_TRACE(model);
    form_.reset();
    fs::remove(tree_.StatusFile());
    Run({std::string("-m:") + model, "-v:" + Existing("B7300_EFM_1_1.HEX")});
    EXPECT_NE(console_.find("has no verification; nothing was flashed"), std::string::npos);
    EXPECT_EQ(Form().FExitBits, kVerificationError);
    EXPECT_TRUE(Logged("*** Flash failed. Error: Verification Error"));
    EXPECT_FALSE(RunStarted());
  }
}

// Without a file option, RunCommandLine returns false and batch mode stays off. The first pass
// still fills the boxes (Ravix is index 9, COM 2), and -F is not taken as a file option.
TEST_F(CommandLineTest, WithoutAFileOptionTheWindowOpens) {
  Form();
  EXPECT_FALSE(Run({"-m:Ravix", "-c:2", "-F:upper.HEX"}));
  EXPECT_FALSE(Form().FBatchMode);
  EXPECT_EQ(Form().redStatus.lines.back(), "Error: No flash file included");
  EXPECT_EQ(Form().ModelIndex(), 9);
  EXPECT_EQ(Form().cbCOMPort.itemIndex, 2);
  EXPECT_FALSE(RunStarted());
}

// A disabled group stands for a tool that is not installed. Both errors are logged, both bits are
// set, and the map group is not ticked.
TEST_F(CommandLineTest, MapAndLogicOptionsWithTheToolsMissing) {
  Form().grpbxTrovella.enabled = false;
  Form().grpbxBLogic.enabled = false;
  Run({"-m:8600", "-f:/nonexistent/B8600.BIN", "-d:/m/a.tvl", "-l:/m/b.blogic"});
  EXPECT_TRUE(Logged("Error: Trovella is not installed"));
  EXPECT_TRUE(Logged("Error: Brenvik Logic IDE is not installed"));
  EXPECT_EQ(Form().FExitBits & (kTrovellaError | kBLogicIdeError), kTrovellaError | kBLogicIdeError);
  EXPECT_FALSE(Form().grpbxTrovella.checked);
}

TEST_F(CommandLineTest, MapOptionTicksTheGroupBeforeOrAfterTheFile) {
  for (bool before : {true, false}) {
    SCOPED_TRACE(before);
    form_.reset();
    Form().grpbxTrovella.enabled = true;
    Form().grpbxBLogic.enabled = true;
    std::vector<std::string> args = {"-m:8600", "-f:/nonexistent/B8600.BIN", "-l:/m/wrong.txt"};
    // Puts -d right after -m or at the end, so it lands before or after the -f option.
    args.insert(before ? args.begin() + 1 : args.end(), "-d:/m/Map.TvL");
    Run(args);
    EXPECT_TRUE(Form().grpbxTrovella.checked);
    EXPECT_EQ(Form().edtDatabaseFile.caption, "/m/Map.TvL");
    EXPECT_FALSE(Form().grpbxBLogic.checked);
    EXPECT_TRUE(Logged("Error: /m/wrong.txt is not a valid Brenvik Logic file"));
  }
}

// The extension is matched without regard to case. With the tool missing, the "not installed"
// error is reported; with it present, building the binary fails. Either way the exit bits are
// exactly that one bit and no run starts.
TEST_F(CommandLineTest, FileNamingAMapDatabase) {
  struct Case { bool installed; const char* arg; uint32_t bit; const char* line; };
  const Case cases[] = {
      {false, "-f:/m/site.TVL", kTrovellaError, "Error: Trovella is not installed"},
      {true, "-f:/m/site.tvl", kTrovellaError, "Error: Unable to create Trovella binary"},
      {false, "-f:/m/prog.blogic", kBLogicIdeError, "Error: Brenvik Logic IDE is not installed"},
      {true, "-f:/m/prog.BLOGIC", kBLogicIdeError, "Error: Unable to create Brenvik Logic binary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    form_.reset();
    Form().grpbxTrovella.enabled = Form().grpbxBLogic.enabled = c.installed;
    Run({"-m:8600", c.arg, "-d:/m/other.tvl"});
    EXPECT_TRUE(Logged(c.line)) << console_;
    EXPECT_EQ(Form().FExitBits, c.bit);
    EXPECT_FALSE(RunStarted());
    EXPECT_TRUE(Logged("*** Flash failed. Error: " + ErrorBitsText(c.bit)));
  }
}

TEST_F(CommandLineTest, OutputFileHoldsTheLoggedLinesWithoutDots) {
  const fs::path out = tree_.Folder() / "run.log";
  Form();
  testing::internal::CaptureStdout();
  // In batch mode with saving on, LogLine prints and records the line. The three SetProgress calls
  // print ".." on a line of its own, which FOutputList does not keep.
  Form().FBatchMode = Form().FSaveOutput = true;
  Form().LogLine("first");
  Form().SetProgress(30);
  Form().SetProgress(60);
  Form().SetProgress(100);
  Form().LogLine("second");
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(console, "first\n..\nsecond\n");
  EXPECT_EQ(Form().FOutputList, (std::vector<std::string>{"first", "second"}));

  std::string error;
  // SaveOutputFile ends every line with CRLF, keeps empty lines and splits a line holding '\n'.
  // The second save replaces the file rather than appending. A missing folder returns false with
  // error text.
  ASSERT_TRUE(SaveOutputFile(out.string(), {"a", "", "box\nline"}, error)) << error;
  EXPECT_EQ(ReadFileBytes(out), "a\r\n\r\nbox\r\nline\r\n");
  ASSERT_TRUE(SaveOutputFile(out.string(), {"b"}, error));
  EXPECT_EQ(ReadFileBytes(out), "b\r\n");
  EXPECT_FALSE(SaveOutputFile((tree_.Folder() / "no/such/dir/x.log").string(), {"a"}, error));
  EXPECT_FALSE(error.empty());
}

// SIGTERM only sets the request. The first ProcessMessages turns it into a cancel and prints the
// message; the second prints nothing more.
TEST_F(CommandLineTest, StopSignalActsAsCancelOnce) {
  Form().FBatchMode = true;
  InstallBatchStopHandlers();
  std::raise(SIGTERM);
  EXPECT_TRUE(BatchStopRequested());
  testing::internal::CaptureStdout();
  Form().ProcessMessages();
  Form().ProcessMessages();
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(Form().FCancelRequested);
  EXPECT_EQ(console,
            "*** Process Cancelled\n\tFirmware may not be properly loaded and device may not run\n"
            "\tReload firmware again\n");
}

// A request raised before Run cancels the run at once, and the job fails with kFlashingError.
TEST_F(CommandLineTest, StopSignalBeforeTheRunCancelsIt) {
  InstallBatchStopHandlers();
  std::raise(SIGINT);
  Run({"-m:470", "-f:" + Existing("img.B70")});
  EXPECT_TRUE(Logged("*** Process Cancelled"));
  // Cancel of a serial model writes the mailbox; no run wrote it after that.
  EXPECT_EQ(IniStore(tree_.StatusFile()).ReadInteger("Status", "Complete", -1), kCompleteCancelled);
  EXPECT_EQ(Form().FExitBits, kFlashingError);
  EXPECT_TRUE(Logged("*** Flash failed. Error: Flashing Error"));
}

// The one-byte image cannot flash, so the run starts but must end with nonzero exit bits and no
// success line.
TEST_F(CommandLineTest, FailedRunNeverReportsSuccess) {
  // Whatever the road, a run that ends in an error caption fails the job.
  Run({"-m:470", "-f:" + Existing("img.B70")});
  EXPECT_TRUE(RunStarted());
  EXPECT_NE(Form().FExitBits, 0u);
  EXPECT_EQ(console_.find("*** Successful flash ***"), std::string::npos);
}

}  // namespace
}  // namespace tq::test
