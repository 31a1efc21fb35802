/*
 * FtpProgressEvents forwards each FtpTransferEvents report unchanged to a MyFtpProgress held by
 * reference, which must outlive it. AttachedProgress registers such an adapter with a client on
 * construction and clears it on destruction, scoping it to one transfer.
 */
#pragma once
// Hands the FTP client's transfer reports to the window's progress receiver.
#include "transfer_progress.h"
#include "tq/ftp_client.h"

namespace tq {

class FtpProgressEvents : public FtpTransferEvents {
 public:
  explicit FtpProgressEvents(MyFtpProgress& receiver) : receiver_(receiver) {}
  bool QueryAbort() override { return receiver_.QueryAbort(); }
  bool ReportPercentDone(int percent) override { return receiver_.ReportPercentDone(percent); }
  void ReportProgressInfo(const std::string& name, const std::string& value) override {
    receiver_.ReportProgressInfo(name, value);
  }
  void ReportTransferRate(int64_t bytes, uint32_t bytesPerSecond) override {
    receiver_.ReportTransferRate(bytes, bytesPerSecond);
  }
  void DownloadFinished() override { receiver_.DownloadFinished(); }
  void UploadFinished() override { receiver_.UploadFinished(); }

 private:
  MyFtpProgress& receiver_;
};

// Attaches a receiver to a client for one transfer.
class AttachedProgress {
 public:
  AttachedProgress(FtpClient& client, MyFtpProgress& receiver) : client_(client), events_(receiver) {
    client_.SetProgress(&events_);
  }
  ~AttachedProgress() { client_.SetProgress(nullptr); }
  // No copies: the client holds a pointer to this object's events_.
  AttachedProgress(const AttachedProgress&) = delete;
  AttachedProgress& operator=(const AttachedProgress&) = delete;

 private:
  FtpClient& client_;
  FtpProgressEvents events_;
};

}  // namespace tq
