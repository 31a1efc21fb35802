/*
 * Serves loopback TCP on a port the kernel picks. The constructor binds, listens and starts Serve
 * on one thread, which accepts one connection at a time and runs Session on it. Session splits
 * input into carriage-return-ended commands, answers through Reply, and skips as file data the
 * byte count that an @FBI command announces. The mode decides which reply is altered or withheld.
 * received_ and endlessReplyLasted_ are shared with callers under mutex_; stop_ and sessionsEnded_
 * are atomics. The serving loops check stop_ between polls of kPollMs.
 */
#include "y7_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace tq::sim {

namespace {

// The poll timeout and sleep step of every wait, so a stop or a deadline is noticed within about
// this long.
constexpr int kPollMs = 20;
// The pause between the two halves of a split reply. With TCP_NODELAY set, the halves go out as
// separate sends.
constexpr auto kSplitPause = std::chrono::milliseconds(30);
// Small, so a sender of a large file is still sending when the reset comes
// or the reading stops.
constexpr int kSmallReceiveBuffer = 16 * 1024;
// StopReading halts once this many file bytes (fileSize - fileLeft) have been consumed.
constexpr uint64_t kReadBeforeStop = 64 * 1024;
constexpr auto kTrickleStep = std::chrono::milliseconds(10);

// Loops because send may take only part of the text. It gives up silently on an error or zero.
// MSG_NOSIGNAL turns a closed peer into an error return rather than SIGPIPE.
void SendAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

// Names must match exactly and in case. On an unknown name, `mode` is left unchanged and false is
// returned.
bool ParseY7PeerMode(const std::string& name, Y7PeerMode& mode) {
  static const std::pair<const char*, Y7PeerMode> kModes[] = {
      {"correct", Y7PeerMode::Correct},          {"wrong-prefix", Y7PeerMode::WrongPrefix},
      {"split-reply", Y7PeerMode::SplitReply},   {"drop-mid-file", Y7PeerMode::DropMidFile},
      {"silence", Y7PeerMode::Silence},          {"stop-reading", Y7PeerMode::StopReading},
      {"trickle", Y7PeerMode::Trickle},          {"flood", Y7PeerMode::Flood}};
  for (const auto& [n, m] : kModes)
    if (name == n) {
      mode = m;
      return true;
    }
  return false;
}

Y7Peer::Y7Peer(Y7PeerMode mode, int wrongStep) : mode_(mode), wrongStep_(wrongStep) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("y7 peer: no socket");
  const int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The buffer is set on the listening socket so that accepted connections start with it.
  if (mode_ == Y7PeerMode::DropMidFile || mode_ == Y7PeerMode::StopReading)
    ::setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &kSmallReceiveBuffer, sizeof kSmallReceiveBuffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname then reads the chosen port back.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 4) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listenFd_);
    // The socket is closed before throwing, since a constructor that throws never runs the
    // destructor.
    throw std::runtime_error("y7 peer: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  // The thread starts last, once port_ and the socket are ready for Serve.
  thread_ = std::thread([this] { Serve(); });
}

Y7Peer::~Y7Peer() {
  // The listening socket is closed only after join, when Serve can no longer be polling it.
  stop_ = true;
  thread_.join();
  ::close(listenFd_);
}

std::string Y7Peer::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

bool Y7Peer::WaitForSessionEnd(std::chrono::milliseconds timeout) const {
  const auto until = std::chrono::steady_clock::now() + timeout;
  // This counts any session that has ended, so it returns true at once if one ended before the
  // call.
  while (sessionsEnded_ == 0) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  return true;
}

void Y7Peer::Serve() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Session runs on this thread, so a second connection waits in the backlog of 4 until the
    // first ends.
    Session(fd);
    // This is counted for every way a session ends, including a reset and an endless reply.
    ++sessionsEnded_;
  }
}

std::chrono::milliseconds Y7Peer::EndlessReplyLasted() const {
  std::lock_guard lock(mutex_);
  return endlessReplyLasted_;
}

void Y7Peer::EndlessReply(int fd) {
  const auto started = std::chrono::steady_clock::now();
  // Trickle sends 1 byte at a time; Flood sends 16 KiB at a time.
  const std::string chunk(mode_ == Y7PeerMode::Trickle ? 1 : 16 * 1024, 'x');
  char sink[4096];
  while (!stop_) {
    // Whatever the other side sends is taken; its close ends the reply.
    pollfd p{fd, POLLIN | POLLOUT, 0};
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      // Input is drained and discarded. A result of 0 (an orderly close) or a hard error ends the
      // reply.
      const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
    }
    if (!(p.revents & POLLOUT)) continue;
    // MSG_DONTWAIT makes a full send buffer return EAGAIN rather than block, so the loop keeps
    // watching stop_ and the close.
    if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN &&
        errno != EWOULDBLOCK && errno != EINTR)
      break;
    if (mode_ == Y7PeerMode::Trickle) std::this_thread::sleep_for(kTrickleStep);
  }
  std::lock_guard lock(mutex_);
  endlessReplyLasted_ =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
}

void Y7Peer::Reply(int fd, const std::string& text) {
  if (mode_ == Y7PeerMode::Silence) return;
  if (mode_ != Y7PeerMode::SplitReply) return SendAll(fd, text);
  // The text is cut at its midpoint: "#FBPREADY\r" (10 bytes) goes out as 5 bytes, then 5 bytes.
  SendAll(fd, text.substr(0, text.size() / 2));
  std::this_thread::sleep_for(kSplitPause);
  SendAll(fd, text.substr(text.size() / 2));
}

void Y7Peer::Session(int fd) {
  // Only in WrongPrefix mode, and only for step wrongStep_, is the wrong reply sent. The steps
  // are: 1 connect, 2 file announce, 3 file received, 4 @FBP.
  auto answer = [&](int step, const std::string& right, const std::string& wrong) {
    Reply(fd, mode_ == Y7PeerMode::WrongPrefix && wrongStep_ == step ? wrong : right);
  };
  std::string line;
  // fileLeft counts announced file bytes still to come; fileSize is the announced total.
  uint64_t fileLeft = 0, fileSize = 0;
  char buffer[16 * 1024];
  while (!stop_) {
    // The window is checked only between reads, so up to one buffer beyond the limit may be taken.
    // For a file of 100000 bytes with 30000 left, 70000 ≥ 65536 and reading stops.
    if (mode_ == Y7PeerMode::StopReading && fileSize - fileLeft >= kReadBeforeStop) {
      // The connection stands, the window stays shut: only the sender's own
      // deadline ends this.
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
      continue;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    {
      std::lock_guard lock(mutex_);
      // Every byte is logged as it came, file data included, before it is parsed.
      received_.append(buffer, static_cast<size_t>(n));
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (fileLeft > 0) {
        // File bytes are consumed as a block. For n=100, i=10 and fileLeft=50, take is 50, i
        // becomes 59 and the loop's ++i resumes at 60.
        const uint64_t take = std::min<uint64_t>(fileLeft, static_cast<uint64_t>(n - i));
        fileLeft -= take;
        i += static_cast<ssize_t>(take) - 1;
        // The reset comes on the first block of file bytes received, whatever its size.
        if (mode_ == Y7PeerMode::DropMidFile) {
          // Reset, not a clean close: the sender sees the connection fail.
          const linger hard{1, 0};
          ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
          ::close(fd);
          return;
        }
        if (fileLeft == 0) answer(3, "#FBPREADY\r", "#FBPBUSY\r");
        continue;
      }
      // A '\n' is not a terminator, so it stays in the line and the command then no longer
      // matches.
      if (buffer[i] != '\r') {
        line += buffer[i];
        continue;
      }
      // In the endless modes, the first connect command gets a reply that never ends. The function
      // then returns before the close at its end.
      if (line == "@remoteConn,1" &&
          (mode_ == Y7PeerMode::Trickle || mode_ == Y7PeerMode::Flood)) {
        EndlessReply(fd);
        ::close(fd);
        return;
      }
      if (line == "@remoteConn,1") {
        answer(1, "#remoteConn,ZIZA Connected \r", "#remoteConn,ZIZA\r");
      } else if (line.rfind("@FBI,", 0) == 0 &&
                 line.find_first_not_of("0123456789", 5) == std::string::npos && line.size() > 5 &&
                 line.size() <= 15) {
        fileSize = fileLeft = std::stoull(line.substr(5));
        answer(2, "#FBI,OK," + std::to_string(fileSize) + "\r", "#FBI,NO," + std::to_string(fileSize) + "\r");
        // An empty file has no bytes to wait for, so step 3 is answered straight away.
        if (fileSize == 0) answer(3, "#FBPREADY\r", "#FBPBUSY\r");
      } else if (line == "@FBP,") {
        answer(4, "#FBI,OK,\r", "#FBP,ERR\r");
      } else {
        // An unknown command gets #ERR, and this reply is never swapped by WrongPrefix.
        Reply(fd, "#ERR\r");
      }
      line.clear();
    }
  }
  ::close(fd);
}

}  // namespace tq::sim
