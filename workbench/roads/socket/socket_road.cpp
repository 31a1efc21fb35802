// The Y7 socket road: subnet and file checks, one TCP connection, the
// upload protocol, one log line per step.
#include "frm_main.h"
#include "roads/roads.h"
#include "roads/socket/y7_image_file.h"
#include "roads/socket/y7_settings.h"
#include "roads/socket/y7_upload_protocol.h"
#include "transfer_progress.h"
#include "tq/local_addresses.h"
#include "tq/tcp_socket.h"

namespace tq {

namespace {

constexpr auto kConnectTimeout = std::chrono::milliseconds(5000);
constexpr int kConnectedPercent = 10;

// Busy for the whole road, so no second run starts from the window while
// this one waits on the instrument; the verdict tells the outcome after.
class Y7Run {
 public:
  Y7Run(TMainForm& form, RunVerdict& verdict) : form_(form), verdict_(verdict) { form_.SetBusyState(true); }
  ~Y7Run() {
    form_.SetBusyState(false);
    // A refused connection has reported its own bit.
    if (!succeeded_) verdict_.Fail(refused_ ? 0u : uint32_t{kFlashingError}, "the image was not uploaded");
  }
  Y7Run(const Y7Run&) = delete;
  Y7Run& operator=(const Y7Run&) = delete;
  void Succeeded() { succeeded_ = true; }
  void Refused() { refused_ = true; }

 private:
  TMainForm& form_;
  RunVerdict& verdict_;
  bool succeeded_ = false;
  bool refused_ = false;
};

bool InLocalSubnet(TMainForm& form, const Y7Settings& settings) {
  const auto addresses = LocalIpv4Addresses();
  if (AnyAddressHasPrefix(addresses, settings.localPrefix)) return true;
  form.LogLine("Error: LocalIP = " + (addresses.empty() ? std::string() : addresses.front()));
  form.LogLine("Error: Please change PC to domain of " + settings.localPrefix + ".*");
  return false;
}

void Upload(TMainForm& form, Y7Run& run, TcpSocket& socket, const Y7Settings& settings,
            const std::string& image) {
  MySocketProgress receiver(form);
  receiver.AllDataSent = false;
  socket.SetWaitHook([&] {
    form.ProcessMessages();
    return receiver.QueryAbort();
  });
  socket.SetNoDelay(true);
  Y7UploadProtocol protocol(socket, settings.replyTimeout);

  Y7Reply reply = protocol.OpenSession();
  std::string last = reply.text;
  if (reply.accepted) {
    reply = protocol.AnnounceImage(static_cast<uint32_t>(image.size()));
    last = reply.text;
  }
  if (reply.accepted) {
    const auto sent = protocol.SendImage(
        image, [&](int percent) { return receiver.ReportPercentDone(percent); });
    reply.accepted = false;
    switch (sent) {
      case Y7UploadProtocol::ImageSend::Sent:
        reply = protocol.ImageReceived();
        last = reply.text;
        break;
      case Y7UploadProtocol::ImageSend::ConnectionLost:
        form.LogLine("Error: Connection lost while uploading");
        break;
      case Y7UploadProtocol::ImageSend::Failed:
        last = "Error uploading bytes";
        break;
    }
  }
  if (!reply.accepted) {
    form.LogLine("Error: Uploading firmware");
    form.LogLine("Error: Last Response = " + last);
    return;
  }
  reply = protocol.StartBootloader();
  if (!reply.accepted) {
    form.LogLine("Error: Bootloader may not be called");
    form.LogLine("Error: Last Response = " + reply.text);
    return;
  }
  form.LogLine("Firmware successfully uploaded");
  run.Succeeded();
}

void FlashOverSocket(TMainForm& form, RunVerdict& verdict) {
  form.ClearCancelForNewRun();
  Y7Run run(form, verdict);
  const Y7Settings settings = ReadY7Settings(form.Installation());

  const bool inSubnet = InLocalSubnet(form, settings);
  const Y7Image image = LoadY7Image(form.edFlashFile.caption);
  for (const auto& line : Y7ImageErrorLines(image.error)) form.LogLine(line);
  if (!inSubnet || image.error != Y7ImageError::None) return;

  if (form.FBatchMode) {
    form.LogLine("");
    form.LogLine("Attempting to connect to: " + settings.address);
    form.LogLine("");
  }
  TcpSocket socket;
  if (!socket.Connect(settings.address, settings.port, kConnectTimeout)) {
    run.Refused();
    form.ReportFtpError(
        "Unable to Connect. Please that the proper connection steps have been followed.",
        socket.LastErrorText());
    return;
  }
  form.LogLine("Connection established");
  if (!form.FBatchMode) form.SetProgress(kConnectedPercent);
  form.ProcessMessages();
  Upload(form, run, socket, settings, image.bytes);
}

}  // namespace

void RunSocketFlash(TMainForm& form) {
  RunVerdictScope run(form, RunEnding::Socket);
  FlashOverSocket(form, run.verdict());
  run.End();
}

}  // namespace tq
