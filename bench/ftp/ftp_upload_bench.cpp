// Uploads a 16 MiB file to the loopback instrument through the window's
// FtpUploadFile (progress receiver attached) and with curl -T, in active
// and in passive mode, and reports the throughput ratio (goal: 0.9 or more).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frm_main.h"
#include "ftp_instrument_launcher.h"
#include "transfer_progress.h"
#include "tq/ftp_client.h"
#include "tq/ini_store.h"

namespace fs = std::filesystem;
using namespace tq;

namespace {

constexpr size_t kFileSize = 16u << 20;
constexpr int kRounds = 7;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs curl -T and returns its own upload speed in bytes per second.
double CurlUpload(const fs::path& file, int port, bool passive) {
  int out[2];
  if (::pipe(out) != 0) return 0;
  const std::string url = "ftp://127.0.0.1:" + std::to_string(port) + "/bin/Curl.bin";
  std::vector<std::string> args = {"/usr/bin/curl", "-sS", "-u", "admin:pw", "-T", file.string(),
                                   "-w", "%{speed_upload}", "-o", "/dev/null"};
  if (passive) {
    args.push_back("--disable-epsv");
  } else {
    args.push_back("--ftp-port");
    args.push_back("-");
  }
  args.push_back(url);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[128];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return std::atof(text.c_str());
}

}  // namespace

int main() {
  const fs::path root = fs::path(TQ_BENCH_ROOT) / ("ftp-upload-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "program");
  fs::create_directories(root / "work");
  const fs::path file = root / "image.bin";
  {
    std::string bytes(kFileSize, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    std::ofstream(file, std::ios::binary) << bytes;
  }
  sim::FtpInstrument instrument(root / "instrument");
  if (!instrument.Running()) {
    std::fprintf(stderr, "instrument did not start\n");
    return 1;
  }

  for (bool passive : {false, true}) {
    IniStore(root / "program" / "Torquelle.ini").WriteBool("FTP", "Passive", passive);
    NullFormHost host;
    TMainForm form(root / "program", &host);
    form.edtIPAddress.caption = "127.0.0.1";
    form.edtFTPPort.caption = std::to_string(instrument.Port());
    form.edtUserName.caption = "admin";
    form.edtPassword.caption = "pw";
    form.FWorkFolder = (root / "work").string() + "/";
    FtpClient client;
    MyFtpProgress receiver(form);
    if (!form.FtpConnect(client) || !client.ChangeRemoteDir("bin")) {
      std::fprintf(stderr, "connect failed: %s\n", client.LastErrorText().c_str());
      return 1;
    }
    std::vector<double> ours, curls;
    for (int round = 0; round < kRounds; ++round) {
      const auto start = std::chrono::steady_clock::now();
      if (!form.FtpUploadFile(client, receiver, file.string(), "Ours.bin", 0, true)) {
        std::fprintf(stderr, "upload failed\n");
        return 1;
      }
      ours.push_back(static_cast<double>(kFileSize) / Seconds(std::chrono::steady_clock::now() - start));
      curls.push_back(CurlUpload(file, instrument.Port(), passive));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(curls.begin(), curls.end());
    const double o = ours[kRounds / 2], c = curls[kRounds / 2];
    const double ratio = c > 0 ? o / c : 0;
    std::printf("%-7s 16 MiB upload: session %.1f MB/s, curl -T %.1f MB/s, ratio %.2f (median of %d)\n",
                passive ? "passive" : "active", o / 1e6, c / 1e6, ratio, kRounds);
  }
  fs::remove_all(root);
  // A report, not a timed test: the ratio is printed, the run succeeds.
  return 0;
}
