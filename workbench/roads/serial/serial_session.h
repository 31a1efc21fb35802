#pragma once
// One serial run on an open port: the loader's wake-up, the frames and their
// replies, progress and the mailbox texts. Everything runs on the caller's
// thread; the window stays alive through the form's message pump, and once
// Cancel has been seen nothing here touches the port or the image again.
#include <cstdint>
#include <deque>
#include <string>

#include "crc16.h"
#include "run_settings.h"
#include "tq/serial_port.h"

namespace tq {
class TMainForm;
}

namespace tq::serial {

// What the engine sends between the two zero bytes after the loader's 'Z'.
inline constexpr uint8_t kWakeBlock[] = {'L', 'O', 'A', 'D'};
// The loader's echo is written out at this length even without a line end.
inline constexpr std::size_t kEchoLineLimit = 255;
// The line of bytes seen before 'C' holds at most this many characters.
inline constexpr std::size_t kReceiverLineLimit = 199;
// The waits without a time-out (the loader's text, the 'C') block this long
// on the port before they pump the window again; a byte ends it at once.
inline constexpr int kIdleWaitMs = 20;
// The reply time-out is counted in polls of this length.
inline constexpr int kReplyPollMs = 2;
// A reply wait blocks on the port this long at most before it pumps the
// window again; the reply itself ends the block at once.
inline constexpr int kReplyPumpMs = 100;

enum class ReadResult { Ok = 0, LineError = 7, Empty = 10 };

class SerialSession {
 public:
  SerialSession(TMainForm& form, ISerialLine& port, const EngineWaits& waits);

  uint8_t WakeDevice();
  void WaitForReceiverC();
  // Sends the first `length` bytes of the form's image buffer.
  bool TransmitImage(int64_t length);

  // Building blocks, public for the tests.
  bool SendFrame(uint8_t n, const uint8_t* data, int& resends, int perMille, int64_t sizeK,
                 std::size_t length);
  bool SendHeaderBlock(int64_t remaining);
  bool WaitForReply(uint8_t expected);
  ReadResult ReadPortByte(uint8_t& byte, bool& got, uint8_t& statusBits);
  bool SendBytes(const uint8_t* data, std::size_t n);
  bool SendByte(uint8_t b) { return SendBytes(&b, 1); }
  void ReportTransferProgress(int64_t sizeK, int perMille, int resends);
  // Queued behind a text the timer has not taken yet, so none is lost.
  void WriteStatusText(const std::string& text);
  // Moves queued texts into the mailbox as it empties; at the end of a run
  // the rest go straight to the log.
  void FlushStatusTexts(bool endOfRun);
  // Busy wait that does not pump; it gives up early once cancel is seen.
  void WaitMs(int ms);
  bool Cancelled();

 private:
  void Pump();
  bool Accepted(ReadResult r, bool got, uint8_t status) const {
    return r == ReadResult::Ok && got && (status & 0xF3) == 0;
  }

  TMainForm& form_;
  ISerialLine& port_;
  EngineWaits waits_;
  Crc16 crc_;
  std::deque<std::string> pendingTexts_;
  bool runningWritten_ = false;  // the mailbox holds Complete = 0 from this transfer
};

}  // namespace tq::serial
