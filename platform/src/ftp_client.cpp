#include "tq/ftp_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "tq/printable_text.h"

namespace tq {
namespace fs = std::filesystem;

namespace {

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void InitCurlOnce() { static CurlGlobal g; }

std::string StripLineEnd(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

// Whole seconds for the options that take no milliseconds; never zero,
// which would mean "wait for ever".
long CeilSeconds(int ms) { return ms <= 1000 ? 1L : static_cast<long>((ms + 999) / 1000); }

constexpr curl_off_t kNoSize = -1;
// How often a running operation asks its watch.
constexpr auto kWatchInterval = std::chrono::milliseconds(100);
constexpr int kPollMs = 100;
// Opening a control or data connection; a refused one fails at once, so
// only a peer that never answers waits this long.
constexpr long kConnectTimeoutMs = 15000;

}  // namespace

// The libcurl handle and the state of the transfer that runs on it.
struct FtpClient::Impl {
  CURL* curl = nullptr;
  // Owns the control connection between operations.
  CURLM* multi = nullptr;
  // The last time a reply line or data moved: the idle deadline counts
  // from here.
  std::chrono::steady_clock::time_point lastActivity{};
  char errorBuffer[CURL_ERROR_SIZE] = {};

  // Source of an upload: a file or a text.
  std::FILE* source = nullptr;
  const std::string* sourceText = nullptr;
  uint64_t sourceSize = 0;
  uint64_t sourceRead = 0;
  bool sourceStarted = false;  // the server opened the data connection
  bool allSentReported = false;

  // Sink of a download: a file or a text, with its bound.
  std::FILE* sink = nullptr;
  std::string* sinkText = nullptr;
  uint64_t sinkLimit = 0;
  uint64_t sinkWritten = 0;
  bool sinkOverflow = false;

  bool uploading = false;
  bool connectionAlive = false;
  int lastPercent = -1;
  std::chrono::steady_clock::time_point lastReport{};

  FtpTransferEvents* events = nullptr;
  std::string* sessionLog = nullptr;
  std::string* lastReply = nullptr;

  // The control connection's socket, the first one libcurl opens after a
  // connect; and whether an operation is running on it.
  curl_socket_t controlSocket = CURL_SOCKET_BAD;
  bool running = false;
};

namespace {

size_t ReadSource(char* buffer, size_t size, size_t count, void* user) {
  auto* impl = static_cast<FtpClient::Impl*>(user);
  const size_t want = size * count;
  size_t got = 0;
  impl->sourceStarted = true;
  impl->lastActivity = std::chrono::steady_clock::now();
  if (impl->source) {
    got = std::fread(buffer, 1, want, impl->source);
    if (got == 0 && std::ferror(impl->source)) return CURL_READFUNC_ABORT;
  } else if (impl->sourceText) {
    const uint64_t left = impl->sourceSize - impl->sourceRead;
    got = static_cast<size_t>(std::min<uint64_t>(left, want));
    impl->sourceText->copy(buffer, got, static_cast<size_t>(impl->sourceRead));
  }
  impl->sourceRead += got;
  return got;
}

size_t WriteSink(char* data, size_t size, size_t count, void* user) {
  auto* impl = static_cast<FtpClient::Impl*>(user);
  const size_t n = size * count;
  if (impl->sinkLimit && impl->sinkWritten + n > impl->sinkLimit) {
    impl->sinkOverflow = true;
    return 0;  // ends the transfer with a write error
  }
  impl->sinkWritten += n;
  impl->lastActivity = std::chrono::steady_clock::now();
  if (impl->sink) return std::fwrite(data, 1, n, impl->sink);
  if (impl->sinkText) impl->sinkText->append(data, n);
  return n;
}

// Reports progress to the receiver and turns its answer into libcurl's
// abort. Percent and rate go out when the percent moves or ten times a
// second, so a fast transfer is not slowed by the window.
int TransferInfo(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                 curl_off_t ulNow) {
  auto* impl = static_cast<FtpClient::Impl*>(user);
  FtpTransferEvents* ev = impl->events;
  if (!ev) return 0;
  if (ev->QueryAbort()) return 1;
  // The data connection has sent the whole source: only the final reply is
  // still to come.
  if (impl->uploading && !impl->allSentReported && impl->sourceRead == impl->sourceSize &&
      ulNow == static_cast<curl_off_t>(impl->sourceSize) && impl->sourceStarted) {
    impl->allSentReported = true;
    ev->ReportProgressInfo("SendOnSocketFromSource", "Finished, success=1");
  }
  const curl_off_t total = impl->uploading ? ulTotal : dlTotal;
  const curl_off_t now = impl->uploading ? ulNow : dlNow;
  const int percent = total > 0 ? static_cast<int>(now * 100 / total) : 0;
  const auto t = std::chrono::steady_clock::now();
  if (percent == impl->lastPercent && t - impl->lastReport < std::chrono::milliseconds(100))
    return 0;
  impl->lastPercent = percent;
  impl->lastReport = t;
  curl_off_t speed = 0;
  curl_easy_getinfo(impl->curl, impl->uploading ? CURLINFO_SPEED_UPLOAD_T : CURLINFO_SPEED_DOWNLOAD_T,
                    &speed);
  ev->ReportTransferRate(static_cast<int64_t>(now),
                         static_cast<uint32_t>(std::min<curl_off_t>(speed, UINT32_MAX)));
  return ev->ReportPercentDone(percent) ? 1 : 0;
}

// A reply line as it may reach the results log: nothing in it may steer a
// console.
std::string CleanReply(const char* data, size_t size) {
  return WithoutControlCharacters(StripLineEnd(std::string(data, size)));
}

// libcurl hands every reply line of the server to the header callback: the
// last one is the reply the callers report.
size_t ReplyLine(char* data, size_t size, size_t count, void* user) {
  auto* impl = static_cast<FtpClient::Impl*>(user);
  const size_t n = size * count;
  impl->lastActivity = std::chrono::steady_clock::now();
  std::string line = CleanReply(data, n);
  if (!line.empty()) *impl->lastReply = std::move(line);
  return n;
}

// The session log, with the password masked; libcurl's trace runs only while
// the log is wanted.
int DebugTrace(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* impl = static_cast<FtpClient::Impl*>(user);
  if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) return 0;
  std::string text(data, size);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = type == CURLINFO_HEADER_IN ? CleanReply(text.data() + start, end - start)
                                                  : StripLineEnd(text.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    if (type == CURLINFO_HEADER_OUT && line.size() >= 4 &&
        (line.compare(0, 4, "PASS") == 0 || line.compare(0, 4, "pass") == 0))
      line = "PASS ****";
    *impl->sessionLog += (type == CURLINFO_HEADER_IN ? "< " : "> ") + line + "\n";
  }
  return 0;
}

curl_socket_t OpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* impl = static_cast<FtpClient::Impl*>(user);
  const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd != CURL_SOCKET_BAD && impl->controlSocket == CURL_SOCKET_BAD) impl->controlSocket = fd;
  return fd;
}

// libcurl closes the control connection after a failed data transfer
// without reading the server's final reply, which the server sends as it
// ends the data connection: what has come by then is read first, so the
// failure is told by that reply (426) and not by the preliminary one.
int CloseSocket(void* user, curl_socket_t fd) {
  auto* impl = static_cast<FtpClient::Impl*>(user);
  if (fd == impl->controlSocket) {
    impl->controlSocket = CURL_SOCKET_BAD;
    if (impl->running && impl->uploading) {
      constexpr int kFinalReplyWaitMs = 200;
      pollfd p{fd, POLLIN, 0};
      char buffer[1024];
      ssize_t n = 0;
      if (::poll(&p, 1, kFinalReplyWaitMs) > 0 && (n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
        const std::string text(buffer, static_cast<size_t>(n));
        for (size_t start = 0; start < text.size();) {
          size_t end = text.find('\n', start);
          if (end == std::string::npos) end = text.size();
          const std::string line = CleanReply(text.data() + start, end - start);
          start = end + 1;
          if (line.size() >= 3 && (line[0] == '4' || line[0] == '5')) {
            *impl->lastReply = line;
            *impl->sessionLog += "< " + line + "\n";
          }
        }
      }
    }
  }
  return ::close(fd);
}

}  // namespace

FtpClient::FtpClient() : impl_(std::make_unique<Impl>()) {
  InitCurlOnce();
  impl_->sessionLog = &sessionLog_;
  impl_->lastReply = &lastReply_;
}

FtpClient::~FtpClient() { Disconnect(); }

bool FtpClient::IsSafeText(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

bool FtpClient::IsDottedIPv4(const std::string& host) {
  // inet_pton takes exactly four decimal parts and nothing around them.
  in_addr addr{};
  return inet_pton(AF_INET, host.c_str(), &addr) == 1;
}

bool FtpClient::Fail(FtpFailure kind, const std::string& text) {
  lastFailure_ = kind;
  lastError_ = text;
  return false;
}

bool FtpClient::CheckName(const std::string& name) {
  if (name.empty() || !IsSafeText(name) || name.find('/') != std::string::npos || name == "." ||
      name == "..")
    return Fail(FtpFailure::BadArgument, "Refused remote name");
  return true;
}

double FtpClient::LastDataPhaseSeconds() const {
  curl_off_t total = 0, pretransfer = 0;
  if (!impl_->curl || curl_easy_getinfo(impl_->curl, CURLINFO_TOTAL_TIME_T, &total) != CURLE_OK ||
      curl_easy_getinfo(impl_->curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) != CURLE_OK)
    return 0;
  return static_cast<double>(total - pretransfer) / 1e6;
}

int FtpClient::LastReplyCode() const {
  if (lastReply_.size() < 3) return 0;
  int code = 0;
  for (int i = 0; i < 3; ++i) {
    const char c = lastReply_[i];
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

std::string FtpClient::CurrentRemoteDir() const {
  std::string out;
  for (const auto& part : dir_) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

std::string FtpClient::Url(const std::string& file) const {
  // No folder in the path: the client changes folder itself, one step at a
  // time, and names files in the current folder. The name is
  // percent-encoded, so it never adds a folder or a command.
  std::string url = "ftp://" + host_ + ":" + std::to_string(port_) + "/";
  if (!file.empty()) {
    char* esc = curl_easy_escape(impl_->curl, file.c_str(), static_cast<int>(file.size()));
    url += esc ? esc : "";
    curl_free(esc);
  }
  return url;
}

void FtpClient::ResetTransferState() {
  Impl& s = *impl_;
  s.source = nullptr;
  s.sourceText = nullptr;
  s.sourceSize = s.sourceRead = 0;
  s.sourceStarted = false;
  s.allSentReported = false;
  s.sink = nullptr;
  s.sinkText = nullptr;
  s.sinkLimit = s.sinkWritten = 0;
  s.sinkOverflow = false;
  s.uploading = false;
  s.lastPercent = -1;
  s.lastReport = {};
  CURL* c = s.curl;
  curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
  curl_easy_setopt(c, CURLOPT_QUOTE, nullptr);
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, kNoSize);
  const long idle = CeilSeconds(idleTimeoutMs_);
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, idle);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, idle);
  curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, std::max(kConnectTimeoutMs, static_cast<long>(idleTimeoutMs_)));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::max(kConnectTimeoutMs, static_cast<long>(idleTimeoutMs_)));
  lastFailure_ = FtpFailure::None;
  lastError_.clear();
}

int FtpClient::RunTransfer(bool& aborted, bool& idle) {
  using Clock = std::chrono::steady_clock;
  Impl& s = *impl_;
  if (curl_multi_add_handle(s.multi, s.curl) != CURLM_OK) return CURLE_FAILED_INIT;
  s.running = true;
  s.lastActivity = Clock::now();
  auto lastWatch = s.lastActivity;
  const auto idleLimit = std::chrono::milliseconds(std::max(1, idleTimeoutMs_));
  CURLcode rc = CURLE_OK;
  for (bool done = false; !done;) {
    int running = 0;
    if (curl_multi_perform(s.multi, &running) != CURLM_OK) {
      rc = CURLE_FAILED_INIT;
      break;
    }
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(s.multi, &left))
      if (m->msg == CURLMSG_DONE) {
        rc = m->data.result;
        done = true;
      }
    if (done || running == 0) break;
    curl_multi_poll(s.multi, nullptr, 0, kPollMs, nullptr);
    const auto now = Clock::now();
    if (watch_ && now - lastWatch >= kWatchInterval) {
      lastWatch = now;
      if (watch_()) {
        aborted = true;
        rc = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
    }
    if (now - s.lastActivity >= idleLimit) {
      idle = true;
      rc = CURLE_OPERATION_TIMEDOUT;
      break;
    }
  }
  // Whether the control connection lived on, asked while libcurl still
  // knows the handle's connection.
  curl_socket_t sock = CURL_SOCKET_BAD;
  if (aborted || idle || curl_easy_getinfo(s.curl, CURLINFO_ACTIVESOCKET, &sock) != CURLE_OK)
    sock = CURL_SOCKET_BAD;
  s.connectionAlive = sock != CURL_SOCKET_BAD;
  curl_multi_remove_handle(s.multi, s.curl);
  s.running = false;
  return rc;
}

bool FtpClient::Perform(const std::string& url, FtpFailure failureKind) {
  CURL* c = impl_->curl;
  impl_->errorBuffer[0] = '\0';
  lastReply_.clear();
  // Asked before anything goes out: an operation after a cancel sends
  // nothing at all.
  if (watch_ && watch_()) return Fail(FtpFailure::Aborted, "Operation cancelled");
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  bool aborted = false;
  bool idle = false;
  const auto rc = static_cast<CURLcode>(RunTransfer(aborted, idle));
  if (rc == CURLE_OK) return true;

  std::string text = aborted ? "Operation cancelled"
                     : idle  ? "No reply or data for " + std::to_string(idleTimeoutMs_) + " ms"
                     : impl_->errorBuffer[0] ? impl_->errorBuffer
                                             : curl_easy_strerror(rc);
  FtpFailure kind = failureKind;
  switch (rc) {
    case CURLE_ABORTED_BY_CALLBACK: kind = FtpFailure::Aborted; break;
    case CURLE_WRITE_ERROR:
      kind = impl_->sinkOverflow ? FtpFailure::TooLarge : FtpFailure::LocalFile;
      break;
    case CURLE_READ_ERROR: kind = FtpFailure::LocalFile; break;
    case CURLE_COULDNT_CONNECT:
    case CURLE_LOGIN_DENIED:
    case CURLE_FTP_WEIRD_SERVER_REPLY: kind = FtpFailure::ConnectFailed; break;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_PARTIAL_FILE: kind = FtpFailure::Transfer; break;
    default: break;
  }
  if (kind == FtpFailure::TooLarge) text = "More than " + std::to_string(impl_->sinkLimit) + " bytes";
  // After an upload whose data all went out, only the final reply is in
  // question: a negative one is a refusal, none at all (time-out or close)
  // is a missing reply.
  if (impl_->uploading && kind != FtpFailure::Aborted && impl_->sourceRead == impl_->sourceSize &&
      impl_->sourceStarted)
    kind = LastReplyCode() >= 400 ? FtpFailure::Refused : FtpFailure::MissingReply;
  Fail(kind, text);

  // libcurl closes the control connection after a time-out, a broken
  // connection or an abort; the next operation would log in again unseen,
  // so the client says it is no longer connected, and drops what is left.
  // Only a negative reply proves that the server is still there; libcurl
  // may keep a connection it has not yet found dead.
  if (!impl_->connectionAlive || LastReplyCode() < 400) {
    connected_ = false;
    lost_ = true;
    if (impl_->multi) curl_multi_cleanup(impl_->multi);
    impl_->multi = curl_multi_init();
  }
  return false;
}


bool FtpClient::Connect() {
  if (impl_->curl) Disconnect();
  lastReply_.clear();
  sessionLog_.clear();
  dir_.clear();
  if (!IsDottedIPv4(host_)) return Fail(FtpFailure::BadArgument, "Address is not a dotted IPv4 address");
  if (port_ < 1 || port_ > 65535) return Fail(FtpFailure::BadArgument, "Port out of range");
  if (!IsSafeText(user_) || !IsSafeText(password_))
    return Fail(FtpFailure::BadArgument, "User name or password holds a line break");

  impl_->curl = curl_easy_init();
  impl_->multi = curl_multi_init();
  if (!impl_->curl || !impl_->multi) {
    Disconnect();
    return Fail(FtpFailure::ConnectFailed, "libcurl handle not available");
  }
  CURL* c = impl_->curl;
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, impl_->errorBuffer);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERNAME, user_.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, password_.c_str());
  // "-": the address of the control connection's own end.
  curl_easy_setopt(c, CURLOPT_FTPPORT, passive_ ? nullptr : "-");
  curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, useEpsv_ ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_FTP_USE_EPRT, 0L);
  curl_easy_setopt(c, CURLOPT_FTP_SKIP_PASV_IP, passiveUseHostAddr_ ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadSource);
  curl_easy_setopt(c, CURLOPT_READDATA, impl_.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteSink);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, impl_.get());
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, TransferInfo);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, impl_.get());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, ReplyLine);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, impl_.get());
  impl_->controlSocket = CURL_SOCKET_BAD;
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, impl_.get());
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, CloseSocket);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, impl_.get());
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  if (keepSessionLog_) {
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, DebugTrace);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, impl_.get());
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
  }
  impl_->curl = c;

  ResetTransferState();
  impl_->events = nullptr;
  curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  connected_ = true;
  if (!Perform(Url(""), FtpFailure::ConnectFailed)) {
    if (lastFailure_ == FtpFailure::Refused || lastFailure_ == FtpFailure::Transfer)
      lastFailure_ = FtpFailure::ConnectFailed;
    Disconnect();
    return false;
  }
  return true;
}

bool FtpClient::Reconnect() {
  const std::vector<std::string> dir = dir_;
  // Taken once: a failed reconnect is not tried again by the next step.
  lost_ = false;
  std::string earlierLog = std::move(sessionLog_);
  const bool connected = Connect();
  sessionLog_ = earlierLog + sessionLog_;
  if (!connected) return false;
  for (const auto& part : dir)
    if (!ChangeRemoteDir(part)) {
      // Anywhere but the recorded folder the next step would act on the
      // wrong files.
      Disconnect();
      return false;
    }
  return true;
}

void FtpClient::Disconnect() {
  // The multi handle holds the connection: its clean-up sends QUIT on a
  // live one.
  if (impl_->multi) curl_multi_cleanup(impl_->multi);
  if (impl_->curl) curl_easy_cleanup(impl_->curl);
  impl_->multi = nullptr;
  impl_->curl = nullptr;
  connected_ = false;
  lost_ = false;
  dir_.clear();
}

bool FtpClient::PerformCommand(const std::string& command) {
  ResetTransferState();
  impl_->events = nullptr;
  // libcurl closes the control connection after a refused quote command
  // unless it is marked "*" (sent without the mark): the reply code then
  // tells the outcome and the session stays usable.
  curl_slist* quote = curl_slist_append(nullptr, ("*" + command).c_str());
  curl_easy_setopt(impl_->curl, CURLOPT_QUOTE, quote);
  curl_easy_setopt(impl_->curl, CURLOPT_NOBODY, 1L);
  bool ok = Perform(Url(""), FtpFailure::Refused);
  curl_easy_setopt(impl_->curl, CURLOPT_QUOTE, nullptr);
  curl_slist_free_all(quote);
  if (ok && LastReplyCode() >= 400) ok = Fail(FtpFailure::Refused, lastReply_);
  return ok;
}

bool FtpClient::EnsureConnected() {
  if (connected_) return true;
  // A connection that a failure took down is taken up again where it
  // stood; one the caller closed stays closed.
  if (lost_ && Reconnect()) return true;
  return Fail(FtpFailure::NotConnected, "Not connected");
}

bool FtpClient::ChangeRemoteDir(const std::string& dir) {
  if (!EnsureConnected()) return false;
  if (dir == "../" || dir == "..") {
    if (!PerformCommand("CWD ../")) return false;
    if (!dir_.empty()) dir_.pop_back();
    return true;
  }
  std::string name = dir;
  if (!name.empty() && name.back() == '/') name.pop_back();
  if (!CheckName(name)) return false;
  if (!PerformCommand("CWD " + name)) return false;
  dir_.push_back(name);
  return true;
}

std::optional<std::string> FtpClient::GetTextDirListing(size_t maxBytes) {
  if (!EnsureConnected()) return std::nullopt;
  std::string text;
  ResetTransferState();
  impl_->events = nullptr;
  impl_->sinkText = &text;
  impl_->sinkLimit = maxBytes;
  // The instrument lists only with a name pattern.
  curl_easy_setopt(impl_->curl, CURLOPT_CUSTOMREQUEST, "LIST *");
  const bool ok = Perform(Url(""), FtpFailure::Refused);
  curl_easy_setopt(impl_->curl, CURLOPT_CUSTOMREQUEST, nullptr);
  if (!ok) return std::nullopt;
  return text;
}

bool FtpClient::DeleteRemoteFile(const std::string& name) {
  if (!EnsureConnected()) return false;
  if (!CheckName(name)) return false;
  return PerformCommand("DELE " + name);
}

bool FtpClient::GetFile(const std::string& remoteName, const fs::path& localPath, uint64_t maxBytes) {
  if (!EnsureConnected()) return false;
  if (!CheckName(remoteName)) return false;
  fs::path temp = localPath;
  temp += kPartialDownloadSuffix;
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return Fail(FtpFailure::LocalFile, "Cannot create " + temp.string());
  ResetTransferState();
  impl_->events = events_;
  impl_->sink = f;
  impl_->sinkLimit = maxBytes;
  bool ok = Perform(Url(remoteName), FtpFailure::Refused);
  impl_->sink = nullptr;
  if (std::fclose(f) != 0 && ok) ok = Fail(FtpFailure::LocalFile, "Cannot write " + temp.string());
  std::error_code ec;
  if (ok) {
    fs::rename(temp, localPath, ec);
    if (ec) ok = Fail(FtpFailure::LocalFile, "Cannot rename " + temp.string());
  }
  if (!ok) {
    fs::remove(temp, ec);
    return false;
  }
  if (events_) events_->DownloadFinished();
  return true;
}

bool FtpClient::PutFile(const fs::path& localPath, const std::string& remoteName) {
  if (!EnsureConnected()) return false;
  if (!CheckName(remoteName)) return false;
  std::error_code ec;
  const uint64_t size = fs::file_size(localPath, ec);
  std::FILE* f = ec ? nullptr : std::fopen(localPath.c_str(), "rb");
  if (!f) return Fail(FtpFailure::LocalFile, "Cannot read " + localPath.string());
  ResetTransferState();
  impl_->events = events_;
  impl_->source = f;
  impl_->sourceSize = size;
  impl_->uploading = true;
  curl_easy_setopt(impl_->curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(impl_->curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  const bool ok = Perform(Url(remoteName), FtpFailure::Refused);
  impl_->source = nullptr;
  std::fclose(f);
  if (ok && events_) events_->UploadFinished();
  return ok;
}

bool FtpClient::PutFileFromTextData(const std::string& remoteName, const std::string& text,
                                    const std::string& /*charset*/) {
  if (!EnsureConnected()) return false;
  if (!CheckName(remoteName)) return false;
  ResetTransferState();
  impl_->events = events_;
  impl_->sourceText = &text;
  impl_->sourceSize = text.size();
  impl_->uploading = true;
  curl_easy_setopt(impl_->curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(impl_->curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(text.size()));
  const bool ok = Perform(Url(remoteName), FtpFailure::Refused);
  impl_->sourceText = nullptr;
  if (ok && events_) events_->UploadFinished();
  return ok;
}

}  // namespace tq
