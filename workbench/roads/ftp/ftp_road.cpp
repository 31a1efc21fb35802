// The FTP flash road of the 8600 and the Dorvex Display, from Begin to the
// end of the run.
#include <cstdint>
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

// The exit bits of the runs before this one are set aside while it runs,
// so that its own bits alone tell whether it succeeded, and put back after.
class RunExitBits {
 public:
  RunExitBits(TMainForm& form, bool outermost) : form_(form), outermost_(outermost) {
    if (outermost_) form_.SetExitBitsAside();
  }
  ~RunExitBits() {
    if (outermost_) form_.PutExitBitsBack();
  }
  RunExitBits(const RunExitBits&) = delete;
  RunExitBits& operator=(const RunExitBits&) = delete;

 private:
  TMainForm& form_;
  bool outermost_;
};

}  // namespace

bool OutermostFtpRun() { return g_ftpRunDepth == 1; }

void RunFtpFlash(TMainForm& form, Sender sender) {
  RunDepth depth;
  RunExitBits bits(form, OutermostFtpRun());
  FtpRoadRun run(form, sender);
  if (!PrepareFtpRun(run)) return;
  ArmHardStop(run);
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
