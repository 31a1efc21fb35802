#pragma once
// The outcome of one run as a value. Roads add to it as they go; the end of
// the run (TMainForm::EndRun) derives the caption, the sound, the mailbox's
// Complete, the kept-copy lines and the exit bits from it alone, and the end
// of a batch job its summary line and output file. Nothing reads an outcome
// back from a caption, a log line or a sound.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tq/sounds.h"

namespace tq {

// Status mailbox codes of [Status] "Complete".
enum CompleteCode : int {
  kCompleteRunning = 0,
  kCompleteDone = 1,
  kCompleteError = 2,
  kCompleteVerified = 3,
  kCompleteCancelled = 4,
};

// Exit bits of a command-line run.
enum ExitErrorBit : uint32_t {
  kVerificationError = 1,
  kFlashingError = 2,
  kTrovellaError = 4,
  kBLogicIdeError = 8,
  kCommunicationError = 16,
  // A batch job whose output file could not be written.
  kResultsFileError = 32,
};

// Captions of the results box.
namespace caption {
inline constexpr const char* kResultsLog = " Results Log ";
inline constexpr const char* kProcessing = " Upload Status - Processing: please wait ";
inline constexpr const char* kDone = " Upload Status - Done ";
inline constexpr const char* kVerified = " Upload Status - Verified ";
inline constexpr const char* kCanceled = " Upload Status - Canceled ";
inline constexpr const char* kCancelled = " Upload Status - Cancelled ";
inline constexpr const char* kError = " Upload Status - ERROR! ";
inline constexpr const char* kDoneVerifyFailed = " Upload Status - Done / Verification - FAILED! ";
inline constexpr const char* kVerifyFailed = " Verification - FAILED! ";
}  // namespace caption

enum class RunOutcome { Succeeded, Failed, Cancelled };

// Whose end-of-run texts the run takes: each road ends with its own
// captions and sounds, a Verify with its own, a batch job with its summary.
// Refused: a run refused before its road started (caption only).
enum class RunEnding { Serial, SerialCheck, Usb, Ftp, Socket, Refused, Verify, VerifyAfterFlash, Batch };

// What became of the instrument's configuration in an FTP run.
enum class ConfigurationFate { Untouched, ReplacedAndConfirmed, NotConfirmed };

struct RunReason {
  uint32_t bit = 0;  // 0: a reason that sets no exit bit
  std::string text;
  bool operator==(const RunReason&) const = default;
};

class RunVerdict {
 public:
  explicit RunVerdict(RunEnding ending) : ending_(ending) {}

  // The run did not do what was asked.
  void Fail(uint32_t bit, std::string text);
  // A report that sets its bit without failing the run (a Verify inside an
  // FTP run is reported by Verify alone, and the road goes on).
  void Report(uint32_t bit, std::string text);
  // The run was cancelled; bit is the exit bit the road gives a cancel.
  void Cancel(uint32_t bit);
  // The run ends without its own caption and sound (options n and e of the
  // FTP road leave both as the last step left them).
  void EndQuietly() { quiet_ = true; }
  // The status mailbox belongs to another run (one holding the same port):
  // the run shows its end without writing it.
  void LeaveMailbox() { mailboxLeft_ = true; }
  bool MailboxLeft() const { return mailboxLeft_; }
  void ConfigurationReplaced() { configuration_ = ConfigurationFate::ReplacedAndConfirmed; }
  void ConfigurationNotConfirmed(std::string keptCopy);
  // What a nested run or step adds: its bits and reasons, and whether it
  // failed. The outer run's own outcome stays its own.
  void Absorb(const RunVerdict& nested);

  RunEnding Ending() const { return ending_; }
  RunOutcome Outcome() const;
  bool Succeeded() const { return Outcome() == RunOutcome::Succeeded; }
  uint32_t Bits() const { return bits_; }
  const std::vector<RunReason>& Reasons() const { return reasons_; }
  bool Quiet() const { return quiet_; }
  bool NestedFailed() const { return nestedFailed_; }
  ConfigurationFate Configuration() const { return configuration_; }
  const std::string& KeptCopy() const { return keptCopy_; }

 private:
  void AddReason(uint32_t bit, std::string text);
  RunEnding ending_;
  bool failed_ = false;
  bool cancelled_ = false;
  bool quiet_ = false;
  bool nestedFailed_ = false;
  bool mailboxLeft_ = false;
  uint32_t bits_ = 0;
  std::vector<RunReason> reasons_;
  ConfigurationFate configuration_ = ConfigurationFate::Untouched;
  std::string keptCopy_;
};

// The signs of a run's end, each derived from the verdict alone. None where
// the run's ending leaves that sign as it was.
std::optional<std::string> ResultsCaption(const RunVerdict& verdict);
std::optional<ResultSound> ResultSoundOf(const RunVerdict& verdict);
std::optional<int> MailboxComplete(const RunVerdict& verdict);
// The lines that say where the kept copy of the configuration is.
std::vector<std::string> KeptCopyLines(const RunVerdict& verdict);
// The texts of the set bits, in the order of the bits, joined by " and ".
std::string ErrorBitsText(uint32_t bits);
// The last line of a batch job.
std::string BatchSummaryLine(uint32_t bits);
// The reason a batch job gives for an output file it could not write.
std::string ResultsFileReason(const std::string& error);

}  // namespace tq
