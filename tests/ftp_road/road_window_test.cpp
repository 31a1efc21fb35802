// The FTP road run from the window (no display): captions, sounds, the busy
// state and Cancel, which a command-line run does not show.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "ftp_form_fixture.h"
#include "model_catalogue.h"
#include "tq/ini_store.h"

namespace tq::test {
namespace {

// Each test builds its own form and instrument through Make, so no state carries over from one
// test to the next.
class RoadWindow : public ::testing::Test {
 protected:
  // The instrument runs firmware 3.000 with a 3.005 configuration, and the flash file holds 3.005,
  // so every run has a real change to make; the faults are handed to the instrument unchanged.
  std::unique_ptr<FtpFormFixture> Make(std::vector<std::string> faults = {}) {
    sim::FtpInstrumentOptions o;
    o.firmware = "3.000";
    o.configVersion = "3.005";
    o.resetSeconds = 0.1;
    o.faults = std::move(faults);
    auto f = std::make_unique<FtpFormFixture>(o);
    const auto program = f->Folder() / "program";
    IniStore installation(program / "Installation.ini");
    // These values are written into the settings files of the program folder before the form
    // starts its run.
    installation.WriteInteger("FTP", "ResetStepMs", 25);
    installation.WriteInteger("FTP", "EndOfRunPauseMs", 0);
    IniStore(program / "Torquelle.ini").WriteInteger("Default", "B8x00ResetTimeout", 6);
    // A BootImage.bin on the instrument, as an earlier flash would have left it.
    f->Folder().Write("instrument/bin/BootImage.bin", "earlier");
    std::string image(64, 'x');
    const float version = 3.005f;
    // A 64-byte image whose float at bytes 4-7 is 3.005; the other bytes are filler.
    std::memcpy(image.data() + 4, &version, sizeof version);
    f->form->cbBrenvikType.itemIndex = kModel8600;
    f->form->FStandaloneVerify = true;
    f->form->edFlashFile.caption = f->Folder().Write("B8600_flash.bin", image).string();
    return f;
  }
};

TEST_F(RoadWindow, SuccessEndsDoneWithTheSuccessSoundAndIdle) {
  auto f = Make();
  // The whole road runs inside this call, so the checks that follow see its end state.
  f->form->btnBeginClick(Sender::BeginButton);
  TMainForm& form = *f->form;
  EXPECT_EQ(form.gbxResults.caption, caption::kDone) << f->Log();
  EXPECT_TRUE(f->Logged("Firmware flash complete - verify version above")) << f->Log();
  EXPECT_EQ(form.FExitBits, 0u);
  EXPECT_FALSE(form.btnCancel.enabled);
  EXPECT_TRUE(form.btnBegin.enabled);
  EXPECT_EQ(form.ProgressBar.position, 100);
  EXPECT_TRUE(form.FStandaloneVerify) << "set again after the road's own Verify";
  ASSERT_FALSE(f->sounds.played.empty());
  EXPECT_EQ(f->sounds.played.back(), ResultSound::Success);
}

TEST_F(RoadWindow, CancelInTheEraseEndsCancelledWithTheErrorSound) {
  auto f = Make({"stuck_erase"});
  bool cancelled = false;
  // onPump runs each time the road pumps events. The flag makes sure Cancel is clicked only once,
  // the first time the erase line shows in the log, while the stuck_erase fault keeps that step
  // from finishing.
  f->host.onPump = [&] {
    if (cancelled || !f->Logged("Erasing existing Firmware binary")) return;
    cancelled = true;
    f->form->btnCancelClick();
  };
  f->form->btnBeginClick(Sender::BeginButton);
  TMainForm& form = *f->form;
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(form.gbxResults.caption, caption::kCancelled) << f->Log();
  EXPECT_TRUE(form.FExitBits & kFlashingError);
  // The road never got as far as its verify wait.
  EXPECT_FALSE(f->Logged("Waiting to verify version.")) << f->Log();
  EXPECT_FALSE(form.btnCancel.enabled);
  ASSERT_FALSE(f->sounds.played.empty());
  EXPECT_EQ(f->sounds.played.back(), ResultSound::Failure);
}

// A Cancel between two steps, seen by no transfer: the road sends nothing
// more that changes the instrument, and the run that did not succeed keeps
// the saved configuration.
TEST_F(RoadWindow, CancelBetweenStepsChangesNothing) {
  auto f = Make();
  bool cancelled = false;
  f->host.onPump = [&] {
    // Cancel is clicked once the log shows the saved-configuration line: after the save and before
    // any step that changes the instrument.
    if (cancelled || f->Log().find("Configuration saved at: ") == std::string::npos) return;
    cancelled = true;
    f->form->btnCancelClick();
  };
  f->form->btnBeginClick(Sender::BeginButton);
  TMainForm& form = *f->form;
  ASSERT_TRUE(cancelled) << f->Log();
  EXPECT_EQ(form.gbxResults.caption, caption::kCancelled) << f->Log();
  EXPECT_TRUE(form.FExitBits & kFlashingError);
  const std::string trace = f->Instrument().Trace();
  // None of the commands that delete, store or erase shows up in the instrument's trace.
  for (const char* change : {"CMD DELE", "CMD STOR", "ERASE "}) EXPECT_EQ(trace.find(change), std::string::npos) << trace;
  int copies = 0;
  for (const auto& e : std::filesystem::directory_iterator(f->Folder().Path()))
    if (e.path().filename().string().rfind("B8600_Config_Saved_", 0) == 0) {
      ++copies;
      EXPECT_TRUE(f->Logged("***   " + e.path().string())) << f->Log();
    }
  // Exactly one copy, so the cancelled run neither skipped the save nor made it twice.
  EXPECT_EQ(copies, 1) << f->Log();
  ASSERT_FALSE(f->sounds.played.empty());
  EXPECT_EQ(f->sounds.played.back(), ResultSound::Failure);
}

}  // namespace
}  // namespace tq::test
