#pragma once
// A road's run context without a window: it records what the road logs,
// its bar and the busy state it asks for, and cancels when told.
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "run_context.h"
#include "tq/installation.h"

namespace tq::test {

class ScriptedContext : public RunContext {
 public:
  ScriptedContext(const std::filesystem::path& folder, std::string flashFile, int model = 0)
      : installation_(folder), flashFile_(std::move(flashFile)), model_(model) {}
  // Every log line pumps, as the window's does.
  void Log(const std::string& line) override {
    lines.push_back(line);
    Pump();
  }
  void SetProgress(int percent) override { progress = percent; }
  int Progress() const override { return progress; }
  bool TransferPercent(int percent) override {
    progress = percent;
    return cancelled;
  }
  bool Cancelled() const override { return cancelled; }
  void Pump() override {
    if (onPump) onPump();
  }
  bool BatchRun() const override { return false; }
  const InstallationSettings& Installation() const override { return installation_; }
  std::string FlashFile() const override { return flashFile_; }
  int ModelIndex() const override { return model_; }
  std::string DeviceWord() const override { return "Brenvik"; }
  void SetBusy(bool busy) override { busyChanges.push_back(busy); }
  void ReportCommunicationError(const std::string& text, const std::string&) override {
    lines.push_back("*** ERROR: " + text);
  }

  std::vector<std::string> lines;
  std::vector<bool> busyChanges;
  int progress = 0;
  bool cancelled = false;
  std::function<void()> onPump;

 private:
  InstallationSettings installation_;
  std::string flashFile_;
  int model_;
};

}  // namespace tq::test
