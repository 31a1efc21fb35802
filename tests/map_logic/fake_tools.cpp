/*
 * Builds the open commands that run the fake tool script under the system Python, each with its
 * own trace file and flags, and writes them with CRLF line ends as the default values of the map
 * and logic file-type keys in a program folder's Registry.ini.
 */
#include "fake_tools.h"

#include <fstream>

namespace tq::test {

std::string FakeToolCommand(const std::string& kind, const FakeTool& tool,
                            const std::filesystem::path& trace) {
  // Only the Python path is quoted; the script, the trace path and each flag are added as they
  // are, and the command ends with the " \"%1\"" placeholder.
  std::string command = std::string("\"") + TQ_SYSTEM_PYTHON + "\" " + TQ_FAKE_TOOL_SCRIPT +
                        " --kind " + kind + " --trace " + trace.string();
  for (const auto& f : tool.flags) command += " " + f;
  return command + " \"%1\"";
}

void RegisterFakeTools(const std::filesystem::path& programFolder, const FakeTool& map,
                       const FakeTool& logic) {
  // Truncation leaves no key for a tool left out, and an empty file when neither is installed.
  std::ofstream out(programFolder / "Registry.ini", std::ios::binary | std::ios::trunc);
  if (map.installed)
    out << "[TVL.File\\shell\\open\\command]\r\n@="
        << FakeToolCommand("map", map, programFolder / "map-trace.txt") << "\r\n";
  if (logic.installed)
    out << "[BLOGIC.File\\shell\\open\\command]\r\n@="
        << FakeToolCommand("logic", logic, programFolder / "logic-trace.txt") << "\r\n";
}

}  // namespace tq::test
