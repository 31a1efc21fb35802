#pragma once
// A loopback stand-in for the Y7: it listens on 127.0.0.1 on a free port,
// speaks the instrument's side of the upload protocol and records every
// byte it receives. Its modes give the faults a field instrument shows.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace tq::sim {

enum class Y7PeerMode {
  Correct,      // every step answered as the instrument does
  WrongPrefix,  // the reply of step `wrongStep` (1-4) does not begin as expected
  SplitReply,   // every reply arrives in two packets
  DropMidFile,  // the connection is reset once part of the file has come in
  Silence,      // everything is read, nothing is answered
  StopReading,  // reading stops for good once 64 KiB of the file have come in
  Trickle,      // the first reply never ends: one byte every 10 ms, no line end
  Flood,        // the first reply never ends: bytes as fast as they are taken
};

bool ParseY7PeerMode(const std::string& name, Y7PeerMode& mode);

class Y7Peer {
 public:
  explicit Y7Peer(Y7PeerMode mode, int wrongStep = 1);
  ~Y7Peer();
  Y7Peer(const Y7Peer&) = delete;
  Y7Peer& operator=(const Y7Peer&) = delete;

  uint16_t Port() const { return port_; }
  // Everything received so far, commands and file bytes as they came.
  std::string Received() const;
  // Waits until a connection has come and gone; false when none ended in time.
  bool WaitForSessionEnd(std::chrono::milliseconds timeout) const;
  // From the start of the endless reply to the end of its connection.
  std::chrono::milliseconds EndlessReplyLasted() const;

 private:
  void Serve();
  void Session(int fd);
  void Reply(int fd, const std::string& text);
  // Sends the endless reply until the other side closes or the peer stops.
  void EndlessReply(int fd);

  Y7PeerMode mode_;
  int wrongStep_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> sessionsEnded_{0};
  mutable std::mutex mutex_;
  std::string received_;
  std::chrono::milliseconds endlessReplyLasted_{0};
  std::thread thread_;
};

}  // namespace tq::sim
