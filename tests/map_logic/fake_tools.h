#pragma once
// Registers the fake map tool and logic IDE as the desktop's open commands
// in a program folder's Registry.ini.
#include <filesystem>
#include <string>
#include <vector>

namespace tq::test {

struct FakeTool {
  bool installed = true;
  std::vector<std::string> flags;  // fake_tool.py options: --exit N, --hang ...
};

// The open command of the fake tool of this kind ("map" or "logic"), with
// its trace file, ending in the usual ` "%1"`.
std::string FakeToolCommand(const std::string& kind, const FakeTool& tool,
                            const std::filesystem::path& trace);

// Writes programFolder/Registry.ini with the commands of the installed
// tools; traces go to programFolder/<kind>-trace.txt.
void RegisterFakeTools(const std::filesystem::path& programFolder, const FakeTool& map,
                       const FakeTool& logic);

}  // namespace tq::test
