// The FTP flash road of the 8600 and the Dorvex Display, from Begin to the
// end of the run.
#include <cstdint>
#include <utility>
#include <vector>

#include "ftp_road_run.h"
#include "roads/roads.h"

namespace tq {

namespace {

// Runs of the road on the stack: the second pass runs inside the first.
std::vector<const FtpRoadRun*> g_ftpRuns;

struct OnTheStack {
  explicit OnTheStack(const FtpRoadRun& run) { g_ftpRuns.push_back(&run); }
  ~OnTheStack() { g_ftpRuns.pop_back(); }
  OnTheStack(const OnTheStack&) = delete;
  OnTheStack& operator=(const OnTheStack&) = delete;
};

void FlashOverFtp(FtpRoadRun& run) {
  TMainForm& form = run.form;
  if (!PrepareFtpRun(run)) {
    // What failed has said so; the run ends without signs of its own.
    run.verdict.Fail(0, "the run could not be prepared");
    run.verdict.EndQuietly();
    return;
  }
  ArmHardStop(run);
  if (!ReadNewFirmware(run)) {
    EndFtpRun(run);
    return;
  }
  if (!form.FtpConnect(run.client)) {
    if (run.Cancelled()) {
      EndCancelledRun(run);
    } else {
      const std::string text = "Unable to Connect. Please verify proper IP Address and security.";
      form.ReportFtpError(text, run.client.FailureDetail());
      // The report has given the caption and the sound.
      run.verdict.Fail(0, text);
      run.verdict.EndQuietly();
    }
    EndFtpRun(run);
    return;
  }
  form.LogLine("Connected: " + form.edtIPAddress.caption);
  if (!form.FBatchMode) form.SetProgress(10);
  form.ProcessMessages();

  // The instrument's configuration is fetched and saved before anything
  // on the instrument is deleted.
  if (form.FConfigCarried)
    CarryConfigurationOver(run);
  else if (run.record.kind == FileKind::ConfigRestore)
    ConvertRestoreFile(run);
  if (!run.Halted()) RemoveEarlierCompanions(run);
  UploadStage(run);
  CloseFtpRun(run);
  EndFtpRun(run);
}

}  // namespace

bool OutermostFtpRun() { return g_ftpRuns.size() == 1; }

const FtpRoadRun* FirstPassAround() { return g_ftpRuns.size() > 1 ? g_ftpRuns.front() : nullptr; }

void RunFtpFlash(TMainForm& form, Sender sender) {
  RunVerdictScope ended(form, RunEnding::Ftp);
  FtpRoadRun run(form, sender, ended.verdict());
  OnTheStack onTheStack(run);
  FlashOverFtp(run);
  ended.End();
}

}  // namespace tq
