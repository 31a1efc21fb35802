/*
 * Transfer callbacks become window updates. Percent and rate go to the progress bar and the two
 * status boxes, each followed by a message pump so the window stays live. Abort queries are
 * answered from the form's cancel flag, and a progress pair naming a finished send marks all data
 * sent. Batch runs skip the display work.
 */
#include "transfer_progress.h"

#include <boost/algorithm/string/predicate.hpp>
#include <cstdio>
#include <locale>

#include "frm_main.h"

namespace tq {

namespace {
const char* const kSendOnSocketFromSource = "SendOnSocketFromSource";
const char* const kFinishedSuccess = "Finished, success=1";
}  // namespace

bool TransferProgress::QueryAbort() const { return form_.FCancelRequested; }

bool TransferProgress::ReportPercentDone(int percent) {
  form_.SetProgress(percent);
  form_.ProcessMessages();
  return QueryAbort();
}

void TransferProgress::ReportProgressInfo(const std::string& name, const std::string& value) {
  // Whole-text equality without regard to case, not a substring search.
  const std::locale loc;
  // Both name and value must match whole, case ignored; AllDataSent is only set here, never
  // cleared in this file.
  if (boost::algorithm::equals(name, kSendOnSocketFromSource, boost::algorithm::is_iequal(loc)) &&
      boost::algorithm::equals(value, kFinishedSuccess, boost::algorithm::is_iequal(loc)))
    AllDataSent = true;
  if (!form_.FBatchMode && form_.FShowExtraDetails)
    form_.LogLine("     Process: " + name + " :-: " + value);
}

void TransferProgress::ReportTransferRate(int64_t byteCount, uint32_t bytesPerSecond) {
  if (form_.FBatchMode) return;
  // Shown in thousands: 1,234,567 bytes reads "1234 KB"; rates below 100 KB/s keep two decimals
  // (45,678 B/s gives 45.68), higher ones none (250,000 gives 250).
  const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(byteCount & 0xFFFFFFFF));
  form_.edProgress.caption = std::to_string(low / 1000) + " KB";
  const float rate = static_cast<float>(bytesPerSecond) / 1000.0f;
  char buf[32];
  std::snprintf(buf, sizeof buf, rate < 100.0f ? "%.2f" : "%.0f", static_cast<double>(rate));
  form_.edRetryProgress.caption = buf;
  form_.ProcessMessages();
}

void MyFtpProgress::DownloadFinished() {
  if (form_.FBatchMode) return;
  form_.edProgress.caption = "Download";
  form_.edRetryProgress.caption = "Done";
  form_.ProcessMessages();
}

void MyFtpProgress::UploadFinished() {
  if (form_.FBatchMode) return;
  form_.edProgress.caption = "Upload";
  form_.edRetryProgress.caption = "Done";
  form_.ProcessMessages();
}

}  // namespace tq
