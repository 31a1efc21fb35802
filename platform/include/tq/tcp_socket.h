#pragma once
// A plain TCP client for line-oriented instrument protocols. Every call
// blocks the calling thread but calls the wait hook every few milliseconds,
// so a window stays alive and a cancel can end the wait. Writes never raise
// SIGPIPE: a peer that went away is an error value.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tq {

class TcpSocket {
 public:
  // Called while a call waits; returning true abandons the call.
  using WaitHook = std::function<bool()>;
  // Called as a block goes out with the percent sent so far; true abandons.
  using SendProgress = std::function<bool(int percent)>;
  // Tells whether the text read so far is a whole reply already.
  using ReplyComplete = std::function<bool(std::string_view text)>;

  enum class ReadEnd { LineEnd, Complete, Closed, TimedOut, Abandoned, TooLong, Failed };
  struct Reply {
    std::string text;  // without its line end
    ReadEnd end = ReadEnd::Failed;
  };

  TcpSocket();
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  void SetWaitHook(WaitHook hook);

  // `host` is a numeric address; no name is looked up.
  bool Connect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout);
  bool SetNoDelay(bool on);
  // Fails, and leaves the socket unconnected, when the peer takes no byte
  // for `stallTimeout`: a peer that stopped reading would hold it for ever.
  bool Send(std::string_view bytes, std::chrono::milliseconds stallTimeout,
            const SendProgress& progress = {});
  // One reply: the text up to the first CR or LF (empty lines before it are
  // skipped); or the text that `complete` accepts, once no line end follows
  // it within a moment; or what came before the peer closed or the time-out
  // ran out. The time-out holds however the bytes keep coming; a reply of
  // more than 64 KiB without a line end ends as TooLong with its first
  // 64 KiB, and the rest of what came is dropped.
  Reply ReadReply(std::chrono::milliseconds timeout, const ReplyComplete& complete = {});
  // Drops whatever the peer sent that no reply has taken yet.
  void DiscardInput();
  // False once the peer closed or reset the connection, or a call failed.
  bool IsConnected();
  void Close();
  std::string LastErrorText() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tq
