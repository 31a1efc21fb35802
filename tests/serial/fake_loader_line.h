#pragma once
// A scripted port for the engine's unit tests: it takes the engine's bytes
// apart into frames and answers each from a script, at once.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "roads/serial/frames.h"
#include "tq/serial_port.h"

namespace tq::test {

struct SentFrame {
  uint8_t head = 0;  // SOH, STX or EOT
  uint8_t n = 0;
  std::vector<uint8_t> data;
  bool crcOk = false;
  std::string HeaderText() const {  // name, then the file information
    std::string s(data.begin(), data.end());
    const auto nul = s.find('\0');
    const auto end = s.find('\0', nul + 1);
    return s.substr(0, nul) + "|" + s.substr(nul + 1, end - nul - 1);
  }
};

class FakeLoaderLine : public ISerialLine {
 public:
  // Answer to the i-th frame received (EOT included); no value: silence.
  std::function<std::optional<uint8_t>(std::size_t, const SentFrame&)> answer =
      [](std::size_t, const SentFrame&) { return std::optional<uint8_t>(serial::ACK); };
  std::vector<SentFrame> frames;
  std::deque<uint8_t> inbox;
  std::deque<LineErrorClass> readErrors;  // one per byte taken
  int noRoomPolls = 0;                    // OutputRoom answers 0 this many times
  std::string openFailure;
  std::vector<int> opens;  // baud of every Open
  bool open = false;
  // An answer reaches the inbox this long after its frame, as over a line;
  // WaitReadable then sleeps until it is due (or its own time is up).
  std::chrono::milliseconds answerDelay{0};
  int waits = 0;  // calls of WaitReadable

  PortOpenResult Open(int, int baud, PortParity, int) override {
    if (!openFailure.empty()) return {PortOpenResult::Status::Failed, openFailure};
    opens.push_back(baud);
    open = true;
    return {};
  }
  void Close() override { open = false; }
  bool IsOpen() const override { return open; }
  LineErrorClass TakeLineError() override {
    LineErrorClass c = pendingError_;
    pendingError_ = LineErrorClass::None;
    return c;
  }
  std::size_t BytesWaiting() override {
    Deliver();
    return inbox.size();
  }
  bool TakeByte(uint8_t& b) override {
    if (inbox.empty()) return false;
    b = inbox.front();
    inbox.pop_front();
    if (!readErrors.empty()) {
      pendingError_ = readErrors.front();
      readErrors.pop_front();
    }
    return true;
  }
  std::size_t OutputRoom() override {
    if (noRoomPolls > 0) {
      --noRoomPolls;
      return 0;
    }
    return kPortQueueSize;
  }
  long Put(const uint8_t* data, std::size_t n) override {
    for (std::size_t i = 0; i < n; ++i) Take(data[i]);
    return static_cast<long>(n);
  }
  void WaitReadable(int ms) override {
    ++waits;
    if (delayed_.empty()) return;
    const auto until = std::min(Clock::now() + std::chrono::milliseconds(ms), delayed_.front().first);
    std::this_thread::sleep_until(until);
    Deliver();
  }
  void FlushInput() override { inbox.clear(); }
  void FlushOutput() override {}

 private:
  void Take(uint8_t b) {
    buffer_.push_back(b);
    const uint8_t head = buffer_.front();
    if (head == serial::EOT) {
      buffer_.clear();
      Received(SentFrame{serial::EOT, 0, {}, true});
      return;
    }
    if (head != serial::SOH && head != serial::STX) {
      buffer_.clear();  // the zero bytes and the wake block
      return;
    }
    const std::size_t size = head == serial::STX ? 1024 : 128;
    if (buffer_.size() < size + 5) return;
    SentFrame f;
    f.head = head;
    f.n = buffer_[1];
    f.data.assign(buffer_.begin() + 3, buffer_.begin() + 3 + static_cast<std::ptrdiff_t>(size));
    const uint16_t crc = static_cast<uint16_t>((buffer_[3 + size] << 8) | buffer_[4 + size]);
    f.crcOk = buffer_[2] == 255 - f.n && serial::Crc16Bitwise(0, f.data.data(), size) == crc;
    buffer_.clear();
    Received(std::move(f));
  }
  using Clock = std::chrono::steady_clock;

  void Received(SentFrame f) {
    frames.push_back(std::move(f));
    auto a = answer(frames.size() - 1, frames.back());
    if (!a) return;
    if (answerDelay.count() == 0) inbox.push_back(*a);
    else delayed_.emplace_back(Clock::now() + answerDelay, *a);
  }
  void Deliver() {
    while (!delayed_.empty() && delayed_.front().first <= Clock::now()) {
      inbox.push_back(delayed_.front().second);
      delayed_.pop_front();
    }
  }

  std::deque<std::pair<Clock::time_point, uint8_t>> delayed_;
  std::vector<uint8_t> buffer_;
  LineErrorClass pendingError_ = LineErrorClass::None;
};

}  // namespace tq::test
