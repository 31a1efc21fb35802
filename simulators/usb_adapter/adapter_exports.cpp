// The simulated USB debug adapter: the flash-utility library's exports over
// a virtual target. Every call is appended to the scenario's trace as
//   Name(arg, ...) = status
// and a scenario may fail any call with a status of its choice.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "intel_hex.h"
#include "scenario.h"
#include "target_flash.h"
#include "tq/export.h"

namespace tq::sim {
namespace {

// Statuses the exports return: zero for success and negative values for failure, each with a
// generic text in GenericText.
enum Status : int {
  kOk = 0,
  kNoAdapter = -1,
  kNotConnected = -2,
  kBadHex = -3,
  kUnreadableHex = -4,
  kOutOfRange = -5,
  kNotErased = -6,
  kFlashWriteFailed = -7,
  kScripted = -8,
};

// Adapter state shared by all threads; every Call holds mutex for its whole life, and the state is
// reset when a call names another scenario file.
struct Adapter {
  std::mutex mutex;
  std::filesystem::path scenarioFile;  // the scenario the state below belongs to
  bool connected = false;
  // Hold the texts whose c_str() the getters hand out, so the pointers stay valid until that
  // getter fills the string again.
  std::string serialNumber, dllVersion;
};

// A function-local static, built on first use whatever order static objects in other files are
// initialised in.
Adapter& State() {
  static Adapter adapter;
  return adapter;
}

// As vendor libraries do, the text of the last failure is kept per thread:
// only the thread whose call failed learns why.
struct LastFailure {
  // Like the adapter state, a thread's last failure is dropped when a call names another scenario,
  // so a text from an earlier scenario is never reported.
  std::filesystem::path scenarioFile;
  int status = 0;
  std::string text;
};

LastFailure& ThreadsLastFailure() {
  thread_local LastFailure failure;
  return failure;
}

// A null pointer is traced as an empty quoted string.
std::string Quote(const char* text) { return std::string("\"") + (text ? text : "") + "\""; }

// One call: the scenario as it stands now, the adapter's state reset when
// another scenario is named, and the trace line written on the way out.
class Call {
 public:
  // The adapter lock is taken before the scenario is loaded, so calls from several threads run and
  // are traced one at a time; it is released only when the Call is destroyed, after Done has
  // written the trace line.
  explicit Call(const char* name) : name_(name), lock_(State().mutex) {
    scenario_ = LoadScenario();
    Adapter& a = State();
    // A new scenario starts the adapter connected or not as the scenario says; when no scenario
    // loads, the state stays as it was.
    if (scenario_ && scenario_->file != a.scenarioFile) {
      a.scenarioFile = scenario_->file;
      a.connected = scenario_->leftConnected;
    }
    LastFailure& f = ThreadsLastFailure();
    if (scenario_ && scenario_->file != f.scenarioFile) f = {scenario_->file, 0, {}};
  }
  // Arguments are joined with ", " in the order given, e.g. AdapterConnect("X", 1, 2, 3) traces
  // its arguments as "X", 1, 2, 3.
  Call& Arg(const std::string& v) {
    args_ += (args_.empty() ? "" : ", ") + v;
    return *this;
  }
  Call& Arg(int v) { return Arg(std::to_string(v)); }

  const std::optional<Scenario>& scenario() const { return scenario_; }
  Adapter& adapter() { return State(); }

  // The scripted failure of this call, or the status given.
  int Result(int status, int part = 0) {
    // A scripted failure for this call name and part replaces the status and becomes this thread's
    // last failure; a nonzero part is named in its text, e.g. "Scripted failure of
    // AdapterDownloadHex part 2".
    if (scenario_)
      if (auto scripted = scenario_->Failure(name_, part))
        return Failed(*scripted, "Scripted failure of " + name_ +
                                     (part ? " part " + std::to_string(part) : ""));
    return status;
  }
  int Failed(int status, const std::string& text) {
    // Only negative statuses are recorded, so a scripted non-negative status leaves the last
    // failure as it was.
    if (status < 0) {
      ThreadsLastFailure().status = status;
      ThreadsLastFailure().text = text;
    }
    return status;
  }
  int Done(int status) {
    // Without a scenario nothing is delayed or traced and the status is just returned.
    if (scenario_) {
      // The call returns, and its trace line appears, only after its delay.
      std::this_thread::sleep_for(scenario_->Delay(name_));
      // A hold first writes "<hold>.held" to show the call has arrived, then waits, still holding
      // the adapter lock, until the file named by hold exists; every other call waits meanwhile.
      if (const auto hold = scenario_->Hold(name_); !hold.empty()) {
        std::ofstream(hold.string() + ".held").put('\n');
        while (!std::filesystem::exists(hold)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      std::ofstream trace(scenario_->trace, std::ios::app);
      // One line per call, e.g. "AdapterRunTarget() = -2".
      trace << name_ << "(" << args_ << ") = " << status << "\n";
      // When the scenario names a threads file, each call's name and calling thread id are
      // appended to it as well.
      if (!scenario_->threads.empty())
        std::ofstream(scenario_->threads, std::ios::app) << name_ << " " << std::this_thread::get_id() << "\n";
    }
    return status;
  }

 private:
  std::string name_;
  std::string args_;
  std::unique_lock<std::mutex> lock_;
  std::optional<Scenario> scenario_;
};

// Used when a failure has no detailed text of its own; any status not listed gets the
// unknown-error text.
const char* GenericText(int status) {
  switch (status) {
    case kNoAdapter: return "No USB debug adapter found";
    case kNotConnected: return "The adapter is not connected to a target";
    case kBadHex: return "Invalid HEX file";
    case kUnreadableHex: return "HEX file cannot be read";
    case kOutOfRange: return "HEX data lies outside the target's flash";
    case kNotErased: return "Target flash is not erased";
    case kFlashWriteFailed: return "Target flash cannot be written";
    case kScripted: return "Scripted failure";
    default: return "Unknown adapter error";
  }
}

// Upper-case hex with a 0x prefix, e.g. 32768 gives 0x8000.
std::string Hex(uint32_t v) {
  std::ostringstream s;
  s << "0x" << std::hex << std::uppercase << v;
  return s.str();
}

}  // namespace
}  // namespace tq::sim

using namespace tq::sim;

// Answers 1 or 0 from the adapter state alone; no failure can be scripted, and it answers even
// without a scenario.
TQ_EXPORT int TQ_CALL AdapterIsConnected() {
  Call c("AdapterIsConnected");
  return c.Done(c.adapter().connected ? 1 : 0);
}

TQ_EXPORT int TQ_CALL AdapterDisconnect() {
  Call c("AdapterDisconnect");
  // Here and in the other exports, a missing scenario fails with kNoAdapter after that text is
  // recorded for this thread.
  if (!c.scenario()) return c.Done(c.Failed(kNoAdapter, GenericText(kNoAdapter)));
  const int status = c.Result(kOk);
  if (status >= 0) c.adapter().connected = false;
  return c.Done(status);
}

TQ_EXPORT int TQ_CALL AdapterEraseFlash(const char* target, int mode, int protocolFlag) {
  Call c("AdapterEraseFlash");
  c.Arg(Quote(target)).Arg(mode).Arg(protocolFlag);
  if (!c.scenario()) return c.Done(c.Failed(kNoAdapter, GenericText(kNoAdapter)));
  int status = c.Result(kOk);
  // Erasing happens only when no failure was scripted; an erase that does not return Ok is
  // reported as kFlashWriteFailed.
  if (status >= 0 && EraseFlash(c.scenario()->flash, c.scenario()->flashSize).result !=
                         FlashResult::Ok)
    status = c.Failed(kFlashWriteFailed, GenericText(kFlashWriteFailed));
  return c.Done(status);
}

TQ_EXPORT int TQ_CALL AdapterConnect(const char* target, int protocolFlag, int a, int b) {
  Call c("AdapterConnect");
  c.Arg(Quote(target)).Arg(protocolFlag).Arg(a).Arg(b);
  if (!c.scenario()) return c.Done(c.Failed(kNoAdapter, GenericText(kNoAdapter)));
  const int status = c.Result(kOk);
  if (status >= 0) c.adapter().connected = true;
  return c.Done(status);
}

TQ_EXPORT int TQ_CALL AdapterGetSerialNumber(int index, const char** serialNumber) {
  Call c("AdapterGetSerialNumber");
  c.Arg(index);
  if (!c.scenario()) return c.Done(c.Failed(kNoAdapter, GenericText(kNoAdapter)));
  const int status = c.Result(kOk);
  // The serial number is copied into the adapter state so the pointer stays valid after the call
  // returns; a null out-pointer still succeeds without being written.
  if (status >= 0 && serialNumber) {
    c.adapter().serialNumber = c.scenario()->serialNumber;
    *serialNumber = c.adapter().serialNumber.c_str();
  }
  return c.Done(status);
}

TQ_EXPORT int TQ_CALL AdapterGetFirmwareVersion() {
  Call c("AdapterGetFirmwareVersion");
  // Returns the scenario's firmware version itself, or 0 without a scenario; no failure can be
  // scripted here.
  return c.Done(c.scenario() ? c.scenario()->firmwareVersion : 0);
}

TQ_EXPORT int TQ_CALL AdapterGetDllVersion(const char** version) {
  Call c("AdapterGetDllVersion");
  if (!c.scenario()) return c.Done(c.Failed(kNoAdapter, GenericText(kNoAdapter)));
  const int status = c.Result(kOk);
  if (status >= 0 && version) {
    c.adapter().dllVersion = c.scenario()->dllVersion;
    *version = c.adapter().dllVersion.c_str();
  }
  return c.Done(status);
}

TQ_EXPORT int TQ_CALL AdapterDownloadHex(const char* path, int a, int ravixFlag, int b, int part,
                                         int protocolFlag) {
  Call c("AdapterDownloadHex");
  c.Arg(Quote(path)).Arg(a).Arg(ravixFlag).Arg(b).Arg(part).Arg(protocolFlag);
  if (!c.scenario()) return c.Done(c.Failed(kNoAdapter, GenericText(kNoAdapter)));
  // The part lets a scenario fail one part of a download; after that the checks run in order:
  // connection, readable file, valid HEX, then the flash write.
  int status = c.Result(kOk, part);
  if (status < 0) return c.Done(status);
  if (!c.adapter().connected)
    return c.Done(c.Failed(kNotConnected, GenericText(kNotConnected)));
  std::ifstream in(path ? path : "", std::ios::binary);
  // The text names the path, and AdapterGetErrorText(-4) on this thread returns it until the
  // thread's next failure.
  if (!in) return c.Done(c.Failed(kUnreadableHex, std::string("Cannot read ") + (path ? path : "")));
  const std::string text(std::istreambuf_iterator<char>(in), {});
  const HexImage image = ParseIntelHex(text);
  if (!image.error.empty()) return c.Done(c.Failed(kBadHex, "Invalid HEX file: " + image.error));
  // Out-of-range and not-erased results add the failing address to the text, e.g. "Target flash is
  // not erased at 0x8000".
  const FlashOutcome out = ProgramFlash(c.scenario()->flash, c.scenario()->flashSize, image);
  switch (out.result) {
    case FlashResult::Ok:
      break;
    case FlashResult::OutOfRange:
      status = c.Failed(kOutOfRange, std::string(GenericText(kOutOfRange)) + " at " + Hex(out.address));
      break;
    case FlashResult::NotErased:
      status = c.Failed(kNotErased, std::string(GenericText(kNotErased)) + " at " + Hex(out.address));
      break;
    case FlashResult::CannotWrite:
      status = c.Failed(kFlashWriteFailed, GenericText(kFlashWriteFailed));
      break;
  }
  return c.Done(status);
}

TQ_EXPORT int TQ_CALL AdapterRunTarget() {
  Call c("AdapterRunTarget");
  if (!c.scenario()) return c.Done(c.Failed(kNoAdapter, GenericText(kNoAdapter)));
  int status = c.Result(kOk);
  if (status >= 0 && !c.adapter().connected)
    status = c.Failed(kNotConnected, GenericText(kNotConnected));
  return c.Done(status);
}

// The call is traced before a text is chosen. A scripted error text wins; otherwise this thread's
// last failure text is returned when its status matches, else the generic text.
TQ_EXPORT const char* TQ_CALL AdapterGetErrorText(int status) {
  Call c("AdapterGetErrorText");
  c.Arg(status);
  c.Done(0);
  if (c.scenario() && c.scenario()->errorText) {
    // thread_local, so the pointer one thread gets stays valid until that thread asks again.
    thread_local std::string scripted;
    scripted = *c.scenario()->errorText;
    return scripted.c_str();
  }
  // The text of this thread's last failure carries its details; it lives
  // until the next one.
  const LastFailure& f = ThreadsLastFailure();
  // E.g. after "Cannot read x.hex" with status -4, asking for -4 gives that text while asking for
  // -2 gives the generic text.
  if (status == f.status && !f.text.empty()) return f.text.c_str();
  return GenericText(status);
}
