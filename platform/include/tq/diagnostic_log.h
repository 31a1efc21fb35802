#pragma once
#include <filesystem>
#include <memory>
#include <string>

namespace tq {

// The optional diagnostic log: results-log lines and run separators.
class IDiagnosticLog {
 public:
  virtual ~IDiagnosticLog() = default;
  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool on) = 0;
  virtual void Send(const std::string& text) = 0;
  virtual void Separator() = 0;
  virtual void ResetSeparator() = 0;
};

class NullDiagnosticLog : public IDiagnosticLog {
 public:
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool on) override { enabled_ = on; }
  void Send(const std::string&) override {}
  void Separator() override {}
  void ResetSeparator() override {}

 private:
  bool enabled_ = false;
};

// One file per date under <program folder>/Logs ("Torquelle_YYYY-MM-DD.log"),
// written through spdlog's daily file sink. The folder and file are made on
// the first line sent while enabled.
class DailyFileDiagnosticLog : public IDiagnosticLog {
 public:
  explicit DailyFileDiagnosticLog(std::filesystem::path programFolder);
  ~DailyFileDiagnosticLog() override;
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool on) override { enabled_ = on; }
  void Send(const std::string& text) override;
  void Separator() override;
  void ResetSeparator() override;
  // The file's base path (the sink adds the date to it).
  std::filesystem::path BasePath() const { return folder_ / "Torquelle.log"; }

 private:
  void Write(const std::string& text);
  struct Sink;
  std::filesystem::path folder_;
  std::unique_ptr<Sink> sink_;
  bool enabled_ = false;
};

}  // namespace tq
