#pragma once
// Starts the loopback FTP instrument in a folder of its own and stops it
// again. The instrument picks a free port on 127.0.0.1 and reports it.
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tq::sim {

inline constexpr const char* kFaultFilePrefix = "file=";
// kRefuseNthPrefix + "CWD config@3": that command line, as sent, is
// answered 550 the third time only.
inline constexpr const char* kRefuseNthPrefix = "refuse=";

struct FtpInstrumentOptions {
  std::string user = "admin";
  std::string password = "pw";
  std::string firmware = "3.005";
  std::string modelCode = "8600";
  double resetSeconds = 1.0;
  bool oldCfgBit = false;
  std::string configVersion = "";  // version text of B8600_Config_Current.brf
  // Names of ftp_instrument.py --fault; kFaultFilePrefix + a file name aims
  // the upload faults at uploads of that file only; kRefuseNthPrefix + a
  // command and its occurrence refuses that one sending.
  std::vector<std::string> faults;
};

class FtpInstrument {
 public:
  // root is created when missing; it holds the instrument's "bin" and
  // "config" and the trace file.
  FtpInstrument(const std::filesystem::path& root, const FtpInstrumentOptions& options = {});
  ~FtpInstrument();
  FtpInstrument(const FtpInstrument&) = delete;
  FtpInstrument& operator=(const FtpInstrument&) = delete;

  bool Running() const { return port_ > 0; }
  int Port() const { return port_; }
  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path Bin() const { return root_ / "bin"; }
  std::filesystem::path Config() const { return root_ / "config"; }
  std::filesystem::path TracePath() const { return root_ / "trace.log"; }
  std::string Trace() const;
  // The commands of the trace that the instrument's small server would not
  // understand: a folder change other than one name or "../", a listing
  // without a name pattern, a name with a folder in it.
  static std::vector<std::string> ForeignCommandForms(const std::string& trace);
  void Stop();

 private:
  std::filesystem::path root_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace tq::sim
