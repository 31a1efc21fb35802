#pragma once
#include <filesystem>
#include <functional>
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

// One file per date under <folder>/Logs ("Torquelle_YYYY-MM-DD.log"),
// written through spdlog's daily file sink. The folder and file are made on
// the first line sent while enabled; when they cannot be, the lines go below
// <fallback>/Logs instead, and without a fallback the log stays off.
class DailyFileDiagnosticLog : public IDiagnosticLog {
 public:
  explicit DailyFileDiagnosticLog(std::filesystem::path folder, std::filesystem::path fallback = {});
  ~DailyFileDiagnosticLog() override;
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool on) override { enabled_ = on; }
  void Send(const std::string& text) override;
  void Separator() override;
  void ResetSeparator() override;
  // The file's base path (the sink adds the date to it).
  std::filesystem::path BasePath() const { return folder_ / "Torquelle.log"; }
  // Told once, when the log cannot be written where it belongs: why, and
  // where it went instead. The log has settled by then, so the report may
  // send a line to it.
  void OnMoved(std::function<void(const std::string&)> report) { moved_ = std::move(report); }

 private:
  void Write(const std::string& text);
  // Opens the file below folder; false with why when it cannot.
  bool Open(const std::filesystem::path& folder, std::string& why);
  struct Sink;
  std::filesystem::path folder_;
  std::filesystem::path fallback_;
  std::unique_ptr<Sink> sink_;
  bool enabled_ = false;
  bool failed_ = false;
  std::function<void(const std::string&)> moved_;
};

}  // namespace tq
