// The data phase of a 64 MiB upload (libcurl's total less its pre-transfer
// time, so connect and login count for neither side): the program's session
// (the window's FtpConnect, then FtpUploadFile with its progress receiver)
// against curl -T, both to a vsftpd that this benchmark starts on a loopback
// port with a configuration of its own, in active and in passive mode. Each
// side runs as a process of its own (the session in a copy of this program),
// so the CPU figures compare like with like. Two CPU figures are printed for
// each side: the whole process (start-up, login and upload), and the upload
// alone, which is the whole less that of the same run with an empty file. A
// second curl beside the first is the control: the spread of curl against
// curl is the noise a ratio must leave before it says more than parity. The
// figures are printed with the goal; a shortfall is not a failure.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "frm_main.h"
#include "transfer_progress.h"
#include "tq/ftp_client.h"
#include "tq/ini_store.h"

namespace fs = std::filesystem;
using namespace tq;

namespace {

constexpr size_t kFileSize = 64u << 20;
constexpr int kRounds = 61;
constexpr const char* kVsftpd = "/usr/sbin/vsftpd";
constexpr const char* kUser = "anonymous";
constexpr const char* kPassword = "bench@";

double CpuSeconds(const rusage& r) {
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

pid_t Spawn(std::vector<std::string> args, int stdoutFd) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (stdoutFd >= 0) ::dup2(stdoutFd, 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

int FreeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

bool Greets(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  char buf[4] = {};
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                  ::recv(s, buf, 3, MSG_WAITALL) == 3 && std::string(buf, 3) == "220";
  ::close(s);
  return ok;
}

// vsftpd on 127.0.0.1 with anonymous uploads into root, run as this user.
class Vsftpd {
 public:
  // The uploads land in root, in memory where there is a RAM disk, so the
  // disk's write-back is not what is measured.
  Vsftpd(const fs::path& folder, const fs::path& root) : port_(FreeLoopbackPort()), root_(root) {
    fs::create_directories(root_ / "bin");
    fs::permissions(root_ / "bin", fs::perms::all);
    const fs::path conf = folder / "vsftpd.conf";
    std::ofstream(conf) << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n"
                        << "listen_port=" << port_ << "\n"
                        << "run_as_launching_user=YES\nbackground=NO\nseccomp_sandbox=NO\n"
                        << "anonymous_enable=YES\nno_anon_password=YES\nanon_root=" << root_.string()
                        << "\nwrite_enable=YES\nanon_upload_enable=YES\nanon_other_write_enable=YES\n"
                        << "local_enable=NO\npasv_enable=YES\nport_enable=YES\nconnect_from_port_20=NO\n"
                        << "xferlog_enable=NO\nvsftpd_log_file=" << (folder / "vsftpd.log").string() << "\n";
    pid_ = Spawn({kVsftpd, conf.string()}, -1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Greets(port_) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~Vsftpd() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  bool Running() const { return Greets(port_); }
  int Port() const { return port_; }

 private:
  int port_;
  pid_t pid_ = -1;
  fs::path root_;
};

struct Sample {
  double dataSeconds = 0, cpuSeconds = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The value below which the given share of the samples lie.
double Percentile(std::vector<double> v, double share) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(share * static_cast<double>(v.size() - 1) + 0.5)];
}

// Runs a child, reads its standard output whole and takes its resources.
bool RunMeasured(std::vector<std::string> args, std::string& out, double& cpuSeconds) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return false;
  const pid_t pid = Spawn(args, pipeFds[1]);
  ::close(pipeFds[1]);
  out.clear();
  char buf[128];
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return false;
  cpuSeconds = CpuSeconds(usage);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (WIFSIGNALED(status))
    std::fprintf(stderr, "%s: ended by signal %d\n", args[0].c_str(), WTERMSIG(status));
  else
    std::fprintf(stderr, "%s: exit status %d\n", args[0].c_str(), WEXITSTATUS(status));
  return false;
}

// The session side, in the child: log in as the window does, upload once,
// print the data phase's seconds.
int SessionUpload(const fs::path& root, int port, const fs::path& file) {
  NullFormHost host;
  TMainForm form(root / "program", &host);
  form.edtIPAddress.caption = "127.0.0.1";
  form.edtFTPPort.caption = std::to_string(port);
  form.edtUserName.caption = kUser;
  form.edtPassword.caption = kPassword;
  form.FWorkFolder = (root / "work").string() + "/";
  FtpClient client;
  MyFtpProgress receiver(form);
  if (!form.FtpConnect(client) || !client.ChangeRemoteDir("bin") ||
      !form.FtpUploadFile(client, receiver, file.string(), "Ours.bin", 0, true)) {
    std::fprintf(stderr, "the session's upload failed: %s\n", client.LastErrorText().c_str());
    return 1;
  }
  std::printf("%.9f\n", client.LastDataPhaseSeconds());
  return 0;
}

bool SessionSample(const fs::path& root, int port, const fs::path& file, Sample& out) {
  std::string text;
  double cpu = 0;
  if (!RunMeasured({fs::read_symlink("/proc/self/exe").string(), "--session", root.string(),
                    std::to_string(port), file.string()},
                   text, cpu))
    return false;
  out = {std::strtod(text.c_str(), nullptr), cpu};
  return out.dataSeconds > 0 || fs::file_size(file) == 0;
}

// curl -T with the program's mode (PASV without EPSV, or PORT without EPRT).
bool CurlUpload(const fs::path& file, int port, bool passive, const char* remote, Sample& out) {
  std::vector<std::string> args = {"/usr/bin/curl", "-sS", "-u", std::string(kUser) + ":" + kPassword,
                                   "-T", file.string(), "-w", "%{time_pretransfer} %{time_total}",
                                   "-o", "/dev/null", "--disable-epsv", "--disable-eprt"};
  if (!passive) args.insert(args.end(), {"--ftp-port", "-"});
  args.push_back("ftp://127.0.0.1:" + std::to_string(port) + "/bin/" + remote);
  std::string text;
  double cpu = 0, pre = 0, total = 0;
  if (!RunMeasured(std::move(args), text, cpu) || std::sscanf(text.c_str(), "%lf %lf", &pre, &total) != 2)
    return false;
  out = {total - pre, cpu};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--session") return SessionUpload(argv[2], std::atoi(argv[3]), argv[4]);
  if (!fs::exists(kVsftpd)) {
    std::printf("skipped: %s is not installed (Debian package vsftpd)\n", kVsftpd);
    return 0;
  }
  const fs::path root = fs::path(TQ_BENCH_ROOT) / ("ftp-upload-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "program");
  fs::create_directories(root / "work");
  const fs::path file = root / "image.bin";
  const fs::path empty = root / "empty.bin";
  std::ofstream(empty, std::ios::binary).flush();
  {
    std::string bytes(kFileSize, '\0');
    std::mt19937 rng(3);
    for (auto& c : bytes) c = static_cast<char>(rng() & 0xFF);
    std::ofstream(file, std::ios::binary) << bytes;
  }
  const fs::path ram = "/dev/shm";
  Vsftpd server(root, (fs::is_directory(ram) ? ram : root) / ("torquelle-ftp-bench-" + std::to_string(::getpid())));
  if (!server.Running()) {
    std::printf("vsftpd did not start; see %s\n", (root / "vsftpd.log").c_str());
    return 0;
  }
  std::printf("64 MiB upload to vsftpd on 127.0.0.1: data phase (total - pretransfer), median of %d;\n"
              "CPU of each side's whole process (start-up, login, upload), and of the upload alone\n"
              "(the whole process less the median of the same run with an empty file)\n",
              kRounds);
  for (bool passive : {false, true}) {
    IniStore(root / "program" / "Torquelle.ini").WriteBool("FTP", "Passive", passive);
    enum Side { kSession, kCurl, kControl, kSides };
    std::vector<Sample> samples[kSides];
    // Start-up, login and an empty upload: what the upload alone is not.
    std::vector<double> emptyCpu[2];
    // The three sides take turns at going first, so all meet the same load.
    for (int round = 0; round < kRounds; ++round) {
      for (int turn = 0; turn < kSides; ++turn) {
        const int side = (round + turn) % kSides;
        Sample sample;
        const bool done = side == kSession
                              ? SessionSample(root, server.Port(), file, sample)
                              : CurlUpload(file, server.Port(), passive, side == kCurl ? "Curl.bin" : "Control.bin",
                                           sample);
        if (!done) {
          std::printf("%s failed\n", side == kSession ? "the session's upload" : "curl -T");
          return 0;
        }
        samples[side].push_back(sample);
        if (side == kControl) continue;
        Sample bare;
        const bool bareDone = side == kSession ? SessionSample(root, server.Port(), empty, bare)
                                               : CurlUpload(empty, server.Port(), passive, "Empty.bin", bare);
        if (!bareDone) {
          std::printf("%s of an empty file failed\n", side == kSession ? "the session's upload" : "curl -T");
          return 0;
        }
        emptyCpu[side].push_back(bare.cpuSeconds);
      }
    }
    // Each round's runs met the same load: their ratios are the figures.
    std::vector<double> ratios, control, seconds[kSides], cpu[kSides];
    for (int side = 0; side < kSides; ++side)
      for (const Sample& sample : samples[side]) {
        seconds[side].push_back(sample.dataSeconds);
        cpu[side].push_back(sample.cpuSeconds);
      }
    for (int i = 0; i < kRounds; ++i) {
      ratios.push_back(seconds[kCurl][i] / seconds[kSession][i]);
      control.push_back(seconds[kCurl][i] / seconds[kControl][i]);
    }
    const double ratio = Median(ratios), low = Percentile(control, 0.1), high = Percentile(control, 0.9);
    // A ratio inside the spread of curl against itself is parity.
    const char* verdict = ratio < low    ? "slower than curl beyond the noise"
                          : ratio > high ? "faster than curl beyond the noise"
                                         : "parity, inside the noise";
    const double wholeSession = Median(cpu[kSession]), wholeCurl = Median(cpu[kCurl]);
    const double uploadSession = wholeSession - Median(emptyCpu[kSession]);
    const double uploadCurl = wholeCurl - Median(emptyCpu[kCurl]);
    std::printf("%-7s session %7.1f MB/s  curl -T %7.1f MB/s\n"
                "        CPU of the whole process: session %.3f s, curl %.3f s, session / curl %.2f\n"
                "        CPU of the upload alone:  session %.3f s, curl %.3f s, session / curl %.2f\n"
                "        session / curl %.3f (goal 0.95 %s)  control curl / curl %.3f, 10-90%% %.3f-%.3f: %s\n",
                passive ? "passive" : "active", kFileSize / Median(seconds[kSession]) / 1e6,
                kFileSize / Median(seconds[kCurl]) / 1e6, wholeSession, wholeCurl, wholeSession / wholeCurl,
                uploadSession, uploadCurl, uploadSession / uploadCurl, ratio, ratio >= 0.95 ? "met" : "missed",
                Median(control), low, high, verdict);
  }
  fs::remove_all(root);
  // A report, not a timed test: the run succeeds whatever the figures.
  return 0;
}
