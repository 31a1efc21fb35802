#pragma once
// Shared pieces of the USB road tests: a set of HEX files in a private
// install tree, and a scenario for the simulated adapter.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hex_set.h"
#include "install_tree.h"

namespace tq::test {

// The calls of a successful run of a three-part set, in order.
inline const std::vector<std::string> kFullRun = {
    "AdapterIsConnected",        "AdapterEraseFlash",    "AdapterConnect",
    "AdapterGetSerialNumber",    "AdapterGetFirmwareVersion", "AdapterGetDllVersion",
    "AdapterDownloadHex",        "AdapterDownloadHex",   "AdapterDownloadHex",
    "AdapterRunTarget",          "AdapterDisconnect"};

// Writes the parts of a set into the tree and returns the first part.
inline std::filesystem::path WriteHexSet(InstallTree& tree, const std::string& stem, int parts,
                                         size_t partSize) {
  for (int part = 1; part <= parts; ++part) {
    const auto bytes = hexset::PartBytes(part, partSize);
    tree.WriteFile(hexset::PartPath("images", stem, part, parts).string(),
                   hexset::IntelHex(hexset::PartAddress(part, partSize), bytes));
  }
  return tree.Folder() / hexset::PartPath("images", stem, 1, parts);
}

// The flash the set should leave behind: the parts one after the other,
// the rest erased.
inline std::string ExpectedFlash(int parts, size_t partSize, size_t flashSize) {
  std::string flash(flashSize, '\xFF');
  for (int part = 1; part <= parts; ++part) {
    const auto bytes = hexset::PartBytes(part, partSize);
    std::copy(bytes.begin(), bytes.end(), flash.begin() + hexset::PartAddress(part, partSize));
  }
  return flash;
}

// Scenario of the simulated adapter inside the tree; extra lines are added
// as they stand ("[Failures]\r\nAdapterDownloadHex.2=-12").
inline std::filesystem::path WriteScenario(InstallTree& tree, size_t flashSize,
                                           const std::string& extra = "") {
  std::ostringstream s;
  s << "[Target]\r\nFlash=" << (tree.Folder() / "target_flash.bin").string()
    << "\r\nFlashSize=" << flashSize << "\r\nTrace=" << (tree.Folder() / "adapter_trace.txt").string()
    << "\r\n" << extra << "\r\n";
  return tree.WriteFile("adapter_scenario.ini", s.str());
}

// The names of the calls in the trace, in order.
inline std::vector<std::string> TraceCalls(const InstallTree& tree) {
  std::ifstream in(tree.Folder() / "adapter_trace.txt");
  std::vector<std::string> calls;
  for (std::string line; std::getline(in, line);) calls.push_back(line.substr(0, line.find('(')));
  return calls;
}

inline std::vector<std::string> TraceLines(const InstallTree& tree) {
  std::ifstream in(tree.Folder() / "adapter_trace.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace tq::test
