// The FTP flash road of the 8600 and the Dorvex Display, from Begin to the
// end of the run.
#include "ftp_road_run.h"
#include "roads/roads.h"

namespace tq {

void RunFtpFlash(TMainForm& form, Sender sender) {
  FtpRoadRun run(form, sender);
  if (!PrepareFtpRun(run)) return;
  if (!ReadNewFirmware(run)) {
    EndFtpRun(run);
    return;
  }
  if (!form.FtpConnect(run.client)) {
    form.ReportFtpError("Unable to Connect. Please verify proper IP Address and security.",
                        run.client.LastReply());
    EndFtpRun(run);
    return;
  }
  form.LogLine("Connected: " + form.edtIPAddress.caption);
  if (!form.FBatchMode) form.SetProgress(10);
  form.ProcessMessages();

  RemoveEarlierCompanions(run);
  if (form.FConfigCarried)
    CarryConfigurationOver(run);
  else if (run.record.kind == FileKind::ConfigRestore)
    ConvertRestoreFile(run);
  UploadStage(run);
  CloseFtpRun(run);
  EndFtpRun(run);
}

}  // namespace tq
