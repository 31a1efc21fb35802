// The FTP session of the Ethernet instruments: connect, one file up or
// down with progress, and the wait for an erase on the instrument.
#include <chrono>
#include <thread>

#include "firmware_version.h"
#include "frm_main.h"
#include "ftp_progress_events.h"
#include "ftp_waits.h"
#include "tq/ftp_client.h"

namespace tq {

namespace {

constexpr size_t kListingBound = 1u << 20;

bool IsTwoDigits(const std::string& text, size_t pos) {
  return pos + 2 <= text.size() && text[pos] >= '0' && text[pos] <= '9' && text[pos + 1] >= '0' &&
         text[pos + 1] <= '9';
}

}  // namespace

bool TMainForm::FtpConnect(FtpClient& client) {
  const FtpWaits waits = FtpWaits::From(Installation());
  int port = 0;
  try {
    port = std::stoi(edtFTPPort.caption);
  } catch (const std::exception&) {
    port = 0;  // refused by the client as out of range
  }
  client.SetPort(port);
  client.SetHost(edtIPAddress.caption);
  client.SetUsername(edtUserName.caption);
  client.SetPassword(edtPassword.caption);
  client.SetPassive(IniCtrlMain.ReadBool("FTP", "Passive", false));
  client.SetKeepSessionLog(FShowExtraDetails);
  if (IniCtrlMain.ReadBool("FTP", "UseExtraSettings", false)) {
    client.SetPassiveUseHostAddr(IniCtrlMain.ReadBool("FTP", "PassiveUseHostAddr", true));
    client.SetUseEpsv(IniCtrlMain.ReadBool("FTP", "PassiveUseEpsv", false));
  }
  client.SetIdleTimeoutMs(waits.idleMs);
  // Every operation of the connection keeps the window alive and sees
  // Cancel (a stop signal of a batch run reaches it through the pump).
  client.SetOperationWatch([this] {
    ProcessMessages();
    return FCancelRequested;
  });
  if (client.IsConnected()) client.Disconnect();
  if (FBatchMode) {
    LogLine("");
    LogLine("Attempting to connect to: " + edtIPAddress.caption);
    LogLine("");
  }
  return client.Connect();
}

bool TMainForm::FtpUploadFile(FtpClient& client, MyFtpProgress& receiver, const std::string& localPath,
                              const std::string& remoteName, uint16_t step, bool fileMode) {
  const FtpWaits waits = FtpWaits::From(Installation());
  const int remembered = ProgressBar.position;
  auto logConnection = [&] {
    if (FShowExtraDetails)
      LogLine(client.IsConnected() ? "     Brenvik: Still Connected" : "     Brenvik: Not Connected");
  };
  logConnection();
  const auto start = std::chrono::steady_clock::now();
  bool result = false;

  if (fileMode) {
    {
      AttachedProgress attached(client, receiver);
      receiver.AllDataSent = false;
      client.SetIdleTimeoutMs(waits.idleMs);
      result = client.PutFile(localPath, remoteName);
      const bool putFailed = !result;
      // Only a final reply that never came is forgiven once the whole file
      // went out; a negative reply fails the upload.
      if (putFailed && receiver.AllDataSent && client.LastFailure() == FtpFailure::MissingReply) {
        if (FShowExtraDetails) LogLine("     Warning: Didn't get Final Reply");
        result = true;
        if (!client.IsConnected()) result = client.Reconnect();
      }
      if (putFailed) {
        logConnection();
        if (!result) ReportFtpError("Unable to upload " + remoteName, client.FailureDetail());
      }
    }
    client.SetIdleTimeoutMs(waits.idleMs);
    SetProgress(remembered);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    const float seconds = static_cast<float>(ms) / 1000.0f;
    if (seconds < 60.0f)
      LogLine("Transfer Time: " + FormatFixed(seconds, 2) + " seconds");
    else
      LogLine("Transfer Time: " + FormatFixed(seconds / 60.0f, 2) + " minutes");
  } else {
    // A marker is a request by its name alone; whether the put was
    // answered does not matter.
    client.SetIdleTimeoutMs(waits.shortIdleMs);
    client.PutFileFromTextData(remoteName, " ", "ansi");
    client.SetIdleTimeoutMs(waits.idleMs);
    result = true;
  }

  ProcessMessages();
  if (FCancelRequested) result = false;
  SetProgress(ProgressBar.position + step);
  return result;
}

bool TMainForm::FtpDownloadFile(FtpClient& client, MyFtpProgress& receiver, const std::string& localPath,
                                const std::string& remoteName, uint16_t step, uint64_t maxBytes) {
  const FtpWaits waits = FtpWaits::From(Installation());
  const int remembered = ProgressBar.position;
  bool result = false;
  {
    AttachedProgress attached(client, receiver);
    client.SetIdleTimeoutMs(waits.shortIdleMs);
    result = client.GetFile(remoteName, localPath, maxBytes);
    if (!result) {
      ReportFtpError("Unable to download " + remoteName, client.FailureDetail());
      ReportFtpError("Unable to download " + localPath, client.FailureDetail());
    }
  }
  client.SetIdleTimeoutMs(waits.idleMs);
  SetProgress(remembered);
  ProcessMessages();
  if (FCancelRequested) result = false;
  SetProgress(ProgressBar.position + step);
  return result;
}

bool TMainForm::WaitForRemoteErase(FtpClient& client, bool alreadyErased, bool eraseOnly, bool noWait,
                                   const std::string& erasedMarker, const std::string& erasingPrefix) {
  const FtpWaits waits = FtpWaits::From(Installation());
  const auto pause = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(waits.erasePollMs));
    ProcessMessages();
    return !FCancelRequested;
  };
  edProgress.caption = "Erasing";
  edRetryProgress.caption = "";
  bool done = alreadyErased;
  while (!done) {
    auto listing = client.GetTextDirListing(kListingBound);
    // A listing that fails is tried again before the erase counts as
    // failed; it never counts as done.
    for (int retry = 0; !listing && retry < waits.listRetries; ++retry) {
      if (!pause()) break;
      listing = client.GetTextDirListing(kListingBound);
    }
    if (!listing || FCancelRequested) break;
    if (listing->find(erasedMarker) != std::string::npos) {
      done = true;
      break;
    }
    if (eraseOnly && noWait) {
      done = true;
      break;
    }
    const size_t at = listing->find(erasingPrefix);
    if (at == std::string::npos) {
      done = true;
      break;
    }
    // A percent that is not two digits keeps the bar where it was.
    const size_t pos = at + erasingPrefix.size();
    if (IsTwoDigits(*listing, pos)) SetProgress(((*listing)[pos] - '0') * 10 + ((*listing)[pos + 1] - '0'));
    if (!pause()) break;
  }
  edRetryProgress.caption = done ? "Done" : "Failed";
  return done;
}

}  // namespace tq
