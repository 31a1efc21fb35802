// The FTP flash road of the 8600 and the Dorvex Display, from Begin to the
// end of the run.
#include <utility>

#include "ftp_road_run.h"
#include "roads/roads.h"

namespace tq {

namespace {

// Runs of the road on the stack: the second pass runs inside the first.
int g_ftpRunDepth = 0;

struct RunDepth {
  RunDepth() { ++g_ftpRunDepth; }
  ~RunDepth() { --g_ftpRunDepth; }
  RunDepth(const RunDepth&) = delete;
  RunDepth& operator=(const RunDepth&) = delete;
};

}  // namespace

bool OutermostFtpRun() { return g_ftpRunDepth == 1; }

void RunFtpFlash(TMainForm& form, Sender sender) {
  RunDepth depth;
  FtpRoadRun run(form, sender);
  if (OutermostFtpRun()) std::swap(run.earlierExitBits, form.FExitBits);
  if (!PrepareFtpRun(run)) {
    form.FExitBits |= run.earlierExitBits;
    return;
  }
  if (!ReadNewFirmware(run)) {
    EndFtpRun(run);
    return;
  }
  if (!form.FtpConnect(run.client)) {
    if (run.Cancelled())
      EndCancelledRun(form);
    else
      form.ReportFtpError("Unable to Connect. Please verify proper IP Address and security.",
                          run.client.FailureDetail());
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

}  // namespace tq
