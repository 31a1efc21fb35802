#include "configuration_faults.h"

#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "register_records.h"
#include "tq/dynamic_library.h"

namespace tq::test {
namespace {

namespace fs = std::filesystem;
using tq::regs::RegisterRecord;

struct ConfigTable {
  const RegisterRecord* records = nullptr;
  std::int32_t count = 0;
};

// The Config table a per-firmware library exports.
ConfigTable ConfigTableOf(const fs::path& registers, int table) {
  const fs::path path = registers / ("B8x00_FR" + std::to_string(table) + ".so");
  platform::ModuleHandle module = platform::LoadModule(path);
  if (module == nullptr) throw std::runtime_error("cannot load " + path.string());
  const std::string prefix = "GetB8600FM" + std::to_string(table) + "ConfigList";
  auto list = reinterpret_cast<const RegisterRecord* (*)()>(platform::FindExport(module, prefix.c_str()));
  auto size = reinterpret_cast<std::int32_t (*)()>(platform::FindExport(module, (prefix + "Size").c_str()));
  if (list == nullptr || size == nullptr) throw std::runtime_error("no Config table in " + path.string());
  return ConfigTable{list(), size()};
}

std::string_view Field(const char* f, std::size_t n) { return std::string_view(f, strnlen(f, n)); }

const std::vector<std::uint8_t>& DataOf(const ParsedConfiguration& c, const RegisterRecord& r) {
  const auto task = Field(r.TaskName, sizeof r.TaskName);
  const ParsedRecord* record = c.Find(0, task == "Network Manager" ? 9 : task == "Archive Manager" ? 10 : 0);
  if (record == nullptr) throw std::runtime_error("configuration without the record of " + std::string(task));
  return record->data;
}

// The 3.005 converter keeps its own defaults for the serial port 4 and
// Wi-Fi registers of a source older than 3.002, which had neither.
bool KeepsTargetDefault(const RegisterRecord& r, int fromTable, int toTable) {
  if (toTable != 3005 || fromTable >= 3002 || Field(r.TaskName, sizeof r.TaskName) != "Protocol Manager")
    return false;
  const auto cls = Field(r.ClassName, sizeof r.ClassName);
  return cls == "Wi Fi Manager" || (cls == "Serial Port" && r.Instance == 4);
}

}  // namespace

std::vector<std::string> SealFaults(const ParsedConfiguration& c, const std::string& versionText) {
  std::vector<std::string> faults;
  if (c.versionText != versionText)
    faults.push_back("header holds version '" + c.versionText + "', not " + versionText);
  if (!c.headerCrcMatches) faults.push_back("header CRC does not match");
  if (!c.fileCrcMatches) faults.push_back("file CRC does not match");
  if (!c.endMarker) faults.push_back("no end marker");
  if (c.records.size() != c.recordCount)
    faults.push_back(std::to_string(c.records.size()) + " records where the device header counts " +
                     std::to_string(c.recordCount));
  for (const ParsedRecord& r : c.records)
    if (!r.crcMatches)
      faults.push_back("CRC of record " + std::to_string(r.kind) + "/" + std::to_string(r.subKind) +
                       " does not match");
  return faults;
}

CarriedValues CheckValuesCarried(const fs::path& registers, const ParsedConfiguration& source, int fromTable,
                                 const ParsedConfiguration& target, int toTable) {
  const ConfigTable from = ConfigTableOf(registers, fromTable), to = ConfigTableOf(registers, toTable);
  std::map<std::uint32_t, const RegisterRecord*> byMatch;
  for (std::int32_t i = 0; i < to.count; ++i) byMatch.emplace(std::uint32_t{to.records[i].MatchId}, &to.records[i]);
  CarriedValues result;
  for (std::int32_t i = 0; i < from.count; ++i) {
    const RegisterRecord& r = from.records[i];
    const auto t = byMatch.find(std::uint32_t{r.MatchId});  // packed: no reference
    if (t == byMatch.end() || KeepsTargetDefault(r, fromTable, toTable)) continue;
    const RegisterRecord& counterpart = *t->second;
    // The samples hold in every register reference the register's own id.
    const std::uint32_t expected = tq::regs::TypeCode::IsRegisterReference(r.TypeCode)
                                       ? counterpart.RegisterId
                                       : WordAt(DataOf(source, r), r.ImageOffset);
    const std::uint32_t actual = WordAt(DataOf(target, counterpart), counterpart.ImageOffset);
    if (actual != expected) {
      std::ostringstream fault;
      fault << std::hex << "register " << std::uint32_t{r.RegisterId} << " -> " << std::uint32_t{counterpart.RegisterId} << ": " << actual
            << " != " << expected;
      result.fault = fault.str();
      return result;
    }
    ++result.compared;
  }
  return result;
}

}  // namespace tq::test
