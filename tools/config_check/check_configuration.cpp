// check_configuration <Registers folder> <source file> <source table> <file> <table>
// Says whether <file> is a sealed configuration of firmware <table> that
// the converter of that firmware takes as a source and that carries the
// values of <source file> (firmware <source table>), by the per-firmware
// libraries in <Registers folder>.
// Exit code 0 when it is and does, 1 when not, 2 when it cannot tell.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "configuration_faults.h"

namespace {

// 3005 -> "3.005"
std::string VersionText(int table) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%03d", table / 1000, table % 1000);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: check_configuration <Registers folder> <source file> <source table> <file> <table>\n");
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path registers = argv[1], sourceFile = argv[2], file = argv[4];
  try {
    const int fromTable = std::stoi(argv[3]), toTable = std::stoi(argv[5]);
    const auto source = tq::test::ParseConfiguration(tq::test::ReadBytes(sourceFile));
    const auto target = tq::test::ParseConfiguration(tq::test::ReadBytes(file));
    const std::string name = file.filename().string();
    bool sound = true;
    const auto faults = tq::test::SealFaults(target, VersionText(toTable));
    for (const auto& f : faults) std::printf("%s: %s\n", name.c_str(), f.c_str());
    // The converter's own check of a source, which holds every rule of the
    // format: what it refuses is no sound file, whatever the CRCs say.
    const std::string refusal = tq::test::ConverterRefusal(registers, file, toTable);
    if (!refusal.empty()) {
      std::printf("%s: refused by the %s converter: %s\n", name.c_str(), VersionText(toTable).c_str(),
                  refusal.c_str());
      return 1;
    }
    if (faults.empty())
      std::printf("%s: a sealed %s file (header, file and %zu record CRCs match)\n", name.c_str(),
                  VersionText(toTable).c_str(), target.records.size());
    else
      sound = false;
    const auto carried = tq::test::CheckValuesCarried(registers, source, fromTable, target, toTable);
    if (!carried.fault.empty()) {
      std::printf("%s: does not carry the values of %s: %s\n", name.c_str(), sourceFile.filename().c_str(),
                  carried.fault.c_str());
      sound = false;
    } else if (carried.compared == 0) {
      std::printf("%s: no register of %s to compare\n", name.c_str(), sourceFile.filename().c_str());
      sound = false;
    } else {
      std::printf("%s: all %zu registers it shares with %s (%s) hold its values\n", name.c_str(), carried.compared,
                  sourceFile.filename().c_str(), VersionText(fromTable).c_str());
    }
    return sound ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "check_configuration: %s\n", e.what());
    return 2;
  }
}
