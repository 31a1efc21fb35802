/*
 * Drives the byte-level exchange with a device loader over an ISerialLine, from the form's thread.
 * Every read and wait pumps the form's messages, checks for cancellation (a batch interrupt
 * presses Cancel) and hands queued status texts one at a time to the status store's Text slot once
 * that slot is empty. A run calls WakeDevice, then WaitForReceiverC if the answer was Z, then
 * TransmitImage. TransmitImage sends an optional header block, numbered data frames, each retried
 * until ACKed, and EOT. Reply time-outs count polls of kReplyPollMs.
 */
#include "serial_session.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "batch_interrupt.h"
#include "frames.h"
#include "frm_main.h"
#include "serial_image.h"

namespace tq::serial {

namespace {

// Parity, overflow or lost characters, framing and break each map to one bit; the time-outs, TX
// full and None map to 0.
uint8_t StatusBitsFor(LineErrorClass c) {
  switch (c) {
    case LineErrorClass::Parity: return 0x10;
    case LineErrorClass::ReceiveOverflow:
    case LineErrorClass::CharacterLost: return 0x20;
    case LineErrorClass::Framing: return 0x40;
    case LineErrorClass::Break: return 0x80;
    case LineErrorClass::None:
    case LineErrorClass::CtsTimeout:
    case LineErrorClass::DsrTimeout:
    case LineErrorClass::RlsdTimeout:
    case LineErrorClass::TransmitFull: return 0;
  }
  return 0;
}

int64_t LastWriteSeconds(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_mtime);
}

}  // namespace

SerialSession::SerialSession(TMainForm& form, ISerialLine& port, const EngineWaits& waits)
    : form_(form), port_(port), waits_(waits) {}

bool SerialSession::Cancelled() {
  // A batch interrupt presses Cancel only while no cancel is pending, so it is pressed at most
  // once.
  if (BatchInterrupt::Raised() && !form_.FCancelRequested) form_.btnCancelClick();
  return form_.FCancelRequested;
}

void SerialSession::Pump() {
  form_.ProcessMessages();
  Cancelled();
  FlushStatusTexts(false);
}

// Sleeps in slices no longer than kReplyPumpMs and returns early on cancel. A zero or negative ms
// returns at once.
void SerialSession::WaitMs(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (Cancelled()) return;
    const auto left = end - std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        left, std::chrono::milliseconds(kReplyPumpMs)));
  }
}

// Queued first, so texts keep their order while the slot is busy.
void SerialSession::WriteStatusText(const std::string& text) {
  pendingTexts_.push_back(text);
  FlushStatusTexts(false);
  form_.ProcessMessages();
}

// Mid-run, a text goes to the slot only when the slot is empty, one per call, and the form's timer
// empties it. At the end of the run, the slot's text and every queued text go straight to the log.
void SerialSession::FlushStatusTexts(bool endOfRun) {
  if (pendingTexts_.empty()) return;
  if (endOfRun) {
    // The timer's last tick takes what the mailbox holds; the rest would be
    // lost behind it.
    const std::string waiting = form_.IniCtrlStatus.ReadString("Status", "Text", "");
    if (!waiting.empty()) {
      form_.LogLine(waiting);
      form_.IniCtrlStatus.WriteString("Status", "Text", "");
    }
    while (!pendingTexts_.empty()) {
      form_.LogLine(pendingTexts_.front());
      pendingTexts_.pop_front();
    }
    return;
  }
  if (!form_.IniCtrlStatus.ReadString("Status", "Text", "").empty()) return;
  form_.IniCtrlStatus.WriteString("Status", "Text", pendingTexts_.front());
  pendingTexts_.pop_front();
}

// A byte that arrives with a line error is consumed but not returned as data: its error text is
// queued and statusBits says which error it was.
ReadResult SerialSession::ReadPortByte(uint8_t& byte, bool& got, uint8_t& statusBits) {
  statusBits = 0;
  got = false;
  if (!form_.FCancelRequested && port_.BytesWaiting() > 0 && port_.TakeByte(byte)) {
    const LineErrorClass cls = port_.TakeLineError();
    if (cls == LineErrorClass::None) {
      got = true;
      return ReadResult::Ok;
    }
    WriteStatusText(LineErrorText(static_cast<int>(cls)));
    statusBits = StatusBitsFor(cls);
    return ReadResult::LineError;
  }
  Pump();
  // Ok without a byte after a cancel, so callers stop on FCancelRequested instead of waiting for
  // data.
  return form_.FCancelRequested ? ReadResult::Ok : ReadResult::Empty;
}

// Fails on cancel or a write error, or when more than FReplyTimeout polls in a row write nothing;
// each poll then waits about 2 ms. With the default 5000, that means at least 10 s with no
// progress.
bool SerialSession::SendBytes(const uint8_t* data, std::size_t n) {
  std::size_t done = 0;
  int idlePolls = 0;
  bool reportedFull = false;
  while (done < n) {
    if (Cancelled()) return false;
    const std::size_t room = port_.OutputRoom();
    if (room > 0) {
      const long w = port_.Put(data + done, std::min(room, n - done));
      if (w < 0) return false;  // the link is gone: the bytes are lost
      if (w > 0) idlePolls = 0;
      done += static_cast<std::size_t>(w);
    }
    // TX Full is reported once per call, not once per poll.
    if (port_.TakeLineError() == LineErrorClass::TransmitFull && !reportedFull) {
      reportedFull = true;
      WriteStatusText("WriteComm: TX Full");
    }
    Pump();
    if (done < n) {
      // No room: wait for the queue to drain, but not past the reply time-out.
      if (++idlePolls > form_.FReplyTimeout) return false;
      WaitMs(2);
    }
  }
  return true;
}

// Bytes other than the expected one are skipped. The opposite answer (NAK for ACK or ACK for NAK)
// ends the wait at once, so SendFrame can resend without waiting for the deadline. Every failure
// flushes the input.
bool SerialSession::WaitForReply(uint8_t expected) {
  using Clock = std::chrono::steady_clock;
  // The polls' time, spent blocked on the port rather than in polls: the
  // reply ends the wait the moment it arrives, and an idle line costs a
  // wake-up per pump of the window only.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kReplyPollMs * form_.FReplyTimeout);
  // What was just sent cannot have been answered yet: the wait comes first.
  bool wait = true;
  for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
    if (wait) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
      // The clamp keeps each block on the port short enough that the window is pumped at least
      // every kReplyPumpMs.
      port_.WaitReadable(static_cast<int>(std::clamp<long long>(left + 1, 1, kReplyPumpMs)));
    }
    uint8_t b = 0, status = 0;
    bool got = false;
    const ReadResult r = ReadPortByte(b, got, status);
    if (form_.FCancelRequested) return false;
    if (Accepted(r, got, status)) {
      if (b == expected) return true;
      if ((expected == ACK && b == NAK) || (expected == NAK && b == ACK)) break;
    }
    wait = r == ReadResult::Empty;  // else the next byte may be there already
  }
  port_.FlushInput();
  return false;
}

// The bar takes whole percent: 537 per mille shows as 53.
void SerialSession::ReportTransferProgress(int64_t sizeK, int perMille, int resends) {
  form_.edProgress.caption = std::to_string(sizeK) + "K";
  form_.SetProgress(perMille / 10);
  form_.edRetryProgress.caption = std::to_string(resends);
  // Done is written only once the loader has acknowledged the end. What the
  // mailbox holds already is not written again: nothing else in the program
  // writes it while the transfer runs, and the write costs a read of the file.
  if (!runningWritten_) form_.IniCtrlStatus.WriteInteger("Status", "Complete", kCompleteRunning);
  runningWritten_ = true;
  Pump();
}

// Sends the frame up to FRetries times until it is ACKed. A resend counts only from the second
// send on, and only when sizeK is nonzero: header frames pass 0, as do images under 1 KiB. A
// failed write without a cancel still waits for a reply.
bool SerialSession::SendFrame(uint8_t n, const uint8_t* data, int& resends, int perMille,
                              int64_t sizeK, std::size_t length) {
  const std::vector<uint8_t> frame = BuildFrame(crc_, n, data, length);
  for (int send = 1; send <= form_.FRetries; ++send) {
    if (Cancelled()) return false;
    if (!SendBytes(frame.data(), frame.size()) && Cancelled()) return false;
    if (send > 1 && sizeK != 0) {
      ++resends;
      ReportTransferProgress(sizeK, perMille, resends);
    }
    if (WaitForReply(ACK)) return true;
    if (Cancelled()) return false;
  }
  return false;
}

// The header always goes as block 0 and carries the image file's last-write time. Its resends are
// not added to the run's count.
bool SerialSession::SendHeaderBlock(int64_t remaining) {
  const auto header =
      FormatHeaderBlock(form_.FImageName, remaining, ToDosTime(LastWriteSeconds(form_.FImageName)));
  if (!header) {
    form_.LogLine("*** ERROR: The file path is too long for the header block: " + form_.FImageName);
    return false;
  }
  std::size_t length = static_cast<std::size_t>(form_.FBlockSize);
  // A short header that cannot hold the whole text goes as a long one.
  if (length == kShortBlock && HeaderTextLength(*header) >= kShortBlock) length = kHeaderSize;
  int ownResends = 0;
  return SendFrame(0, header->data(), ownResends, 0, 0, length);
}

bool SerialSession::TransmitImage(int64_t length) {
  form_.LogLine("");
  form_.LogLine("Transmission started...");
  form_.LogLine("");
  form_.IniCtrlStatus.WriteInteger("Status", "Complete", kCompleteRunning);
  runningWritten_ = true;
  // Only runs that start with 1024-byte blocks open with a header.
  if (form_.FBlockSize == kLongBlock && !SendHeaderBlock(length)) return false;

  std::vector<uint8_t> block(kLongBlock);
  int64_t remaining = length;
  uint8_t n = 1;
  bool skipped = false;
  int resends = 0;
  int perMille = 0;
  const int64_t sizeK = length / 1024;
  while (remaining > 0) {
    if (Cancelled()) return false;
    // Once under 1024 bytes remain, the rest goes in 128-byte blocks. The form's FBlockSize is
    // changed for good. Example: 2500 bytes go as 1024, 1024, then four 128-byte blocks, the last
    // one padded.
    if (remaining < kLongBlock) form_.FBlockSize = kShortBlock;
    const auto size = static_cast<std::size_t>(form_.FBlockSize);
    // Only the image's own end pads a block.
    const std::string& image = form_.FImageFile;
    const auto offset = static_cast<std::size_t>(length - remaining);
    // Past the buffer's end, nothing is copied and the fill below pads the block with 0xFF.
    const std::size_t got = offset < image.size() ? std::min(size, image.size() - offset) : 0;
    if (got > 0) std::copy_n(image.data() + offset, got, block.begin());
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(got),
              block.begin() + static_cast<std::ptrdiff_t>(size), 0xFF);
    const bool blank = std::all_of(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(size),
                                   [](uint8_t b) { return b == 0xFF; });
    // A long block of all 0xFF is not sent and its number is not used. The next block that is sent
    // is preceded by a fresh header carrying the remaining count. Blank short blocks are still
    // sent.
    if (size == kLongBlock && blank) {
      skipped = true;
    } else {
      if (skipped && !SendHeaderBlock(remaining)) return false;
      if (!SendFrame(n, block.data(), resends, perMille, sizeK, size)) return false;
      skipped = false;
      n = NextBlockNumber(n);
    }
    remaining -= static_cast<int64_t>(size);
    // Remaining can go negative on the last short block. For 2500 bytes it ends at -60, giving
    // 1024, which min caps at 1000.
    const double done = 1000.0 - static_cast<double>(remaining) * 1000.0 / static_cast<double>(length);
    perMille = std::min(1000, static_cast<int>(done));
    ReportTransferProgress(sizeK, perMille, resends);
  }
  form_.LogLine(" ");
  bool acknowledged = false;
  // EOT is sent up to FRetries times until it is ACKed.
  for (int send = 0; send < form_.FRetries && !acknowledged; ++send) {
    if (Cancelled()) return false;
    SendByte(EOT);
    acknowledged = WaitForReply(ACK);
  }
  if (Cancelled()) return false;
  port_.FlushInput();
  port_.FlushOutput();
  return acknowledged;
}

// Logs the device's output line by line until an ESC, then polls up to FReplyTimeout times for Z
// or C. If neither comes, it goes back to reading. It returns only on cancel, Z or C. On Z it
// sends 0, the wake block and 0, then waits afterWakeAnswer.
uint8_t SerialSession::WakeDevice() {
  std::string text;
  for (;;) {
    uint8_t b = 0, status = 0;
    bool got = false;
    const ReadResult r = ReadPortByte(b, got, status);
    if (form_.FCancelRequested) return 0;
    if (!Accepted(r, got, status)) {
      if (r == ReadResult::Empty) port_.WaitReadable(kIdleWaitMs);
      continue;
    }
    if (b == ESC) {
      for (unsigned poll = 0; poll < form_.FReplyTimeout; ++poll) {
        uint8_t a = 0;
        const ReadResult ra = ReadPortByte(a, got, status);
        if (form_.FCancelRequested) return 0;
        if (Accepted(ra, got, status) && a == kAnswerZ) {
          const uint8_t zero = 0;
          SendByte(zero);
          SendBytes(kWakeBlock, sizeof kWakeBlock);
          SendByte(zero);
          WaitMs(waits_.afterWakeAnswer);
          return form_.FCancelRequested ? 0 : kAnswerZ;
        }
        if (Accepted(ra, got, status) && a == kAnswerC) return kAnswerC;
        WaitMs(1);
      }
      continue;
    }
    if (b == '\n') {
      form_.LogLine(text);
      text.clear();
    } else if (b != 0) {  // a NUL would cut the line short in the log
      text.push_back(static_cast<char>(b));
      // Lines with no newline are logged in pieces of kEchoLineLimit characters.
      if (text.size() >= kEchoLineLimit) {
        form_.LogLine(text);
        text.clear();
      }
    }
    Pump();
    WaitMs(5);
  }
}

void SerialSession::WaitForReceiverC() {
  // Starts with one space, and resets to it after each wrap.
  std::string line(1, ' ');
  for (;;) {
    uint8_t b = 0, status = 0;
    bool got = false;
    const ReadResult r = ReadPortByte(b, got, status);
    if (form_.FCancelRequested) return;
    if (!Accepted(r, got, status)) {
      if (r == ReadResult::Empty) port_.WaitReadable(kIdleWaitMs);
      continue;
    }
    if (b == kAnswerC) {
      form_.LogLine(line);
      return;
    }
    char item[24];
    const int value = static_cast<int8_t>(b);
    // Example: 0x41 adds " 41(A)" and 0x0D adds " D()".
    if (b >= 0x20 && b != 0x7F)
      std::snprintf(item, sizeof item, " %X(%c)", static_cast<unsigned>(value), static_cast<char>(b));
    else
      std::snprintf(item, sizeof item, " %X()", static_cast<unsigned>(value));
    const std::size_t itemLength = std::char_traits<char>::length(item);
    // A line that would pass kReceiverLineLimit is logged first, and the item starts a new line.
    if (line.size() + itemLength > kReceiverLineLimit) {
      form_.LogLine(line);
      line.resize(1);
    }
    line.append(item, itemLength);
  }
}

}  // namespace tq::serial
