#pragma once
// A plain COM port: the few operations the serial road relies on, over a
// device path that Installation.ini maps from the COM number.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tq {

class InstallationSettings;

enum class PortParity { None, Odd, Even };

// Line-error classes as the port reports them after an operation; reading
// the class clears it.
enum class LineErrorClass : int {
  None = 0,
  ReceiveOverflow = 1,
  CharacterLost = 2,
  Parity = 3,
  Framing = 4,
  CtsTimeout = 5,
  DsrTimeout = 6,
  RlsdTimeout = 7,
  TransmitFull = 8,
  Break = 9,
};

// Both queues of the port hold this many bytes.
inline constexpr std::size_t kPortQueueSize = 4096;

struct PortOpenResult {
  enum class Status { Open, InUse, Failed };
  Status status = Status::Open;
  std::string reason;  // Failed: why the device could not be opened
  bool Opened() const { return status == Status::Open; }
};

class ISerialLine {
 public:
  virtual ~ISerialLine() = default;
  // Opens the port for this line alone, or gives an open port the new
  // parameters. A port that another line or program holds is left as it is
  // (InUse): neither its settings nor its bytes are touched.
  virtual PortOpenResult Open(int com, int baud, PortParity parity, int dataBits) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual LineErrorClass TakeLineError() = 0;
  virtual std::size_t BytesWaiting() = 0;
  virtual bool TakeByte(uint8_t& byte) = 0;
  // Free space in the output queue.
  virtual std::size_t OutputRoom() = 0;
  // Queues up to n bytes; returns how many were taken, or -1 when the link
  // is gone (the bytes are lost).
  virtual long Put(const uint8_t* data, std::size_t n) = 0;
  // Waits at most ms milliseconds for a received byte, also when the line
  // has hung up.
  virtual void WaitReadable(int ms) = 0;
  virtual void FlushInput() = 0;
  virtual void FlushOutput() = 0;
};

// COM n is [Ports] "COM<n>" of Installation.ini, else /dev/ttyS<n-1>.
std::string ComDevicePath(const InstallationSettings& installation, int com);

// The real port over Boost.Asio, with the line status read from the device.
// It is held exclusively while open: an advisory lock that other serial
// tools honour, and the terminal's exclusive mode.
std::unique_ptr<ISerialLine> MakeSerialPort(const InstallationSettings& installation);

}  // namespace tq
