#pragma once
// What a road needs of the program while it runs, and no more: the log,
// progress, the cancel state, the pump, the settings, the busy state and
// the failure reporter. A road that takes it runs without a window, and
// cannot set a caption behind its verdict's back.
#include <string>

#include "transfer_progress.h"

namespace tq {
class InstallationSettings;
class TMainForm;

class RunContext {
 public:
  virtual ~RunContext() = default;
  virtual void Log(const std::string& line) = 0;
  virtual void SetProgress(int percent) = 0;
  virtual int Progress() const = 0;
  // A transfer's progress report: the bar and a pump; true once the run
  // was cancelled.
  virtual bool TransferPercent(int percent) = 0;
  virtual bool Cancelled() const = 0;
  virtual void Pump() = 0;
  virtual bool BatchRun() const = 0;
  virtual const InstallationSettings& Installation() const = 0;
  virtual std::string FlashFile() const = 0;
  virtual int ModelIndex() const = 0;
  // The word that names the instrument in messages ("Brenvik" ...).
  virtual std::string DeviceWord() const = 0;
  virtual void SetBusy(bool busy) = 0;
  // The communication roads' failure report: its lines, bit 16 and the
  // failure sound.
  virtual void ReportCommunicationError(const std::string& text, const std::string& detail) = 0;
};

// The main window as a run's context; transfers report through the
// socket progress receiver.
class FormRunContext : public RunContext {
 public:
  explicit FormRunContext(TMainForm& form) : form_(form), receiver_(form) {}
  void Log(const std::string& line) override;
  void SetProgress(int percent) override;
  int Progress() const override;
  bool TransferPercent(int percent) override { return receiver_.ReportPercentDone(percent); }
  bool Cancelled() const override { return receiver_.QueryAbort(); }
  void Pump() override;
  bool BatchRun() const override;
  const InstallationSettings& Installation() const override;
  std::string FlashFile() const override;
  int ModelIndex() const override;
  std::string DeviceWord() const override;
  void SetBusy(bool busy) override;
  void ReportCommunicationError(const std::string& text, const std::string& detail) override;

 private:
  TMainForm& form_;
  MySocketProgress receiver_;
};

}  // namespace tq
