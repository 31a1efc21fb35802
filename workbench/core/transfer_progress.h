#pragma once
// Progress receivers of the FTP and socket transfers (Pd_ftp_progress,
// Pd_socket_progress): they drive the progress bar and the two status boxes,
// answer the transfer's abort query from the run's cancel state and keep the
// window responsive.
#include <cstdint>
#include <string>

namespace tq {
class TMainForm;

class TransferProgress {
 public:
  explicit TransferProgress(TMainForm& form) : form_(form) {}
  virtual ~TransferProgress() = default;

  bool QueryAbort() const;                 // true once the run was cancelled
  bool ReportPercentDone(int percent);     // returns true to abort
  void ReportProgressInfo(const std::string& name, const std::string& value);
  void ReportTransferRate(int64_t byteCount, uint32_t bytesPerSecond);

  bool AllDataSent = false;

 protected:
  TMainForm& form_;
};

class MyFtpProgress : public TransferProgress {
 public:
  using TransferProgress::TransferProgress;
  void DownloadFinished();
  void UploadFinished();
};

class MySocketProgress : public TransferProgress {
 public:
  using TransferProgress::TransferProgress;
};

}  // namespace tq
