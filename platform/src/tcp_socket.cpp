// TCP client over Boost.Asio. Each blocking call runs the I/O context in
// short slices and calls the wait hook between them.
#include "tq/tcp_socket.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cerrno>
#include <optional>
#include <utility>

namespace tq {
namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {
constexpr auto kSlice = std::chrono::milliseconds(20);
// Blocks go out in chunks of this size so progress and cancel are seen.
constexpr std::size_t kSendChunk = 16 * 1024;
// A reply that is complete before its line end waits this long for the end,
// so the tail of the line is not taken for the start of the next reply.
constexpr auto kLineEndGrace = std::chrono::milliseconds(100);
// No reply of an instrument's line protocol comes near this; a peer that
// sends more without a line end is not answering.
constexpr std::size_t kReplyLimit = 64 * 1024;

// A non-blocking probe that found nothing to read.
bool TransientErrno(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINTR; }
}  // namespace

struct TcpSocket::Impl {
  asio::io_context io;
  tcp::socket socket{io};
  WaitHook hook;
  std::string pending;  // received, not yet taken by a reply
  std::string lastError;
  bool connected = false;

  void Fail(const std::string& text) {
    lastError = text;
    connected = false;
  }

  // Runs the context until `done` is set, the deadline passes or the hook
  // abandons the wait. Whatever is still under way is cancelled and finished.
  enum class Wait { Done, TimedOut, Abandoned };
  Wait RunUntil(const bool& done, std::optional<Clock::time_point> deadline) {
    Wait result = Wait::Done;
    while (!done) {
      io.restart();
      io.run_for(kSlice);
      if (done) break;
      if (deadline && Clock::now() >= *deadline) {
        result = Wait::TimedOut;
        break;
      }
      if (hook && hook()) {
        result = Wait::Abandoned;
        break;
      }
    }
    if (!done) {
      boost::system::error_code ignored;
      socket.cancel(ignored);
      while (!done) {
        io.restart();
        io.run_for(kSlice);
      }
    }
    return result;
  }
};

TcpSocket::TcpSocket() : impl_(std::make_unique<Impl>()) {}
TcpSocket::~TcpSocket() { Close(); }

void TcpSocket::SetWaitHook(WaitHook hook) { impl_->hook = std::move(hook); }

bool TcpSocket::Connect(const std::string& host, uint16_t port,
                        std::chrono::milliseconds timeout) {
  Close();
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(host, ec);
  if (ec) {
    impl_->Fail("Invalid address: " + host);
    return false;
  }
  bool done = false;
  boost::system::error_code result;
  impl_->socket.async_connect(tcp::endpoint(address, port),
                              [&](const boost::system::error_code& e) {
                                result = e;
                                done = true;
                              });
  const auto wait = impl_->RunUntil(done, Clock::now() + timeout);
  if (wait == Impl::Wait::TimedOut) {
    impl_->Fail("Connect timed out after " + std::to_string(timeout.count()) + " ms");
  } else if (wait == Impl::Wait::Abandoned) {
    impl_->Fail("Connect abandoned");
  } else if (result) {
    impl_->Fail(result.message());
  } else {
    impl_->connected = true;
    impl_->lastError.clear();
    return true;
  }
  Close();
  return false;
}

bool TcpSocket::SetNoDelay(bool on) {
  boost::system::error_code ec;
  impl_->socket.set_option(tcp::no_delay(on), ec);
  if (ec) impl_->lastError = ec.message();
  return !ec;
}

bool TcpSocket::Send(std::string_view bytes, std::chrono::milliseconds stallTimeout,
                     const SendProgress& progress) {
  if (!impl_->connected) {
    impl_->lastError = "Not connected";
    return false;
  }
  std::size_t sent = 0;
  auto lastProgress = Clock::now();
  while (sent < bytes.size()) {
    const std::size_t chunk = std::min(kSendChunk, bytes.size() - sent);
    bool done = false;
    boost::system::error_code result;
    std::size_t wrote = 0;
    impl_->socket.async_write_some(asio::buffer(bytes.data() + sent, chunk),
                                   [&](const boost::system::error_code& e, std::size_t n) {
                                     result = e;
                                     wrote = n;
                                     done = true;
                                   });
    const auto wait = impl_->RunUntil(done, lastProgress + stallTimeout);
    if (wait == Impl::Wait::Abandoned) {
      impl_->lastError = "Send abandoned";
      return false;
    }
    if (wait == Impl::Wait::TimedOut) {
      impl_->Fail("Send made no progress for " + std::to_string(stallTimeout.count()) + " ms");
      return false;
    }
    if (result) {
      impl_->Fail(result.message());
      return false;
    }
    if (wrote == 0) continue;
    sent += wrote;
    lastProgress = Clock::now();
    if (progress && progress(static_cast<int>(sent * 100 / bytes.size()))) {
      impl_->lastError = "Send abandoned";
      return false;
    }
  }
  return true;
}

TcpSocket::Reply TcpSocket::ReadReply(std::chrono::milliseconds timeout,
                                      const ReplyComplete& complete) {
  Reply reply;
  auto deadline = Clock::now() + timeout;
  auto lastHook = Clock::now();
  bool whole = false;  // `complete` accepted the text; only the line end may follow
  std::size_t scanned = 0;  // of the pending text, the part known to hold no line end
  std::array<char, 4096> buffer;
  std::string& pending = impl_->pending;
  auto take = [&](std::size_t count, ReadEnd end) {
    reply.text = pending.substr(0, count);
    pending.erase(0, std::min(pending.size(), count + (end == ReadEnd::LineEnd)));
    reply.end = end;
    return reply;
  };
  for (;;) {
    // Empty lines before a reply are the tail of an earlier one.
    if (scanned == 0) {
      const auto start = pending.find_first_not_of("\r\n");
      pending.erase(0, start == std::string::npos ? pending.size() : start);
    }
    const auto end = pending.find_first_of("\r\n", scanned);
    if (end != std::string::npos && end <= kReplyLimit) return take(end, ReadEnd::LineEnd);
    if (pending.size() > kReplyLimit) {
      impl_->lastError = "Reply longer than " + std::to_string(kReplyLimit) + " characters";
      take(kReplyLimit, ReadEnd::TooLong);
      pending.clear();
      return reply;
    }
    scanned = pending.size();
    if (!whole && !pending.empty() && complete && complete(pending)) {
      whole = true;
      deadline = std::min(deadline, Clock::now() + kLineEndGrace);
    }
    if (!impl_->connected)
      return take(pending.size(), whole ? ReadEnd::Complete : ReadEnd::Closed);
    // Checked at every turn: a peer that keeps sending must not hold the
    // read past its deadline, nor keep the window from its messages.
    const auto now = Clock::now();
    if (now >= deadline) {
      if (whole) return take(pending.size(), ReadEnd::Complete);
      impl_->lastError = "Read timed out";
      return take(pending.size(), ReadEnd::TimedOut);
    }
    if (now - lastHook >= kSlice) {
      lastHook = now;
      if (impl_->hook && impl_->hook()) {
        impl_->lastError = "Read abandoned";
        return take(pending.size(), ReadEnd::Abandoned);
      }
    }
    bool done = false;
    boost::system::error_code result;
    std::size_t got = 0;
    impl_->socket.async_read_some(asio::buffer(buffer),
                                  [&](const boost::system::error_code& e, std::size_t n) {
                                    result = e;
                                    got = n;
                                    done = true;
                                  });
    const auto wait = impl_->RunUntil(done, deadline);
    pending.append(buffer.data(), got);
    if (wait == Impl::Wait::Abandoned) {
      impl_->lastError = "Read abandoned";
      return take(pending.size(), ReadEnd::Abandoned);
    }
    // A deadline that passed is taken at the top, once what came is scanned.
    if (wait == Impl::Wait::TimedOut) continue;
    if (result == asio::error::eof) {
      impl_->Fail("Connection closed by the peer");
    } else if (result) {
      impl_->Fail(result.message());
    }
  }
}

void TcpSocket::DiscardInput() {
  impl_->pending.clear();
  if (!impl_->connected) return;
  std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t n = ::recv(impl_->socket.native_handle(), buffer.data(), buffer.size(),
                             MSG_DONTWAIT);
    if (n > 0) continue;
    if (n == 0) impl_->Fail("Connection closed by the peer");
    if (n < 0 && !TransientErrno(errno)) impl_->Fail(std::generic_category().message(errno));
    return;
  }
}

bool TcpSocket::IsConnected() {
  if (!impl_->connected) return false;
  char probe;
  const ssize_t n =
      ::recv(impl_->socket.native_handle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n == 0) {
    impl_->Fail("Connection closed by the peer");
  } else if (n < 0 && !TransientErrno(errno)) {
    impl_->Fail(std::generic_category().message(errno));
  }
  return impl_->connected;
}

void TcpSocket::Close() {
  boost::system::error_code ignored;
  if (impl_->socket.is_open()) {
    impl_->socket.shutdown(tcp::socket::shutdown_both, ignored);
    impl_->socket.close(ignored);
  }
  impl_->connected = false;
  impl_->pending.clear();
}

std::string TcpSocket::LastErrorText() const { return impl_->lastError; }

}  // namespace tq
