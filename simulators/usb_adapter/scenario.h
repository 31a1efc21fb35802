#pragma once
// What one test asks of the simulated adapter, read from the INI file that
// the environment variable TQ_USB_ADAPTER_SCENARIO names:
//   [Target]   Flash=<file of the target's flash>  FlashSize=<bytes>
//              Trace=<file that receives one line per call>
//              Threads=<file that receives, per call, its name and the id
//              of the thread that made it>
//   [Adapter]  SerialNumber=  FirmwareVersion=  DllVersion=
//              LeftConnected=1 (a connection left open by an earlier run)
//              ErrorText= (the text of every failure, in place of its own)
//   [Failures] <export>=<status> fails every call of that export;
//              AdapterDownloadHex.<part>=<status> fails one part only.
//   [Delays]   <export>=<milliseconds> each call of that export takes that
//              long, as a slow adapter's erase or download does.
//   [Holds]    <export>=<file> each call of that export, once under way,
//              creates <file>.held and returns only when <file> exists: a
//              file never made is a call that never returns.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace tq::sim {

inline constexpr const char* kScenarioVariable = "TQ_USB_ADAPTER_SCENARIO";

struct Scenario {
  std::filesystem::path file;
  std::filesystem::path flash;
  std::filesystem::path trace;
  std::filesystem::path threads;
  uint32_t flashSize = 256 * 1024;
  std::string serialNumber = "SIM-0001";
  int firmwareVersion = 21;
  std::string dllVersion = "4.00 simulated";
  bool leftConnected = false;
  std::optional<std::string> errorText;

  // The scripted status of this call, when the scenario fails it.
  std::optional<int> Failure(const std::string& call, int part = 0) const;
  // How long this call takes; zero unless the scenario slows it.
  std::chrono::milliseconds Delay(const std::string& call) const;
  // The file this call waits for; empty unless the scenario holds it.
  std::filesystem::path Hold(const std::string& call) const;
};

// Reads the scenario named by the environment; nullopt when none is named.
std::optional<Scenario> LoadScenario();

}  // namespace tq::sim
