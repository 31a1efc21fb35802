// The USB debug adapter road: erase, connect, adapter information, the
// parts of the image set, restart, disconnect; one log line per step.
#include "roads/usb/usb_road.h"

#include <filesystem>

#include "frm_main.h"
#include "roads/roads.h"
#include "roads/usb/usb_image_set.h"
#include "worker_call.h"

namespace tq {

namespace {

constexpr int kModelRavix = 9;
constexpr int kModelHalvoPlus = 10;
constexpr int kModel490 = 15;

// Progress shares of the steps; the bar is set to 100 at the end.
constexpr int kEraseShare = 4, kConnectShare = 1, kInfoShare = 5, kImageShare = 60,
              kRestartShare = 10, kDisconnectShare = 30, kStepGap = 5;

class UsbRun {
 public:
  UsbRun(TMainForm& form, IUsbAdapter& adapter, RunVerdict& verdict)
      : form_(form), adapter_(adapter), verdict_(verdict) {}

  void Flash(const UsbImageSet& set);

 private:
  std::string Word(const std::string& text) const {
    const auto at = text.find("%s");
    return at == std::string::npos ? text : text.substr(0, at) + form_.FDeviceWord + text.substr(at + 2);
  }
  void Grow(int share) { form_.SetProgress(form_.ProgressBar.position + share); }
  bool Cancelled() const { return form_.FCancelRequested; }
  // Every step after a failed one or a Cancel is skipped.
  bool Going() const { return form_.FResultCode >= 0 && !Cancelled(); }
  // Every adapter call blocks until the adapter is done; the window stays
  // alive meanwhile. All of a run's calls share one thread.
  template <class Call>
  auto Adapter(Call call) {
    return worker_.Call(form_, [this, call] { return call(adapter_); });
  }
  // The status of a step's call and, when it failed, the library's text for
  // it, asked on the same thread right after: the library may keep its last
  // error per thread, and any later call may replace it.
  struct StepStatus {
    int status = 0;
    std::string errorText;
    bool cancelled = false;  // a Cancel skipped the step's call
  };
  // The status a step has when its call is skipped.
  StepStatus Skipped() const { return {form_.FResultCode, {}, Cancelled()}; }
  template <class Call>
  StepStatus Step(Call call) {
    return Adapter([call](IUsbAdapter& a) {
      StepStatus step{call(a), {}};
      if (step.status < 0) step.errorText = a.ErrorText(step.status);
      return step;
    });
  }
  void ReportUsbStep(const StepStatus& step, int share, const std::string& failure,
                     const std::string& success);
  // The outcome: the log line and the verdict. A run that never connected
  // ends without a line of its own.
  enum class Outcome { Success, Failure, NotConnected };
  void End(Outcome outcome);

  TMainForm& form_;
  IUsbAdapter& adapter_;
  RunVerdict& verdict_;
  WorkerThread worker_;
};

void UsbRun::ReportUsbStep(const StepStatus& step, int share, const std::string& failure,
                           const std::string& success) {
  if (step.status >= 0 && !step.cancelled) {
    Grow(share);
    form_.LogLine(success);
    return;
  }
  form_.LogLine(failure);
  if (step.cancelled) {
    form_.LogLine("*** Process Cancelled");
    form_.LogLine("\tFirmware may not be properly loaded and device may not run");
    form_.LogLine("\tReload firmware again");
  } else {
    form_.LogLine(step.errorText);
  }
}

void UsbRun::End(Outcome outcome) {
  if (outcome == Outcome::Success) {
    form_.LogLine("");
    form_.LogLine(Word("Successfully Flashed %s"));
  } else {
    const std::string line = Word("*** Unable to Flash %s");
    if (outcome == Outcome::Failure) form_.LogLine(line);
    if (Cancelled())
      verdict_.Cancel(kFlashingError);
    else
      verdict_.Fail(kFlashingError, line);
  }
  form_.SetBusyState(false);
}

void UsbRun::Flash(const UsbImageSet& set) {
  const int model = form_.ModelIndex();
  const int protocolFlag = UsbProtocolFlag(model);
  const int ravixFlag = UsbRavixFlag(model);
  form_.SetBusyState(true);
  form_.FResultCode = 0;
  form_.ClearCancelForNewRun();
  form_.SetProgress(0);

  // A connection an earlier run left open is closed silently.
  if (Adapter([](IUsbAdapter& a) { return a.IsConnected(); }) != 0)
    form_.FResultCode = Adapter([](IUsbAdapter& a) { return a.Disconnect(); });

  // A cancel taken at an announcement line skips the call it announces and
  // stays the outcome. Every other step runs only while the status holds.
  form_.LogLine("Erasing Old Firmware...");
  StepStatus erase = Skipped();
  if (!Cancelled()) {
    auto call = [protocolFlag](IUsbAdapter& a) { return a.EraseFlash("", 1, protocolFlag); };
    if (model == kModelHalvoPlus) {
      // Its erase never fails the run: the status is not even asked about.
      Adapter(call);
      erase = {0, {}};
    } else {
      erase = Step(call);
    }
    form_.FResultCode = erase.status;
  }
  ReportUsbStep(erase, kEraseShare, "Unable to Erase Firmware", "Erased Firmware");

  bool connected = false;
  if (Going()) {
    const StepStatus connect =
        Step([protocolFlag](IUsbAdapter& a) { return a.Connect("", protocolFlag, 0, 0); });
    connected = connect.status >= 0;
    form_.FResultCode = connect.status;
    ReportUsbStep(connect, kConnectShare, Word("Unable to Connect %s..."), Word("Connecting to %s..."));
  }
  if (!connected) {
    // Nothing to disconnect: the erase or the connect failed, or a cancel
    // came before the connect.
    End(Outcome::NotConnected);
    return;
  }

  if (Going()) {
    std::string serialNumber;
    const StepStatus sn =
        Step([&serialNumber](IUsbAdapter& a) { return a.GetSerialNumber(0, serialNumber); });
    form_.FResultCode = sn.status;
    ReportUsbStep(sn, kInfoShare, "Unable to Get USB Device SN",
                  sn.status >= 0 ? "\tUSB Debug Adapter SN = " + serialNumber : "");
  }
  if (Going()) {
    const int version = Adapter([](IUsbAdapter& a) { return a.GetFirmwareVersion(); });
    ReportUsbStep({form_.FResultCode, {}}, kInfoShare, "Unable to get USB Adapter Firmware",
                  "\tUSB Debug Adapter Firmware Version = " + std::to_string(version));
  }
  if (Going()) {
    std::string version;
    const StepStatus dll = Step([&version](IUsbAdapter& a) { return a.GetDllVersion(version); });
    form_.FResultCode = dll.status;
    ReportUsbStep(dll, kInfoShare, "Unable to get USB DLL Version",
                  "\tUSB DLL (USBHID.DLL) Version = " + version);
  }

  const int count = static_cast<int>(set.parts.size());
  for (int part = 1; part <= count && Going(); ++part) {
    const std::string& path = set.parts[part - 1];
    form_.LogLine("Uploading File " + std::to_string(part) + " of " + std::to_string(count) +
                  "... " + std::filesystem::path(path).filename().string());
    StepStatus download = Skipped();
    if (!Cancelled()) {
      download = Step([&path, ravixFlag, part, protocolFlag](IUsbAdapter& a) {
        return a.DownloadHex(path, 0, ravixFlag, 0, part, protocolFlag);
      });
      form_.FResultCode = download.status;
    }
    ReportUsbStep(download, kImageShare / count, "Unable to Upload file", "File Uploaded");
  }

  if (Going()) {
    Grow(kStepGap);
    const StepStatus restart = Step([](IUsbAdapter& a) { return a.RunTarget(); });
    form_.FResultCode = restart.status;
    ReportUsbStep(restart, kRestartShare, Word("Unable to Restart %s"), Word("%s Restarted"));
  }

  Grow(kStepGap);
  const StepStatus disconnect = Step([](IUsbAdapter& a) { return a.Disconnect(); });
  ReportUsbStep(disconnect, kDisconnectShare, Word("Unable to Disconnect from %s"),
                Word("Disconnecting from %s..."));
  if (Going()) form_.FResultCode = disconnect.status;

  form_.SetProgress(100);
  End(Going() ? Outcome::Success : Outcome::Failure);
}

// A run refused before any adapter call: the reason and the outcome line.
void RefuseUsbRun(TMainForm& form, RunVerdict& verdict, const std::string& reason) {
  form.LogLine(reason);
  form.LogLine("*** Unable to Flash " + form.FDeviceWord);
  verdict.Fail(kFlashingError, reason);
}

void FlashUsbAdapter(TMainForm& form, const UsbAdapterSource& source, RunVerdict& verdict) {
  form.FResultCode = 0;
  form.ClearCancelForNewRun();
  const UsbImageSet set = CheckUsbImageSet(form.edFlashFile.caption);
  if (set.error != UsbImageSetError::None) {
    RefuseUsbRun(form, verdict, UsbImageSetErrorText(set));
    return;
  }
  const UsbAdapterLoad load = source();
  if (!load.adapter) {
    RefuseUsbRun(form, verdict, "*** ERROR: " + UsbAdapterLoadErrorText(load));
    return;
  }
  UsbRun(form, *load.adapter, verdict).Flash(set);
}

}  // namespace

int UsbProtocolFlag(int modelIndex) {
  return modelIndex == kModelRavix || modelIndex == kModel490 ? 1 : 0;
}

int UsbRavixFlag(int modelIndex) { return modelIndex == kModelRavix ? 1 : 0; }

void RunUsbAdapterFlash(TMainForm& form, const UsbAdapterSource& source) {
  RunVerdictScope run(form, RunEnding::Usb);
  FlashUsbAdapter(form, source, run.verdict());
  run.End();
}

void RunUsbAdapterFlash(TMainForm& form) {
  RunUsbAdapterFlash(form, [&form] {
    return LoadInstalledUsbAdapter(form.Installation(), form.ProgramFolder());
  });
}

}  // namespace tq
