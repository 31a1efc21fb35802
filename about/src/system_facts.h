#pragma once
// What the support mail tells about the user's computer, read from
// /etc/os-release, uname, /proc/cpuinfo and /proc/meminfo.
#include <cstdint>
#include <string>

namespace kolbrand {

struct SystemFacts {
  std::string osName;       // PRETTY_NAME of os-release
  std::string build;        // kernel release
  std::string servicePack;  // kernel build string; may be empty
  std::string processor;    // empty when unknown
  uint64_t totalMemoryBytes = 0;
  int memoryLoadPercent = 0;
  bool is64Bit = false;
};

// The parsers take file contents, so any system's files can be tried.
std::string ParseOsName(const std::string& osRelease);
std::string ParseProcessorName(const std::string& cpuinfo);
// MemTotal in bytes and the share of it not available, in whole percent.
void ParseMemory(const std::string& meminfo, uint64_t& totalBytes, int& loadPercent);
// From uname's machine: every 64-bit architecture counts as 64-bit.
bool Is64BitMachine(const std::string& machine);

std::string ReadProcessorName();
// Every fact but the processor, which the support window reads itself.
SystemFacts ReadSystemFacts();

}  // namespace kolbrand
