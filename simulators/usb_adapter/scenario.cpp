/*
 * Turns the INI file named by the environment into a Scenario. LoadScenario reads the target and
 * adapter fields once. Failure, Delay and Hold each build a fresh read-only IniStore on every
 * query and look up one key of their own section.
 */
#include "scenario.h"

#include <algorithm>
#include <cstdlib>

#include "tq/ini_store.h"

namespace tq::sim {
namespace fs = std::filesystem;

// With a part, the part's own key is tried first, then the whole export's. For part 2 of
// AdapterDownloadHex, "AdapterDownloadHex.2" wins over "AdapterDownloadHex". Part 0 reads only the
// plain key.
std::optional<int> Scenario::Failure(const std::string& call, int part) const {
  const IniStore ini(file, /*readOnly=*/true);
  // A key that is present is what makes the call fail; -1 is only the fallback handed to
  // ReadInteger.
  auto status = [&](const std::string& key) -> std::optional<int> {
    if (!ini.Read("Failures", key)) return std::nullopt;
    return ini.ReadInteger("Failures", key, -1);
  };
  if (part > 0)
    if (auto s = status(call + "." + std::to_string(part))) return s;
  return status(call);
}

std::chrono::milliseconds Scenario::Delay(const std::string& call) const {
  const IniStore ini(file, /*readOnly=*/true);
  // A negative delay is clamped, so an entry of -5 gives 0 ms.
  return std::chrono::milliseconds(std::max(0, ini.ReadInteger("Delays", call, 0)));
}

fs::path Scenario::Hold(const std::string& call) const {
  const IniStore ini(file, /*readOnly=*/true);
  return ini.ReadString("Holds", call, "");
}

std::optional<Scenario> LoadScenario() {
  const char* named = std::getenv(kScenarioVariable);
  // An unset variable and an empty one both mean that no scenario is in force.
  if (!named || !*named) return std::nullopt;
  Scenario s;
  s.file = named;
  const IniStore ini(s.file, /*readOnly=*/true);
  // When the file names no flash or trace file, those files sit beside the scenario file itself.
  const fs::path folder = s.file.parent_path();
  s.flash = ini.ReadString("Target", "Flash", (folder / "target_flash.bin").string());
  s.trace = ini.ReadString("Target", "Trace", (folder / "adapter_trace.txt").string());
  s.threads = ini.ReadString("Target", "Threads", "");
  s.flashSize = static_cast<uint32_t>(ini.ReadInteger("Target", "FlashSize", 256 * 1024));
  // Adapter keys missing from the file keep the initial values that Scenario declares.
  s.serialNumber = ini.ReadString("Adapter", "SerialNumber", s.serialNumber);
  s.firmwareVersion = ini.ReadInteger("Adapter", "FirmwareVersion", s.firmwareVersion);
  s.dllVersion = ini.ReadString("Adapter", "DllVersion", s.dllVersion);
  s.leftConnected = ini.ReadBool("Adapter", "LeftConnected", false);
  s.errorText = ini.Read("Adapter", "ErrorText");
  return s;
}

}  // namespace tq::sim
