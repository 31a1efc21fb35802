// The TCP client: how replies are cut from what arrives, stale input, a peer
// that goes away, and the local-address test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "roads/socket/y7_upload_protocol.h"
#include "tq/local_addresses.h"
#include "tq/tcp_socket.h"

using namespace tq;
using namespace std::chrono_literals;

namespace {

// A one-connection loopback server that runs a script on the accepted socket.
class ScriptedServer {
 public:
  // The listener is bound with port 0 from the zeroed address, so the kernel picks a free loopback
  // port, which getsockname then reads back. The script runs on its own thread over the one
  // accepted connection, which is closed as soon as the script returns.
  explicit ScriptedServer(std::function<void(int fd)> script) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 1), 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, script] {
      // Fails once the destructor has shut the listener down, so a server whose client never
      // connected ends without running its script.
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      script(c);
      ::close(c);
    });
  }
  // Shutting the listener down makes an accept still waiting fail, so the join cannot hang; the
  // socket is closed only after the thread is done with it.
  ~ScriptedServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// With MSG_NOSIGNAL a send to a client that has gone fails with an error instead of raising
// SIGPIPE in the test process.
void Say(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }
void Pause(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }
// Blocks for one byte from the client and answers 0 when the connection ends first; scripts use it
// to hold the connection open until the client sends "x".
char Await(int fd) {
  char c = 0;
  ::recv(fd, &c, 1, 0);
  return c;
}

// Passed to ReadReply, this makes a reply without a line end complete as soon as its first three
// characters are "abc".
bool StartsWithAbc(std::string_view t) { return t.substr(0, 3) == "abc"; }

// "first ha" and "lf" arrive 30 ms apart but form one reply; "\r\n", "\r" and "\n" each end a
// line, and the empty line between "\r\n\r\n" yields no reply of its own.
TEST(TcpSocket, CutsRepliesAtTheirLineEnds) {
  ScriptedServer server([](int fd) {
    Say(fd, "first ha");
    Pause(30ms);
    Say(fd, "lf\r\n\r\nsecond\rthird\n");
    Await(fd);
  });
  TcpSocket s;
  ASSERT_TRUE(s.Connect("127.0.0.1", server.Port(), 2s));
  for (const char* expected : {"first half", "second", "third"}) {
    const auto r = s.ReadReply(2s);
    EXPECT_EQ(r.text, expected);
    EXPECT_EQ(r.end, TcpSocket::ReadEnd::LineEnd);
  }
  // Releases the server's Await so its thread ends and the destructor's join returns.
  s.Send("x", 2s);
}

TEST(TcpSocket, AReplyWithoutLineEndEndsWhenCompleteOrAtTheTimeOut) {
  ScriptedServer server([](int fd) {
    Say(fd, "abcdef");
    Await(fd);
    Say(fd, "ab");
    Await(fd);
  });
  TcpSocket s;
  ASSERT_TRUE(s.Connect("127.0.0.1", server.Port(), 2s));
  // The timeout is 30 s, so a Complete answer shows that the predicate, not the deadline, ended
  // this read.
  auto r = s.ReadReply(30s, StartsWithAbc);
  EXPECT_EQ(r.text, "abcdef");
  EXPECT_EQ(r.end, TcpSocket::ReadEnd::Complete);
  s.Send("x", 2s);
  // "ab" never starts with "abc", so the read runs to its 200 ms deadline and returns the partial
  // text as TimedOut.
  r = s.ReadReply(200ms, StartsWithAbc);
  EXPECT_EQ(r.text, "ab");
  EXPECT_EQ(r.end, TcpSocket::ReadEnd::TimedOut);
  s.Send("x", 2s);
}

// A peer that answers with a reply that never ends, one byte at a time or
// as fast as it is taken, until the client goes.
void EndlessReply(int fd, size_t chunk, std::chrono::milliseconds step) {
  // The loop ends only when send fails, which happens once the client has closed its socket.
  const std::string bytes(chunk, 'x');
  while (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) > 0) Pause(step);
}

// Trickle: one byte every 2 ms for 500 ms gives about 250 bytes, under the 500 limit. The second
// case's 600 s timeout is ended by the wait hook. The flood ends by the size limit, at most 64
// KiB. Every case must finish within 1.5 s.
TEST(TcpSocket, AReplyThatNeverEndsEndsAtItsDeadlineOrItsSizeLimit) {
  struct Case {
    const char* name;
    size_t chunk;
    std::chrono::milliseconds step, timeout;
    bool abandonAtThirdWait;
    TcpSocket::ReadEnd end;
    size_t maxText;
  };
  const Case cases[] = {
      {"trickle", 1, 2ms, 500ms, false, TcpSocket::ReadEnd::TimedOut, 500},
      {"trickle, window pumping", 1, 2ms, 600s, true, TcpSocket::ReadEnd::Abandoned, 500},
      {"flood", 16 * 1024, 0ms, 60s, false, TcpSocket::ReadEnd::TooLong, 64 * 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server([&](int fd) { EndlessReply(fd, c.chunk, c.step); });
    TcpSocket s;
    ASSERT_TRUE(s.Connect("127.0.0.1", server.Port(), 2s));
    int waits = 0;
    // The hook answers true on its third call, which abandons the read long before the 600 s
    // timeout.
    if (c.abandonAtThirdWait) s.SetWaitHook([&] { return ++waits == 3; });
    const auto started = std::chrono::steady_clock::now();
    const auto r = s.ReadReply(c.timeout, StartsWithAbc);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
    EXPECT_EQ(r.end, c.end);
    EXPECT_LE(r.text.size(), c.maxText);
    EXPECT_GT(r.text.size(), 0u);
  }
}

// The 50 ms pause lets "stale\r" arrive before DiscardInput. The server sends "fresh\r" only after
// the "x", so the next reply can only be "fresh".
TEST(TcpSocket, StaleInputIsDiscarded) {
  ScriptedServer server([](int fd) {
    Say(fd, "stale\r");
    Await(fd);
    Say(fd, "fresh\r");
    Await(fd);
  });
  TcpSocket s;
  ASSERT_TRUE(s.Connect("127.0.0.1", server.Port(), 2s));
  Pause(50ms);
  s.DiscardInput();
  s.Send("x", 2s);
  EXPECT_EQ(s.ReadReply(2s).text, "fresh");
  s.Send("x", 2s);
}

TEST(TcpSocket, APeerThatWentAwayIsAnErrorValueNotASignal) {
  ScriptedServer server([](int fd) {
    // Reset only once the client is connected: a reset during the handshake
    // would fail the connect instead.
    Await(fd);
    // A linger of on with 0 seconds makes the close after the script returns send a reset instead
    // of an orderly end.
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  });
  TcpSocket s;
  ASSERT_TRUE(s.Connect("127.0.0.1", server.Port(), 2s));
  // The send wakes the server's Await, which then closes the connection with a reset.
  ASSERT_TRUE(s.Send("x", 2s));
  const auto r = s.ReadReply(2s);
  EXPECT_EQ(r.end, TcpSocket::ReadEnd::Closed);
  EXPECT_FALSE(s.IsConnected());
  // After the reset, a 1 MiB send has to fail with false; it must not raise SIGPIPE and end the
  // test program.
  EXPECT_FALSE(s.Send(std::string(1 << 20, 'x'), 2s));
  EXPECT_FALSE(s.LastErrorText().empty());
}

TEST(TcpSocket, ASendThePeerStopsTakingEndsAtItsStallTimeOut) {
  std::atomic<bool> release{false};
  ScriptedServer server([&](int fd) {
    // The server never reads, so only the socket buffers take data; 64 MiB exceeds them, and the
    // send stops making progress.
    const int small = 16 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    while (!release) Pause(10ms);
  });
  TcpSocket s;
  ASSERT_TRUE(s.Connect("127.0.0.1", server.Port(), 2s));
  int lastPercent = -1;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(s.Send(std::string(64 << 20, 'x'), 300ms, [&](int percent) {
    lastPercent = percent;
    return false;
  }));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  // Lets the server thread leave its loop so the destructor's join can return.
  release = true;
  EXPECT_GE(lastPercent, 0);
  EXPECT_LT(lastPercent, 100);
  // The stall timeout appears in the message in milliseconds.
  EXPECT_EQ(s.LastErrorText(), "Send made no progress for 300 ms");
  EXPECT_FALSE(s.IsConnected());
}

TEST(Y7Replies, ReachTheLogWithoutControlCharacters) {
  ScriptedServer server([](int fd) {
    // Reads until the '\r' that ends the command OpenSession sends.
    while (Await(fd) != '\r') {
    }
    Say(fd, "#remoteConn,\x1b[2JZIZA\x07 Connected\r");
    Await(fd);
  });
  TcpSocket s;
  ASSERT_TRUE(s.Connect("127.0.0.1", server.Port(), 2s));
  Y7UploadProtocol protocol(s, 2s);
  const Y7Reply reply = protocol.OpenSession();
  // Only the two control bytes are removed; the printable "[2J" after the first one stays in the
  // text.
  EXPECT_EQ(reply.text, "#remoteConn,[2JZIZA Connected");
  EXPECT_FALSE(reply.accepted);
  s.Send("x", 2s);
}

TEST(Y7Replies, AreCutForTheLogAndRefusedWhenTheyNeverEnd) {
  const std::string session = "#remoteConn,ZIZA Connected ";
  struct Case {
    const char* name;
    std::string reply;  // sent after the command; a flood follows it with no line end
    bool flood;
    std::string shown;
    bool accepted;
  };
  const Case cases[] = {
      {"long", session + std::string(1000, 'y') + "\r", false,
       session + std::string(256 - session.size(), 'y') + "\u2026", true},
      {"exactly shown", session + std::string(256 - session.size(), 'y') + "\r", false,
       session + std::string(256 - session.size(), 'y'), true},
      {"endless", "", true, std::string(256, 'x') + "\u2026", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server([&](int fd) {
      while (Await(fd) != '\r') {
      }
      Say(fd, c.reply);
      if (c.flood) EndlessReply(fd, 16 * 1024, 0ms);
      Await(fd);
    });
    TcpSocket s;
    ASSERT_TRUE(s.Connect("127.0.0.1", server.Port(), 2s));
    Y7UploadProtocol protocol(s, 20s);
    const Y7Reply reply = protocol.OpenSession();
    EXPECT_EQ(reply.text, c.shown);
    EXPECT_EQ(reply.accepted, c.accepted);
    // Closing the client makes the flooding server's send fail, so EndlessReply and Await return
    // and the destructor's join can finish.
    s.Close();
  }
}

TEST(TcpSocket, ARefusedConnectSaysWhy) {
  uint16_t port;
  {
    ScriptedServer server([](int) {});
    port = server.Port();
    TcpSocket s;
    s.Connect("127.0.0.1", port, 2s);  // let the server's one accept happen
  }
  // The first server has taken its one connection and closed its listener, so nothing listens on
  // this port any more and the connect is refused.
  TcpSocket s;
  EXPECT_FALSE(s.Connect("127.0.0.1", port, 2s));
  EXPECT_FALSE(s.LastErrorText().empty());
  EXPECT_FALSE(s.IsConnected());
  // An unparsable address fails with its own message, which names the text it was given.
  EXPECT_FALSE(s.Connect("not-an-address", port, 2s));
  EXPECT_EQ(s.LastErrorText(), "Invalid address: not-an-address");
}

// No reply ever comes, so only the hook ends the wait; exactly 3 calls shows the wait ends on the
// first call that answers true.
TEST(TcpSocket, TheWaitHookCanAbandonAWait) {
  ScriptedServer server([](int fd) { Await(fd); });
  TcpSocket s;
  ASSERT_TRUE(s.Connect("127.0.0.1", server.Port(), 2s));
  int calls = 0;
  s.SetWaitHook([&] { return ++calls == 3; });
  EXPECT_EQ(s.ReadReply(600s).end, TcpSocket::ReadEnd::Abandoned);
  EXPECT_EQ(calls, 3);
  s.Send("x", 2s);
}

TEST(LocalAddresses, PrefixIsComparedAsText) {
  struct Case {
    std::vector<std::string> addresses;
    const char* prefix;
    bool in;
  };
  const Case cases[] = {
      // Addresses of documentation networks: these lists are only compared.
      {{"198.51.100.20"}, "198.51.100", true},
      {{"198.51.100.5"}, "198.51.10", true},  // the instrument's own test admits it
      {{"203.0.113.5"}, "198.51.100", false},
      {{"203.0.113.5", "127.0.0.1"}, "127.0.0", true},
      {{}, "198.51.100", false},
      {{"198.51.100.20"}, "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(AnyAddressHasPrefix(c.addresses, c.prefix), c.in) << c.prefix;
}

TEST(LocalAddresses, ListTheLoopbackLast) {
  const auto addresses = LocalIpv4Addresses();
  ASSERT_FALSE(addresses.empty());
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), "127.0.0.1"), addresses.end());
  // The last entry starts with "127.", so the loopback comes after every other address.
  EXPECT_EQ(addresses.back().rfind("127.", 0), 0u);
}

}  // namespace
