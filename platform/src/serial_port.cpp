// The COM port over Boost.Asio's serial_port. Asio has no call for bytes
// waiting, output room, queue flushes or line-error counters, so those go to
// the native handle. A pseudo-terminal keeps the baud rate but not parity or
// data bits: options the device will not take are not an error. The device
// is opened here rather than by Asio, whose open sets the line up at once:
// a port that another program holds must not be touched at all.
#include "tq/serial_port.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "tq/installation.h"

namespace tq {

std::string ComDevicePath(const InstallationSettings& installation, int com) {
  const std::string fallback = "/dev/ttyS" + std::to_string(com - 1);
  return installation.Get("Ports", "COM" + std::to_string(com), fallback);
}

namespace {

namespace asio = boost::asio;

struct ErrorCounters {
  std::array<int, 5> values{};  // buf_overrun, overrun, parity, frame, brk
};

constexpr std::array<LineErrorClass, 5> kCounterClass = {
    LineErrorClass::ReceiveOverflow, LineErrorClass::CharacterLost, LineErrorClass::Parity,
    LineErrorClass::Framing, LineErrorClass::Break};

bool ReadCounters(int fd, ErrorCounters& out) {
  serial_icounter_struct ic{};
  if (::ioctl(fd, TIOCGICOUNT, &ic) != 0) return false;
  out.values = {ic.buf_overrun, ic.overrun, ic.parity, ic.frame, ic.brk};
  return true;
}

class AsioSerialPort final : public ISerialLine {
 public:
  explicit AsioSerialPort(const InstallationSettings& installation)
      : installation_(installation), port_(io_) {}
  ~AsioSerialPort() override { Close(); }

  PortOpenResult Open(int com, int baud, PortParity parity, int dataBits) override {
    const std::string device = ComDevicePath(installation_, com);
    if (port_.is_open() && device != device_) Close();
    if (!port_.is_open()) {
      PortOpenResult held = OpenExclusive(device);
      if (!held.Opened()) return held;
      device_ = device;
      hasCounters_ = ReadCounters(port_.native_handle(), counters_);
      txFull_ = false;
      int lines = TIOCM_DTR | TIOCM_RTS;
      (void)::ioctl(port_.native_handle(), TIOCMBIS, &lines);
    }
    boost::system::error_code ec;
    port_.set_option(asio::serial_port_base::baud_rate(static_cast<unsigned>(baud)), ec);
    if (ec) return Failed("baud rate " + std::to_string(baud) + ": " + ec.message());
    // What a pseudo-terminal refuses here is not a failure of the open.
    port_.set_option(asio::serial_port_base::character_size(static_cast<unsigned>(dataBits)), ec);
    using P = asio::serial_port_base::parity;
    port_.set_option(P(parity == PortParity::None  ? P::none
                       : parity == PortParity::Odd ? P::odd
                                                   : P::even),
                     ec);
    port_.set_option(asio::serial_port_base::stop_bits(asio::serial_port_base::stop_bits::one), ec);
    port_.set_option(asio::serial_port_base::flow_control(asio::serial_port_base::flow_control::none),
                     ec);
    return {};
  }

  void Close() override {
    if (!port_.is_open()) return;
    // The exclusive mode belongs to the terminal, not to this descriptor.
    (void)::ioctl(port_.native_handle(), TIOCNXCL);
    boost::system::error_code ec;
    port_.close(ec);
    device_.clear();
  }

  bool IsOpen() const override { return port_.is_open(); }

  LineErrorClass TakeLineError() override {
    if (!port_.is_open()) return LineErrorClass::None;
    if (txFull_) {
      txFull_ = false;
      return LineErrorClass::TransmitFull;
    }
    ErrorCounters now;
    if (!hasCounters_ || !ReadCounters(port_.native_handle(), now)) return LineErrorClass::None;
    for (std::size_t i = 0; i < now.values.size(); ++i) {
      if (now.values[i] != counters_.values[i]) {
        counters_.values[i] = now.values[i];
        return kCounterClass[i];
      }
    }
    return LineErrorClass::None;
  }

  std::size_t BytesWaiting() override {
    if (!port_.is_open()) return 0;
    int n = 0;
    if (::ioctl(port_.native_handle(), FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<std::size_t>(n);
  }

  bool TakeByte(uint8_t& byte) override {
    if (!port_.is_open()) return false;
    return ::read(port_.native_handle(), &byte, 1) == 1;
  }

  std::size_t OutputRoom() override {
    if (!port_.is_open()) return 0;
    int queued = 0;
    if (::ioctl(port_.native_handle(), TIOCOUTQ, &queued) != 0 || queued < 0) queued = 0;
    const auto used = static_cast<std::size_t>(queued);
    return used >= kPortQueueSize ? 0 : kPortQueueSize - used;
  }

  long Put(const uint8_t* data, std::size_t n) override {
    if (!port_.is_open()) return -1;
    const ssize_t w = ::write(port_.native_handle(), data, n);
    if (w < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        txFull_ = true;
        return 0;
      }
      return -1;
    }
    if (static_cast<std::size_t>(w) < n) txFull_ = true;
    return static_cast<long>(w);
  }

  // The whole time unless a byte comes or a signal asks to look at Cancel:
  // a line whose other end is gone answers every poll at once (readable,
  // hung up, nothing to read), and the caller's loop of polls would spin.
  void WaitReadable(int ms) override {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (port_.is_open()) {
      pollfd p{port_.native_handle(), POLLIN, 0};
      const int n = ::poll(&p, 1, ms);
      if (n < 0 && errno == EINTR) return;
      if (n > 0 && p.revents == POLLIN) return;
    }
    std::this_thread::sleep_until(until);
  }

  void FlushInput() override {
    if (port_.is_open()) ::tcflush(port_.native_handle(), TCIFLUSH);
  }
  void FlushOutput() override {
    if (port_.is_open()) ::tcflush(port_.native_handle(), TCOFLUSH);
  }

 private:
  static PortOpenResult Failed(std::string reason) {
    return {PortOpenResult::Status::Failed, std::move(reason)};
  }

  // The device, locked for this line alone, in raw mode, given to Asio.
  // Nothing is set on a device that another holds.
  PortOpenResult OpenExclusive(const std::string& device) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      // A terminal in exclusive mode refuses every further open.
      if (errno == EBUSY) return {PortOpenResult::Status::InUse, {}};
      return Failed(std::string(std::strerror(errno)) + " (" + device + ")");
    }
    const auto refuse = [fd](PortOpenResult r) {
      ::close(fd);
      return r;
    };
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return refuse({PortOpenResult::Status::InUse, {}});
      return refuse(Failed(std::string(std::strerror(errno)) + " (" + device + ")"));
    }
    termios ios{};
    if (::tcgetattr(fd, &ios) != 0)
      return refuse(Failed(std::string(std::strerror(errno)) + " (" + device + ")"));
    // Not for a privileged caller, whom the kernel lets through: the lock
    // above holds for such a run too.
    (void)::ioctl(fd, TIOCEXCL);
    ::cfmakeraw(&ios);
    ios.c_iflag |= IGNPAR;
    ios.c_cflag |= CREAD | CLOCAL;
    if (::tcsetattr(fd, TCSANOW, &ios) != 0) {
      const int e = errno;
      (void)::ioctl(fd, TIOCNXCL);
      return refuse(Failed(std::string(std::strerror(e)) + " (" + device + ")"));
    }
    boost::system::error_code ec;
    port_.assign(fd, ec);
    if (ec) {
      (void)::ioctl(fd, TIOCNXCL);
      return refuse(Failed(ec.message() + " (" + device + ")"));
    }
    return {};
  }

  const InstallationSettings& installation_;
  asio::io_context io_;
  asio::serial_port port_;
  std::string device_;
  ErrorCounters counters_;
  bool hasCounters_ = false;
  bool txFull_ = false;
};

}  // namespace

std::unique_ptr<ISerialLine> MakeSerialPort(const InstallationSettings& installation) {
  return std::make_unique<AsioSerialPort>(installation);
}

}  // namespace tq
