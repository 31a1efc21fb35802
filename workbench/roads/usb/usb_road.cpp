// The USB debug adapter road: erase, connect, adapter information, the
// parts of the image set, restart, disconnect; one log line per step.
#include "roads/usb/usb_road.h"

#include <filesystem>

#include "frm_main.h"
#include "roads/roads.h"
#include "run_context.h"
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
  UsbRun(RunContext& run, IUsbAdapter& adapter, RunVerdict& verdict)
      : run_(run), adapter_(adapter), verdict_(verdict) {}
  // The status of the last adapter call.
  int32_t Result() const { return result_; }

  void Flash(const UsbImageSet& set);

 private:
  std::string Word(const std::string& text) const {
    const auto at = text.find("%s");
    return at == std::string::npos ? text : text.substr(0, at) + run_.DeviceWord() + text.substr(at + 2);
  }
  void Grow(int share) { run_.SetProgress(run_.Progress() + share); }
  bool Cancelled() const { return run_.Cancelled(); }
  // Every step after a failed one or a Cancel is skipped.
  bool Going() const { return result_ >= 0 && !Cancelled(); }
  // Every adapter call blocks until the adapter is done; the window stays
  // alive meanwhile. All of a run's calls share one thread.
  template <class Call>
  auto Adapter(Call call) {
    return worker_.Call(run_, [this, call] { return call(adapter_); });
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
  StepStatus Skipped() const { return {result_, {}, Cancelled()}; }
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

  RunContext& run_;
  IUsbAdapter& adapter_;
  RunVerdict& verdict_;
  int32_t result_ = 0;
  WorkerThread worker_;
};

void UsbRun::ReportUsbStep(const StepStatus& step, int share, const std::string& failure,
                           const std::string& success) {
  if (step.status >= 0 && !step.cancelled) {
    Grow(share);
    run_.Log(success);
    return;
  }
  run_.Log(failure);
  if (step.cancelled) {
    run_.Log("*** Process Cancelled");
    run_.Log("\tFirmware may not be properly loaded and device may not run");
    run_.Log("\tReload firmware again");
  } else {
    run_.Log(step.errorText);
  }
}

void UsbRun::End(Outcome outcome) {
  if (outcome == Outcome::Success) {
    run_.Log("");
    run_.Log(Word("Successfully Flashed %s"));
  } else {
    const std::string line = Word("*** Unable to Flash %s");
    if (outcome == Outcome::Failure) run_.Log(line);
    if (Cancelled())
      verdict_.Cancel(kFlashingError);
    else
      verdict_.Fail(kFlashingError, line);
  }
  run_.SetBusy(false);
}

void UsbRun::Flash(const UsbImageSet& set) {
  const int model = run_.ModelIndex();
  const int protocolFlag = UsbProtocolFlag(model);
  const int ravixFlag = UsbRavixFlag(model);
  run_.SetBusy(true);
  result_ = 0;
    run_.SetProgress(0);

  // A connection an earlier run left open is closed silently.
  if (Adapter([](IUsbAdapter& a) { return a.IsConnected(); }) != 0)
    result_ = Adapter([](IUsbAdapter& a) { return a.Disconnect(); });

  // A cancel taken at an announcement line skips the call it announces and
  // stays the outcome. Every other step runs only while the status holds.
  run_.Log("Erasing Old Firmware...");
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
    result_ = erase.status;
  }
  ReportUsbStep(erase, kEraseShare, "Unable to Erase Firmware", "Erased Firmware");

  bool connected = false;
  if (Going()) {
    const StepStatus connect =
        Step([protocolFlag](IUsbAdapter& a) { return a.Connect("", protocolFlag, 0, 0); });
    connected = connect.status >= 0;
    result_ = connect.status;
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
    result_ = sn.status;
    ReportUsbStep(sn, kInfoShare, "Unable to Get USB Device SN",
                  sn.status >= 0 ? "\tUSB Debug Adapter SN = " + serialNumber : "");
  }
  if (Going()) {
    const int version = Adapter([](IUsbAdapter& a) { return a.GetFirmwareVersion(); });
    ReportUsbStep({result_, {}}, kInfoShare, "Unable to get USB Adapter Firmware",
                  "\tUSB Debug Adapter Firmware Version = " + std::to_string(version));
  }
  if (Going()) {
    std::string version;
    const StepStatus dll = Step([&version](IUsbAdapter& a) { return a.GetDllVersion(version); });
    result_ = dll.status;
    ReportUsbStep(dll, kInfoShare, "Unable to get USB DLL Version",
                  "\tUSB DLL (USBHID.DLL) Version = " + version);
  }

  const int count = static_cast<int>(set.parts.size());
  for (int part = 1; part <= count && Going(); ++part) {
    const std::string& path = set.parts[part - 1];
    run_.Log("Uploading File " + std::to_string(part) + " of " + std::to_string(count) +
                  "... " + std::filesystem::path(path).filename().string());
    StepStatus download = Skipped();
    if (!Cancelled()) {
      download = Step([&path, ravixFlag, part, protocolFlag](IUsbAdapter& a) {
        return a.DownloadHex(path, 0, ravixFlag, 0, part, protocolFlag);
      });
      result_ = download.status;
    }
    ReportUsbStep(download, kImageShare / count, "Unable to Upload file", "File Uploaded");
  }

  if (Going()) {
    Grow(kStepGap);
    const StepStatus restart = Step([](IUsbAdapter& a) { return a.RunTarget(); });
    result_ = restart.status;
    ReportUsbStep(restart, kRestartShare, Word("Unable to Restart %s"), Word("%s Restarted"));
  }

  Grow(kStepGap);
  const StepStatus disconnect = Step([](IUsbAdapter& a) { return a.Disconnect(); });
  ReportUsbStep(disconnect, kDisconnectShare, Word("Unable to Disconnect from %s"),
                Word("Disconnecting from %s..."));
  if (Going()) result_ = disconnect.status;

  run_.SetProgress(100);
  End(Going() ? Outcome::Success : Outcome::Failure);
}

// A run refused before any adapter call: the reason and the outcome line.
void RefuseUsbRun(RunContext& run, RunVerdict& verdict, const std::string& reason) {
  run.Log(reason);
  run.Log("*** Unable to Flash " + run.DeviceWord());
  verdict.Fail(kFlashingError, reason);
}

}  // namespace

int32_t FlashUsbAdapter(RunContext& run, const UsbAdapterSource& source, RunVerdict& verdict) {
  const UsbImageSet set = CheckUsbImageSet(run.FlashFile());
  if (set.error != UsbImageSetError::None) {
    RefuseUsbRun(run, verdict, UsbImageSetErrorText(set));
    return 0;
  }
  const UsbAdapterLoad load = source();
  if (!load.adapter) {
    RefuseUsbRun(run, verdict, "*** ERROR: " + UsbAdapterLoadErrorText(load));
    return 0;
  }
  UsbRun usb(run, *load.adapter, verdict);
  usb.Flash(set);
  return usb.Result();
}

int UsbProtocolFlag(int modelIndex) {
  return modelIndex == kModelRavix || modelIndex == kModel490 ? 1 : 0;
}

int UsbRavixFlag(int modelIndex) { return modelIndex == kModelRavix ? 1 : 0; }

void RunUsbAdapterFlash(TMainForm& form, const UsbAdapterSource& source) {
  RunVerdictScope ended(form, RunEnding::Usb);
  form.FResultCode = 0;
  form.ClearCancelForNewRun();
  FormRunContext context(form);
  form.FResultCode = FlashUsbAdapter(context, source, ended.verdict());
  ended.End();
}

void RunUsbAdapterFlash(TMainForm& form) {
  RunUsbAdapterFlash(form, [&form] {
    return LoadInstalledUsbAdapter(form.Installation(), form.ProgramFolder());
  });
}

}  // namespace tq
