// The serial road: the file-name rule, the image check and the transfer to
// the loader of the four serial models.
#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/stream.hpp>
#include <cstdio>
#include <exception>
#include <optional>
#include <variant>

#include "batch_interrupt.h"
#include "frames.h"
#include "frm_main.h"
#include "roads/roads.h"
#include "run_settings.h"
#include "serial_image.h"
#include "serial_session.h"

namespace tq {

namespace {

using namespace serial;

// How a run ended, for the exit bits of a batch run.
enum class SerialOutcome { Done, Verified, CheckFailed, Failed, PortInUse, Cancelled };

// Any index other than 0-2 reads as 481. Run calls this only after SegmentTableFor has accepted
// the index.
const char* UploadTarget(int model) {
  switch (model) {
    case 0: return "to 470 ... ";
    case 1: return "to 471 ... ";
    case 2: return "to 480 ... ";
    default: return "to 481 ... ";
  }
}

// Outside 1-9, including 0, the text is empty.
std::string PortClassText(int cls) { return cls >= 1 && cls <= 9 ? PortErrorText(cls) : ""; }

// The port-open class whose text says that the port is in use.
constexpr int kPortInUseClass = 8;

// Only the number is formatted, so the format must take exactly one int. The appended text is not
// run through snprintf, so a '%' in it prints as it stands. Formatted output longer than 63
// characters is cut.
std::string Printf(const char* format, int number, const std::string& text) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, number);
  return buffer + text;
}

// One serial check or upload. Run returns an outcome and leaves the failure line in failure_.
// Every exit that Run itself ends goes through EndSerialRun, which frees the image buffer and
// closes the port.
class SerialRun {
 public:
  SerialRun(TMainForm& form, Sender sender) : form_(form), checkOnly_(sender == Sender::VerifyButton) {}

  SerialOutcome Run() {
    form_.TimerEnabled = true;
    form_.btnVerify.enabled = false;
    form_.btnBegin.enabled = false;
    form_.SetBusyState(true);
    form_.ClearCancelForNewRun();
    form_.IniCtrlStatus.WriteInteger("Status", "Complete", kCompleteRunning);
    form_.ProgressBar.position = 0;
    // The port object is made once and kept on the form. Closing it first means every run opens it
    // afresh with its own parameters.
    if (!form_.FSerialPort) form_.FSerialPort = MakeSerialPort(form_.Installation());
    form_.FSerialPort->Close();

    // Defaults are set first, so a run that fails while reading settings still leaves known values
    // on the form.
    form_.FComPort = 1;
    form_.FBlockSize = kLongBlock;
    form_.FReplyTimeout = 5000;
    form_.FRetries = 10;

    form_.FImageName = form_.edFlashFile.caption;
    uint64_t fileLength = 0;
    // The image goes straight into the form's buffer, which TransmitImage later sends from. A
    // too-long file is not refused here: it fails the check below as corrupt.
    const ImageFileRead read = ReadImageFile(form_.FImageName, form_.FImageFile, fileLength);
    if (read == ImageFileRead::Unreadable)
      return Fail("*** ERROR: Cannot open file '" + form_.FImageName + "' for read.");
    const auto length = static_cast<int64_t>(fileLength);

    auto readSettings = ReadRunSettings(form_);
    if (auto* reason = std::get_if<std::string>(&readSettings)) return Fail("*** ERROR: " + *reason);
    const RunSettings settings = std::get<RunSettings>(readSettings);
    form_.FComPort = settings.comPort;
    form_.FBlockSize = settings.blockSize;
    form_.FReplyTimeout = settings.replyTimeout;
    form_.FRetries = settings.retries;

    const int model = form_.ModelIndex();
    const SegmentTable* table = SegmentTableFor(model);
    if (!table) return Fail("*** ERROR: upload file type not recognized.");
    const std::string checking = "Checking " + form_.FImageName + " for upload " + UploadTarget(model);
    form_.LogLine(checking);
    // Checked where it lies: the transfer sends this very buffer.
    namespace io = boost::iostreams;
    io::stream<io::array_source> image(form_.FImageFile.data(), form_.FImageFile.size());
    // A file too long to read counts as a failed check, with the same "file corrupt." line.
    if (read == ImageFileRead::TooLong ||
        !CheckImageSums(image, static_cast<uint64_t>(length), *table, SumLayoutFor(model))) {
      failure_ = checking + "file corrupt.";
      form_.LogLine(failure_);
      form_.EndSerialRun();
      return SerialOutcome::CheckFailed;
    }
    form_.LogLine(checking + "file okay.");
    if (checkOnly_) {
      form_.EndSerialRun();
      return SerialOutcome::Verified;
    }
    // Probes only whether the name fits, using the default time and only for 1024-byte runs.
    // SendHeaderBlock formats the header again with the file's time and logs its own error if that
    // fails.
    if (form_.FBlockSize == kLongBlock && !FormatHeaderBlock(form_.FImageName, length, DosTime{}))
      return Fail("*** ERROR: The file path is too long for the header block: " + form_.FImageName);

    const EngineWaits waits = ReadEngineWaits(form_);
    // Emplaced into the member so that FlushTexts can still reach the session's queued texts after
    // Run returns.
    SerialSession& session = session_.emplace(form_, *form_.FSerialPort, waits);
    // The wake-up opening runs at 4800 baud with the configured parity and data bits.
    if (auto failed = OpenPort("*** ERROR: Can not open port %d: ", 4800, settings.wakeParity,
                               settings.wakeDataBits))
      return *failed;
    form_.LogLine("Performing upload of " + form_.FImageName + " ...");

    // Returns kAnswerZ or kAnswerC, or 0 on cancel.
    const uint8_t answer = session.WakeDevice();
    if (form_.FCancelRequested) return SerialOutcome::Cancelled;
    // On Z the port goes to 4800 7E and the receiver's C is awaited, and this path waits
    // beforePortSwitch twice in total.
    if (answer == kAnswerZ) {
      if (auto failed = OpenPort("*** ERROR: Can not reopen port %d: ", 4800, PortParity::Even, 7))
        return *failed;
      session.WaitForReceiverC();
      session.WaitMs(waits.beforePortSwitch);
    }
    if (session.Cancelled()) return SerialOutcome::Cancelled;
    session.WaitMs(waits.beforePortSwitch);
    if (session.Cancelled()) return SerialOutcome::Cancelled;
    // The transfer itself runs at the configured baud, 8 data bits, no parity.
    if (auto failed = OpenPort("*** ERROR: Can not reopen port %d: ", settings.baud, PortParity::None, 8))
      return *failed;

    const bool sent = session.TransmitImage(length);
    if (form_.FCancelRequested) return SerialOutcome::Cancelled;
    if (!sent) return Fail("Transmission FAILED.");
    form_.LogLine("Transmission completed.");
    form_.EndSerialRun();
    return SerialOutcome::Done;
  }

  void FlushTexts() {
    if (session_) session_->FlushStatusTexts(true);
  }
  // The line that said why the run failed.
  const std::string& Failure() const { return failure_; }

 private:
  // Records and logs the line and ends the run; the caller returns the outcome it gives.
  SerialOutcome Fail(const std::string& line) {
    failure_ = line;
    form_.LogLine(line);
    form_.EndSerialRun();
    return SerialOutcome::Failed;
  }

  // Empty when the port is open with its new parameters.
  std::optional<SerialOutcome> OpenPort(const char* format, int baud, PortParity parity, int bits) {
    // An InUse result gets its own outcome and the fixed class-8 text. Any other failure uses the
    // port's own reason. After a successful opening, a pending line error other than class 0 still
    // fails the run.
    ISerialLine& port = *form_.FSerialPort;
    const PortOpenResult opened = port.Open(form_.FComPort, baud, parity, bits);
    if (opened.status == PortOpenResult::Status::InUse) {
      failure_ = Printf(format, form_.FComPort, PortErrorText(kPortInUseClass));
      form_.LogLine(failure_);
      form_.EndSerialRun();
      return SerialOutcome::PortInUse;
    }
    if (!opened.Opened()) return Fail(Printf(format, form_.FComPort, opened.reason));
    const int cls = static_cast<int>(port.TakeLineError());
    if (cls != 0) return Fail(Printf(format, form_.FComPort, PortClassText(cls)));
    return std::nullopt;
  }

  TMainForm& form_;
  bool checkOnly_;
  // Outlives Run(): its queued mailbox texts are written out at the end.
  std::optional<SerialSession> session_;
  std::string failure_;
};

// The verdict of a run that ended so; the serial road sets exit bits only
// in a batch run.
void AddOutcome(RunVerdict& verdict, SerialOutcome outcome, bool batch, const std::string& failure) {
  // Exit codes are passed only in batch mode; an interactive run passes 0 with the same texts.
  switch (outcome) {
    case SerialOutcome::Done:
    case SerialOutcome::Verified:
      break;
    case SerialOutcome::CheckFailed:
      verdict.Fail(batch ? uint32_t{kVerificationError} : 0u, failure);
      break;
    case SerialOutcome::Failed:
      verdict.Fail(batch ? uint32_t{kFlashingError} : 0u, failure.empty() ? "the image was not sent" : failure);
      break;
    case SerialOutcome::PortInUse:
      // The mailbox is the other run's as much as the port.
      verdict.Fail(batch ? uint32_t{kFlashingError} : 0u, failure);
      verdict.LeaveMailbox();
      break;
    case SerialOutcome::Cancelled:
      verdict.Cancel(batch ? uint32_t{kFlashingError} : 0u);
      break;
  }
}

}  // namespace

// Refuses names that break the 8.3 rule before any run state is set up. Otherwise it runs
// SerialRun under a verdict scope and a batch interrupt, then records the outcome.
void RunSerialFlash(TMainForm& form, Sender sender) {
  const std::string& path = form.edFlashFile.caption;
  if (!FileNameFits83(path)) {
    // A refusal clears the file field and counts as a verification error in batch mode.
    RunVerdictScope refused(form, RunEnding::Refused);
    const std::string line = "File name is too long. " + path +
                             " cannot be processed. The file needs to have a name no longer then 8 character "
                             "with an extension of 3 characters. Please rename the file and try again.";
    form.LogLine(line);
    form.SetFlashFileText("");
    refused.verdict().Fail(form.FBatchMode ? uint32_t{kVerificationError} : 0u, line);
    refused.End();
    return;
  }
  const bool checkOnly = sender == Sender::VerifyButton;
  RunVerdictScope ended(form, checkOnly ? RunEnding::SerialCheck : RunEnding::Serial);
  BatchInterrupt interrupt(form.FBatchMode);
  SerialRun run(form, sender);
  // Starts as Failed, so an exception out of Run ends as a failure with no failure line, which
  // AddOutcome replaces with a default text.
  SerialOutcome outcome = SerialOutcome::Failed;
  try {
    outcome = run.Run();
  } catch (const std::exception& e) {
    // Whatever escaped still ends the run as an error, never as a window
    // left waiting.
    form.EndSerialRun();
    try {
      form.LogLine(std::string("*** ERROR: ") + e.what());
    } catch (const std::exception&) {
    }
  }
  // A cancel overrides any outcome, success included.
  if (form.FCancelRequested) outcome = SerialOutcome::Cancelled;
  AddOutcome(ended.verdict(), outcome, form.FBatchMode, run.Failure());
  // The mailbox's last word reaches the log now rather than at the next tick.
  try {
    run.FlushTexts();
    // Ended after the flush, so the queued texts are logged before the verdict closes the run.
    // Exceptions here are swallowed.
    ended.End();
  } catch (const std::exception&) {
  }
}

void TMainForm::FlushSerialPort() {
  if (!FSerialPort) return;
  // Discards both directions' queued bytes; a port not yet made is left alone.
  FSerialPort->FlushInput();
  FSerialPort->FlushOutput();
}

void TMainForm::EndSerialRun() {
  // Swapping with an empty string frees the image's memory, which clear() would keep.
  std::string().swap(FImageFile);
  if (FSerialPort) FSerialPort->Close();
  btnVerify.enabled = true;
  SetBusyState(false);
  pnlMainTop.enabled = true;
}

}  // namespace tq
