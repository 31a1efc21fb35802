/*
 * Gathers the machine facts for the support mail on Linux. The parsers pull values from
 * os-release, cpuinfo and meminfo text, and ReadSystemFacts feeds them the files together with
 * uname. A file that is missing or unreadable reads as empty text, so its fact stays empty or zero
 * instead of failing.
 */
#include "system_facts.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>

namespace kolbrand {
namespace {

std::string ReadText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string Strip(std::string s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// The value of "key<sep>value" on the first line that has `key`.
std::string LineValue(const std::string& text, const std::string& key, char sep) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto at = line.find(sep);
    if (at == std::string::npos) continue;
    // Splits at the first separator only, so a value may itself contain it; both key and value are
    // trimmed before use.
    if (Strip(line.substr(0, at)) == key) return Strip(line.substr(at + 1));
  }
  return {};
}

// os-release values are shell words: quoted, with backslash escapes.
std::string Unquote(const std::string& value) {
  if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') ||
      value.back() != value.front())
    return value;
  const char quote = value.front();
  std::string out;
  for (std::size_t i = 1; i + 1 < value.size(); ++i) {
    // Inside double quotes a backslash is dropped and the next character is kept literally; a
    // backslash just before the closing quote stays as it is.
    if (quote == '"' && value[i] == '\\' && i + 2 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

uint64_t KiloBytes(const std::string& meminfo, const std::string& key) {
  const std::string value = LineValue(meminfo, key, ':');
  try {
    // meminfo gives values in kB; stoull reads the leading digits of "16307412 kB" and stops at
    // the space, and an unparsable value falls to the catch and gives 0.
    return value.empty() ? 0 : std::stoull(value) * 1024;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

std::string ParseOsName(const std::string& osRelease) {
  std::string name = Unquote(LineValue(osRelease, "PRETTY_NAME", '='));
  if (name.empty()) name = Unquote(LineValue(osRelease, "NAME", '='));
  return name;
}

std::string ParseProcessorName(const std::string& cpuinfo) {
  return LineValue(cpuinfo, "model name", ':');
}

void ParseMemory(const std::string& meminfo, uint64_t& totalBytes, int& loadPercent) {
  totalBytes = KiloBytes(meminfo, "MemTotal");
  const uint64_t available = KiloBytes(meminfo, "MemAvailable");
  loadPercent = 0;
  // With no total, or more available than total, the load stays 0, which avoids a division by zero
  // and an unsigned underflow.
  if (totalBytes == 0 || available > totalBytes) return;
  const uint64_t used = totalBytes - available;
  // Rounds to the nearest percent: total 1000 and available 333 give used 667, and (66700 + 500) /
  // 1000 = 67.
  loadPercent = static_cast<int>((used * 100 + totalBytes / 2) / totalBytes);
}

bool Is64BitMachine(const std::string& machine) {
  return machine.find("64") != std::string::npos || machine == "s390x";
}

std::string ReadProcessorName() { return ParseProcessorName(ReadText("/proc/cpuinfo")); }

SystemFacts ReadSystemFacts() {
  SystemFacts facts;
  std::string osRelease = ReadText("/etc/os-release");
  if (osRelease.empty()) osRelease = ReadText("/usr/lib/os-release");
  facts.osName = ParseOsName(osRelease);
  struct utsname un {};
  if (::uname(&un) == 0) {
    if (facts.osName.empty()) facts.osName = un.sysname;
    facts.build = un.release;
    facts.servicePack = un.version;
    facts.is64Bit = Is64BitMachine(un.machine);
  }
  ParseMemory(ReadText("/proc/meminfo"), facts.totalMemoryBytes, facts.memoryLoadPercent);
  return facts;
}

}  // namespace kolbrand
