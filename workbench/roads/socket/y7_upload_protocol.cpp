#include "roads/socket/y7_upload_protocol.h"

#include "tq/printable_text.h"

namespace tq {

namespace {

struct Expected {
  std::string_view text;
  size_t length;  // how much of the text a reply must begin with
};
constexpr Expected kSessionOpen{"#remoteConn,ZIZA Connected ", 26};
constexpr Expected kImageOk{"#FBI,OK,", 7};
constexpr Expected kImageReady{"#FBPREADY", 9};
// How much of a reply its log line shows.
constexpr std::size_t kShownReply = 256;

}  // namespace

bool Y7UploadProtocol::Accepted(std::string_view reply, std::string_view expected, size_t length) {
  return reply.size() >= length && reply.substr(0, length) == expected.substr(0, length);
}

Y7Reply Y7UploadProtocol::Read(std::string_view expected, size_t length) {
  const auto reply = socket_.ReadReply(replyTimeout_, [&](std::string_view text) {
    return Accepted(text, expected, length);
  });
  // A reply that never ends is no answer, whatever it begins with.
  const bool accepted =
      reply.end != TcpSocket::ReadEnd::TooLong && Accepted(reply.text, expected, length);
  return {ShortenedText(WithoutControlCharacters(reply.text), kShownReply), accepted};
}

Y7Reply Y7UploadProtocol::Exchange(const std::string& command, std::string_view expected,
                                   size_t length) {
  // A late or repeated answer to an earlier command must not pass for this one.
  socket_.DiscardInput();
  if (!socket_.Send(command, replyTimeout_)) return {"", false};
  return Read(expected, length);
}

Y7Reply Y7UploadProtocol::OpenSession() {
  return Exchange("@remoteConn,1\r", kSessionOpen.text, kSessionOpen.length);
}

Y7Reply Y7UploadProtocol::AnnounceImage(uint32_t size) {
  return Exchange("@FBI," + std::to_string(size) + "\r", kImageOk.text, kImageOk.length);
}

Y7UploadProtocol::ImageSend Y7UploadProtocol::SendImage(std::string_view bytes,
                                                        const TcpSocket::SendProgress& progress) {
  // No discard here: the file is no command, and the answer to an empty
  // file may already be on its way.
  const bool sent = socket_.Send(bytes, replyTimeout_, progress);
  if (!socket_.IsConnected()) return ImageSend::ConnectionLost;
  return sent ? ImageSend::Sent : ImageSend::Failed;
}

Y7Reply Y7UploadProtocol::ImageReceived() { return Read(kImageReady.text, kImageReady.length); }

Y7Reply Y7UploadProtocol::StartBootloader() {
  return Exchange("@FBP,\r", kImageOk.text, kImageOk.length);
}

}  // namespace tq
