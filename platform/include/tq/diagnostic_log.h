#pragma once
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

}  // namespace tq
