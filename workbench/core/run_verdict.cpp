/*
 * Records a run's outcome as flags, exit bits and reasons, and maps that record to the end-of-run
 * signs. Fail, Report and Cancel all go through AddReason, so bits accumulate by OR and reasons
 * keep their order. Only Fail and Cancel change the outcome, and cancel outranks failure. Each
 * free function reads only the verdict and returns nothing where its ending leaves that sign as it
 * was.
 */
#include "run_verdict.h"

#include <utility>

namespace tq {

// Empty text sets the bit without a reason, and bit 0 with text adds a reason without a bit.
void RunVerdict::AddReason(uint32_t bit, std::string text) {
  bits_ |= bit;
  if (!text.empty()) reasons_.push_back({bit, std::move(text)});
}

void RunVerdict::Fail(uint32_t bit, std::string text) {
  failed_ = true;
  AddReason(bit, std::move(text));
}

void RunVerdict::Report(uint32_t bit, std::string text) { AddReason(bit, std::move(text)); }

void RunVerdict::Cancel(uint32_t bit) {
  cancelled_ = true;
  AddReason(bit, "cancelled");
}

void RunVerdict::ConfigurationNotConfirmed(std::string keptCopy) {
  configuration_ = ConfigurationFate::NotConfirmed;
  keptCopy_ = std::move(keptCopy);
}

// A nested cancel counts as a nested failure too, since Succeeded is false for it; nestedFailed_
// also carries over from deeper levels.
void RunVerdict::Absorb(const RunVerdict& nested) {
  bits_ |= nested.bits_;
  reasons_.insert(reasons_.end(), nested.reasons_.begin(), nested.reasons_.end());
  nestedFailed_ = nestedFailed_ || nested.nestedFailed_ || !nested.Succeeded();
}

// A run that both failed and was cancelled reports Cancelled.
RunOutcome RunVerdict::Outcome() const {
  if (cancelled_) return RunOutcome::Cancelled;
  return failed_ ? RunOutcome::Failed : RunOutcome::Succeeded;
}

std::optional<std::string> ResultsCaption(const RunVerdict& v) {
  const RunOutcome outcome = v.Outcome();
  const bool ok = outcome == RunOutcome::Succeeded;
  switch (v.Ending()) {
    case RunEnding::Serial:
    case RunEnding::SerialCheck:
      // The status timer turns the mailbox's Complete into the caption.
      return std::nullopt;
    case RunEnding::Usb:
    case RunEnding::Socket:
      return ok ? caption::kDone : caption::kError;
    case RunEnding::Refused:
      if (ok) return std::nullopt;
      return caption::kError;
    case RunEnding::Ftp:
      if (v.Quiet()) return std::nullopt;
      if (outcome == RunOutcome::Cancelled) return caption::kCancelled;
      return ok ? caption::kDone : caption::kError;
    case RunEnding::Verify:
      return ok ? caption::kResultsLog : caption::kVerifyFailed;
    case RunEnding::VerifyAfterFlash:
      if (ok) return std::nullopt;
      return caption::kDoneVerifyFailed;
    case RunEnding::Batch:
      return std::nullopt;
  }
  return std::nullopt;
}

// A quiet FTP run has no sound; otherwise FTP falls through to the success-or-failure rule of Usb
// and Verify.
std::optional<ResultSound> ResultSoundOf(const RunVerdict& v) {
  switch (v.Ending()) {
    case RunEnding::Ftp:
      if (v.Quiet()) return std::nullopt;
      [[fallthrough]];
    case RunEnding::Usb:
    case RunEnding::Verify:
    case RunEnding::VerifyAfterFlash:
      return v.Succeeded() ? ResultSound::Success : ResultSound::Failure;
    case RunEnding::Serial:
    case RunEnding::SerialCheck:
    case RunEnding::Socket:
    case RunEnding::Refused:
    case RunEnding::Batch:
      return std::nullopt;
  }
  return std::nullopt;
}

// A SerialCheck success gives Verified, which ShowCompletion turns into enabling Begin.
std::optional<int> MailboxComplete(const RunVerdict& v) {
  if (v.Ending() != RunEnding::Serial && v.Ending() != RunEnding::SerialCheck) return std::nullopt;
  switch (v.Outcome()) {
    case RunOutcome::Succeeded:
      return v.Ending() == RunEnding::SerialCheck ? kCompleteVerified : kCompleteDone;
    case RunOutcome::Failed:
      return kCompleteError;
    case RunOutcome::Cancelled:
      return kCompleteCancelled;
  }
  return std::nullopt;
}

std::vector<std::string> KeptCopyLines(const RunVerdict& v) {
  // Only an unconfirmed configuration with a named kept copy gives lines, led by a blank one.
  if (v.Configuration() != ConfigurationFate::NotConfirmed || v.KeptCopy().empty()) return {};
  return {"",
          "*** The instrument's configuration may not have been restored. Its copy stays at:",
          "***   " + v.KeptCopy(),
          "*** Flash that file as a Configuration Restore file to put it back; it is converted",
          "*** to the firmware the instrument runs."};
}

// Table order is ascending bit order, so 18 (16|2) gives "Flashing Error and Communication Error";
// bits outside the six, such as 64, add nothing.
std::string ErrorBitsText(uint32_t bits) {
  static const std::pair<uint32_t, const char*> kTexts[] = {{kVerificationError, "Verification Error"},
                                                            {kFlashingError, "Flashing Error"},
                                                            {kTrovellaError, "Trovella Error"},
                                                            {kBLogicIdeError, "BLogicIDE Error"},
                                                            {kCommunicationError, "Communication Error"},
                                                            {kResultsFileError, "Results File Error"}};
  std::string out;
  for (auto [bit, text] : kTexts) {
    if (!(bits & bit)) continue;
    if (!out.empty()) out += " and ";
    out += text;
  }
  return out;
}

std::string BatchSummaryLine(uint32_t bits) {
  // Zero gives the success line; 1 gives "*** Flash failed. Error: Verification Error".
  return bits == 0 ? "*** Successful flash ***" : "*** Flash failed. Error: " + ErrorBitsText(bits);
}

std::string ResultsFileReason(const std::string& error) { return "the results file could not be written: " + error; }

}  // namespace tq
