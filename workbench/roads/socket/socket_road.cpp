// The Y7 socket road: subnet and file checks, one TCP connection, the
// upload protocol, one log line per step. It works on its run context and
// its verdict only.
#include "frm_main.h"
#include "roads/roads.h"
#include "run_context.h"
#include "roads/socket/y7_image_file.h"
#include "roads/socket/y7_settings.h"
#include "roads/socket/y7_upload_protocol.h"
#include "tq/local_addresses.h"
#include "tq/tcp_socket.h"

namespace tq {

namespace {

// Bounds how long Connect may wait for the instrument: 5000 ms, while the reply time-out from the
// settings governs each protocol step after it.
constexpr auto kConnectTimeout = std::chrono::milliseconds(5000);
// The bar's value once the connection stands; it is shown only outside batch runs.
constexpr int kConnectedPercent = 10;

// Busy for the whole road, so no second run starts from the window while
// this one waits on the instrument; the verdict tells the outcome after.
class Y7Run {
 public:
  // Marks the form busy for as long as this object lives; the destructor clears the mark on every
  // return path of the road.
  Y7Run(RunContext& run, RunVerdict& verdict) : run_(run), verdict_(verdict) { run_.SetBusy(true); }
  ~Y7Run() {
    run_.SetBusy(false);
    // A refused connection has reported its own bit.
    if (!succeeded_) verdict_.Fail(refused_ ? 0u : uint32_t{kFlashingError}, reason_);
  }
  // Copies are deleted because a second object would clear the busy mark again and give a second
  // verdict.
  Y7Run(const Y7Run&) = delete;
  Y7Run& operator=(const Y7Run&) = delete;
  void Succeeded() { succeeded_ = true; }
  void Refused() { refused_ = true; }
  // The line that says why the run fails, when one does.
  void Failed(const std::string& reason) { reason_ = reason; }

 private:
  RunContext& run_;
  RunVerdict& verdict_;
  bool succeeded_ = false;
  bool refused_ = false;
  // Stays the verdict's reason when the run ends before any step calls Failed, as after a subnet
  // or file error.
  std::string reason_ = "the image was not uploaded";
};

// Passes when any local IPv4 address begins with the configured prefix; otherwise it logs the
// first address, or an empty one when there is none, and the prefix the PC should move to.
bool InLocalSubnet(RunContext& ctx, const Y7Settings& settings) {
  const auto addresses = LocalIpv4Addresses();
  if (AnyAddressHasPrefix(addresses, settings.localPrefix)) return true;
  ctx.Log("Error: LocalIP = " + (addresses.empty() ? std::string() : addresses.front()));
  ctx.Log("Error: Please change PC to domain of " + settings.localPrefix + ".*");
  return false;
}

void Upload(RunContext& ctx, Y7Run& run, TcpSocket& socket, const Y7Settings& settings, const std::string& image) {
  // Each blocking socket wait runs this hook, which keeps the window pumped and hands back whether
  // Cancel has been seen.
  socket.SetWaitHook([&] {
    ctx.Pump();
    return ctx.Cancelled();
  });
  // Turns off Nagle's delay so each short command leaves at once instead of waiting to be merged.
  socket.SetNoDelay(true);
  Y7UploadProtocol protocol(socket, settings.replyTimeout);

  Y7Reply reply = protocol.OpenSession();
  // last holds the latest reply's text for the failure log, and each step runs only when the one
  // before was accepted.
  std::string last = reply.text;
  if (reply.accepted) {
    reply = protocol.AnnounceImage(static_cast<uint32_t>(image.size()));
    last = reply.text;
  }
  if (reply.accepted) {
    const auto sent = protocol.SendImage(
        image, [&](int percent) { return ctx.TransferPercent(percent); });
    // Cleared so that only a sent image whose receipt is confirmed reaches the bootloader step;
    // after a lost connection, last still holds the announcement's reply.
    reply.accepted = false;
    switch (sent) {
      case Y7UploadProtocol::ImageSend::Sent:
        reply = protocol.ImageReceived();
        last = reply.text;
        break;
      case Y7UploadProtocol::ImageSend::ConnectionLost:
        ctx.Log("Error: Connection lost while uploading");
        break;
      case Y7UploadProtocol::ImageSend::Failed:
        last = "Error uploading bytes";
        break;
    }
  }
  if (!reply.accepted) {
    ctx.Log("Error: Uploading firmware");
    run.Failed("Error: Uploading firmware");
    ctx.Log("Error: Last Response = " + last);
    return;
  }
  // The bootloader is started only after the device has confirmed the whole image.
  reply = protocol.StartBootloader();
  if (!reply.accepted) {
    ctx.Log("Error: Bootloader may not be called");
    run.Failed("Error: Bootloader may not be called");
    ctx.Log("Error: Last Response = " + reply.text);
    return;
  }
  ctx.Log("Firmware successfully uploaded");
  run.Succeeded();
}

}  // namespace

void FlashOverSocket(RunContext& ctx, RunVerdict& verdict) {
  // Built first, so the busy mark and the failing verdict also cover the early returns below.
  Y7Run run(ctx, verdict);
  const Y7Settings settings = ReadY7Settings(ctx.Installation());

  // Both checks run before either can stop the run, so one run logs a subnet error and a file
  // error together.
  const bool inSubnet = InLocalSubnet(ctx, settings);
  const Y7Image image = LoadY7Image(ctx.FlashFile());
  for (const auto& line : Y7ImageErrorLines(image.error)) ctx.Log(line);
  if (!inSubnet || image.error != Y7ImageError::None) return;

  if (ctx.BatchRun()) {
    ctx.Log("");
    ctx.Log("Attempting to connect to: " + settings.address);
    ctx.Log("");
  }
  TcpSocket socket;
  if (!socket.Connect(settings.address, settings.port, kConnectTimeout)) {
    // Marks the failure as already reported, so the destructor adds no flashing bit.
    run.Refused();
    ctx.ReportCommunicationError(
        "Unable to Connect. Please that the proper connection steps have been followed.",
        socket.LastErrorText());
    return;
  }
  ctx.Log("Connection established");
  if (!ctx.BatchRun()) ctx.SetProgress(kConnectedPercent);
  // Lets the window show the connection and the bar before the upload blocks.
  ctx.Pump();
  Upload(ctx, run, socket, settings, image.bytes);
}

void RunSocketFlash(TMainForm& form) {
  RunVerdictScope ended(form, RunEnding::Socket);
  // Cleared before the context is built, so a Cancel left from an earlier run does not stop this
  // one.
  form.ClearCancelForNewRun();
  FormRunContext context(form);
  FlashOverSocket(context, ended.verdict());
  // Runs after FlashOverSocket has returned, by which time Y7Run's destructor has written any
  // failure into the verdict.
  ended.End();
}

}  // namespace tq
