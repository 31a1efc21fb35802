#pragma once
// FTP client of the Ethernet instruments, on libcurl. One object is one
// control connection: it logs in once and keeps the connection between
// transfers. It speaks the instrument's small server's forms: one folder
// step at a time ("CWD bin", "CWD ../"), listings with the pattern "*", and
// bare names in the current folder; it keeps its own record of the folder
// so a reconnect returns there.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tq {

// What a transfer reports while it runs, on the calling thread.
class FtpTransferEvents {
 public:
  virtual ~FtpTransferEvents() = default;
  virtual bool QueryAbort() = 0;
  // Returns true to abort the transfer.
  virtual bool ReportPercentDone(int percent) = 0;
  // ("SendOnSocketFromSource", "Finished, success=1") once an upload's data
  // connection has taken the whole source.
  virtual void ReportProgressInfo(const std::string& name, const std::string& value) = 0;
  virtual void ReportTransferRate(int64_t byteCount, uint32_t bytesPerSecond) = 0;
  virtual void DownloadFinished() {}
  virtual void UploadFinished() {}
};

// Why the last operation failed, for the callers' decisions.
enum class FtpFailure {
  None,
  BadArgument,     // host, user, password or name refused before anything was sent
  NotConnected,
  ConnectFailed,   // no control connection, or the login was refused
  Refused,         // the server answered the command negatively
  MissingReply,    // no final reply: time-out or close after the data went out
  Aborted,         // the transfer's abort query said yes
  TooLarge,        // the text from the server passed its bound
  LocalFile,       // the local file could not be read or written
  Transfer,        // the data connection failed
};

// What a download is written to until it is whole: localPath + this.
inline constexpr const char* kPartialDownloadSuffix = ".part";

class FtpClient {
 public:
  FtpClient();
  ~FtpClient();
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  // ---- connection settings, applied at the next Connect ----
  void SetHost(const std::string& host) { host_ = host; }
  void SetPort(int port) { port_ = port; }
  void SetUsername(const std::string& user) { user_ = user; }
  void SetPassword(const std::string& password) { password_ = password; }
  void SetPassive(bool on) { passive_ = on; }
  // Passive mode: connect the data channel to the control connection's host
  // instead of the address in the server's reply.
  void SetPassiveUseHostAddr(bool on) { passiveUseHostAddr_ = on; }
  void SetUseEpsv(bool on) { useEpsv_ = on; }
  void SetKeepSessionLog(bool on) { keepSessionLog_ = on; }
  // Time the client waits for a reply or for data to move.
  void SetIdleTimeoutMs(int ms) { idleTimeoutMs_ = ms; }
  void SetProgress(FtpTransferEvents* events) { events_ = events; }
  // Asked before every operation and about ten times a second while one
  // runs (connect and login included): the caller keeps its window alive
  // there, and true aborts the operation. An operation aborted before it
  // started sends nothing.
  void SetOperationWatch(std::function<bool()> watch) { watch_ = std::move(watch); }

  bool Passive() const { return passive_; }

  // ---- connection ----
  bool Connect();
  // Connects again after a lost connection and returns to the folder the
  // client stood in; the session log goes on. An operation after a failure
  // that took the connection down does this itself, once.
  bool Reconnect();
  void Disconnect();
  bool IsConnected() const { return connected_; }

  // ---- folders and files of the current folder ----
  // A folder name, or "../" (also "..") for the parent.
  bool ChangeRemoteDir(const std::string& dir);
  // The current folder below the login folder, "" at the root ("bin", "a/b").
  std::string CurrentRemoteDir() const;
  // The listing of the current folder as one text; nullopt on failure or
  // when the text passes maxBytes.
  std::optional<std::string> GetTextDirListing(size_t maxBytes = 1u << 20);
  bool DeleteRemoteFile(const std::string& name);
  // Downloads to a temporary file beside localPath (kPartialDownloadSuffix),
  // renamed on success; a failure leaves nothing at localPath. maxBytes 0: no bound.
  bool GetFile(const std::string& remoteName, const std::filesystem::path& localPath,
               uint64_t maxBytes = 0);
  bool PutFile(const std::filesystem::path& localPath, const std::string& remoteName);
  // Creates the remote file from a text; charset is accepted for the
  // caller's sake: the bytes go out as they are.
  bool PutFileFromTextData(const std::string& remoteName, const std::string& text,
                           const std::string& charset);

  // ---- what the last operation left ----
  // The server's last reply line of the last operation, line end stripped
  // ("550 Access is denied"); empty when the server did not answer.
  std::string LastReply() const { return lastReply_; }
  // What to show for a failure: the server's last reply, or the client's
  // own error text when there was none or only a preliminary one (1xx)
  // came before the connection failed.
  std::string FailureDetail() const {
    return lastReply_.empty() || (lastReply_[0] == '1' && !lastError_.empty()) ? lastError_ : lastReply_;
  }
  int LastReplyCode() const;
  // Seconds of the last operation from its data transfer's start to its end
  // (libcurl's total less its pre-transfer time).
  double LastDataPhaseSeconds() const;
  std::string LastErrorText() const { return lastError_; }
  FtpFailure LastFailure() const { return lastFailure_; }
  // Commands and replies since Connect, the password masked.
  const std::string& SessionLog() const { return sessionLog_; }

  // True when the text may go into a command: no CR, LF or NUL.
  static bool IsSafeText(const std::string& text);
  // Dotted IPv4 with four decimal parts, nothing else.
  static bool IsDottedIPv4(const std::string& host);

  struct Impl;

 private:
  bool Perform(const std::string& url, FtpFailure failureKind);
  // Runs the transfer on the client's own loop, with the watch and the idle
  // deadline; the libcurl result.
  int RunTransfer(bool& aborted, bool& idle);
  // An operation on one command sent before libcurl's own (CWD, DELE).
  bool PerformCommand(const std::string& command);
  // Connected, or reconnected after a lost connection.
  bool EnsureConnected();
  std::string Url(const std::string& file) const;
  bool Fail(FtpFailure kind, const std::string& text);
  void ResetTransferState();
  bool CheckName(const std::string& name);

  std::unique_ptr<Impl> impl_;
  std::string host_;
  int port_ = 21;
  std::string user_;
  std::string password_;
  bool passive_ = false;
  bool passiveUseHostAddr_ = true;
  bool useEpsv_ = false;
  bool keepSessionLog_ = false;
  int idleTimeoutMs_ = 60000;
  FtpTransferEvents* events_ = nullptr;
  std::function<bool()> watch_;

  bool connected_ = false;
  // The connection went down with a failure, not by Disconnect.
  bool lost_ = false;
  std::vector<std::string> dir_;
  std::string lastReply_;
  std::string lastError_;
  FtpFailure lastFailure_ = FtpFailure::None;
  std::string sessionLog_;
};

}  // namespace tq
