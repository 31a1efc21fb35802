#pragma once
// The Y7's upload protocol: text commands ending in one CR, each answered by
// a reply that is accepted when it begins with the expected text.
//   @remoteConn,1      -> #remoteConn,ZIZA Connected
//   @FBI,<size>        -> #FBI,OK
//   <size raw bytes>   -> #FBPREADY
//   @FBP,              -> #FBI,OK
#include <chrono>
#include <string>
#include <string_view>

#include "tq/tcp_socket.h"

namespace tq {

struct Y7Reply {
  std::string text;  // as received, less its control characters, cut for the log
  bool accepted = false;
};

class Y7UploadProtocol {
 public:
  Y7UploadProtocol(TcpSocket& socket, std::chrono::milliseconds replyTimeout)
      : socket_(socket), replyTimeout_(replyTimeout) {}

  Y7Reply OpenSession();
  Y7Reply AnnounceImage(uint32_t size);
  enum class ImageSend { Sent, Failed, ConnectionLost };
  ImageSend SendImage(std::string_view bytes, const TcpSocket::SendProgress& progress);
  Y7Reply ImageReceived();
  Y7Reply StartBootloader();

  // True when `reply` begins with the first `length` characters of `expected`.
  static bool Accepted(std::string_view reply, std::string_view expected, size_t length);

 private:
  Y7Reply Exchange(const std::string& command, std::string_view expected, size_t length);
  Y7Reply Read(std::string_view expected, size_t length);

  TcpSocket& socket_;
  std::chrono::milliseconds replyTimeout_;
};

}  // namespace tq
