/*
 * Checks a parsed configuration file in two ways. SealFaults compares the header's version, CRC
 * flags, record count and total size with what the records hold, and walks each record's inner
 * header and blocks. CheckValuesCarried loads the Config register tables of the source and target
 * firmware libraries, pairs registers by match id and compares their value words in the two files.
 * ConverterRefusal runs a library's own converter on a file and returns its error text; it and
 * CheckValuesCarried load those libraries through FirmwareLibrary.
 */
#include "configuration_faults.h"

#include <stdlib.h>

#include <array>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "b8x00_registers.h"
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

// Loads B8x00_FR<table>.so from the registers folder (table 3005 gives B8x00_FR3005.so); a failed
// load throws with the platform's reason, so callers never get a null handle.
platform::ModuleHandle FirmwareLibrary(const fs::path& registers, int table) {
  const fs::path path = registers / ("B8x00_FR" + std::to_string(table) + ".so");
  std::string why;
  platform::ModuleHandle module = platform::LoadModule(path, &why);
  if (module == nullptr) throw std::runtime_error("cannot load " + path.string() + ": " + why);
  return module;
}

// The Config table a per-firmware library exports.
ConfigTable ConfigTableOf(const fs::path& registers, int table) {
  const fs::path path = registers / ("B8x00_FR" + std::to_string(table) + ".so");
  platform::ModuleHandle module = FirmwareLibrary(registers, table);
  // Both exports are found by names built from the table number, e.g. GetB8600FM3005ConfigList and
  // GetB8600FM3005ConfigListSize; either one missing throws.
  const std::string prefix = "GetB8600FM" + std::to_string(table) + "ConfigList";
  auto list = reinterpret_cast<const RegisterRecord* (*)()>(platform::FindExport(module, prefix.c_str()));
  auto size = reinterpret_cast<std::int32_t (*)()>(platform::FindExport(module, (prefix + "Size").c_str()));
  if (list == nullptr || size == nullptr) throw std::runtime_error("no Config table in " + path.string());
  return ConfigTable{list(), size()};
}

// Reads a fixed-size char field that need not end in a NUL: strnlen stops at the first NUL or at
// n, so a field filled to all n characters keeps all n.
std::string_view Field(const char* f, std::size_t n) { return std::string_view(f, strnlen(f, n)); }

const std::vector<std::uint8_t>& DataOf(const ParsedConfiguration& c, const RegisterRecord& r) {
  const auto task = Field(r.TaskName, sizeof r.TaskName);
  // Network Manager registers are read from the record Find returns for 0 and 9, Archive Manager
  // registers from 0 and 10, and every other task from 0 and 0; a missing record throws.
  const ParsedRecord* record = c.Find(0, task == "Network Manager" ? 9 : task == "Archive Manager" ? 10 : 0);
  if (record == nullptr) throw std::runtime_error("configuration without the record of " + std::string(task));
  return record->data;
}

// The 3.005 converter keeps its own defaults for the serial port 4 and
// Wi-Fi registers of a source older than 3.002, which had neither.
bool KeepsTargetDefault(const RegisterRecord& r, int fromTable, int toTable) {
  // Only a conversion to 3005 from a table below 3002 qualifies, and only Protocol Manager
  // registers of class Wi Fi Manager or Serial Port instance 4; e.g. 3001 to 3005 skips Serial
  // Port 4, while 3002 to 3005 compares it.
  if (toTable != 3005 || fromTable >= 3002 || Field(r.TaskName, sizeof r.TaskName) != "Protocol Manager")
    return false;
  const auto cls = Field(r.ClassName, sizeof r.ClassName);
  return cls == "Wi Fi Manager" || (cls == "Serial Port" && r.Instance == 4);
}

// What is wrong inside a blocked record: its header's CRC, or the CRC of a
// block (walked back to back from behind the header, as many as the header
// counts).
std::string InnerFault(const ParsedRecord& r) {
  constexpr std::size_t kHeader = 64;
  if (r.data.size() < kHeader) return "no record header";
  if (FormatCrc(r.data.data(), 60) != WordAt(r.data, 60)) return "header CRC does not match";
  std::size_t at = kHeader;
  // The block count is the low 16 bits of the header word at offset 20; with a count of zero only
  // the header CRC is checked.
  const std::uint32_t blocks = WordAt(r.data, 20) & 0xFFFFu;
  // Each block is a 16-byte head whose word at 12 gives the data length, then the data, then a
  // 4-byte CRC over head and data; with length 8, a block at 64 has its CRC over bytes 64..87, the
  // CRC word at 88, and the next block at 92.
  for (std::uint32_t n = 1; n <= blocks; ++n) {
    if (at + 16 > r.data.size()) return "block " + std::to_string(n) + " missing";
    const std::size_t length = WordAt(r.data, at + 12);
    if (at + 16 + length + 4 > r.data.size()) return "block " + std::to_string(n) + " cut short";
    if (FormatCrc(r.data.data() + at, 16 + length) != WordAt(r.data, at + 16 + length))
      return "CRC of block " + std::to_string(n) + " does not match";
    at += 16 + length + 4;
  }
  return "";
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
  // The expected device total is 130 plus each record's size plus 14; e.g. records of 100 and 50
  // bytes give 130 + 114 + 64 = 308.
  std::size_t total = 126 + 4;
  for (const ParsedRecord& r : c.records) total += r.data.size() + 14;
  if (c.deviceTotal != total)
    faults.push_back("device header total " + std::to_string(c.deviceTotal) + " where the file holds " +
                     std::to_string(total));
  for (const ParsedRecord& r : c.records) {
    const std::string name = "record " + std::to_string(r.kind) + "/" + std::to_string(r.subKind);
    if (!r.crcMatches) faults.push_back("CRC of " + name + " does not match");
    if (r.kind == 0 && r.subKind == 8) continue;  // the info record has no header or blocks
    if (const std::string inner = InnerFault(r); !inner.empty()) faults.push_back(inner + " in " + name);
  }
  return faults;
}

std::string ConverterRefusal(const fs::path& registers, const fs::path& file, int table) {
  const std::string name = "ConvertToB8600FM" + std::to_string(table);
  auto convert = reinterpret_cast<tq::regs::ConvertFn>(
      platform::FindExport(FirmwareLibrary(registers, table), name.c_str()));
  if (convert == nullptr) throw std::runtime_error("no " + name + " in " + registers.string());
  std::string folder = (fs::temp_directory_path() / "check_configuration.XXXXXX").string();
  // mkdtemp replaces the XXXXXX suffix in place, which is why folder is a writable string passed
  // through data(); on failure the message shows the unreplaced template.
  if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("cannot make a folder in " + folder);
  const fs::path target = fs::path(folder) / "converted.BRF";
  // The zero-filled buffer makes an error text the converter never set read as empty, which yields
  // the "refused without a text" reply.
  std::array<char, tq::regs::kConversionErrorTextSize> error{};
  const bool taken = convert(file.c_str(), target.c_str(), "", error.data()) != 0;
  std::error_code ec;
  // The folder is removed before either outcome is returned, and the error_code overload keeps a
  // failed removal from throwing.
  fs::remove_all(folder, ec);
  if (taken) return "";
  return error[0] != '\0' ? error.data() : "refused without a text";
}

CarriedValues CheckValuesCarried(const fs::path& registers, const ParsedConfiguration& source, int fromTable,
                                 const ParsedConfiguration& target, int toTable) {
  const ConfigTable from = ConfigTableOf(registers, fromTable), to = ConfigTableOf(registers, toTable);
  std::map<std::uint32_t, const RegisterRecord*> byMatch;
  // Target records are indexed by match id; when two share an id, emplace keeps the first.
  for (std::int32_t i = 0; i < to.count; ++i) byMatch.emplace(std::uint32_t{to.records[i].MatchId}, &to.records[i]);
  CarriedValues result;
  for (std::int32_t i = 0; i < from.count; ++i) {
    const RegisterRecord& r = from.records[i];
    const auto t = byMatch.find(std::uint32_t{r.MatchId});  // packed: no reference
    // Source registers with no target counterpart, and those KeepsTargetDefault excludes, are
    // skipped and not counted.
    if (t == byMatch.end() || KeepsTargetDefault(r, fromTable, toTable)) continue;
    const RegisterRecord& counterpart = *t->second;
    // The samples hold in every register reference the register's own id.
    const std::uint32_t expected = tq::regs::TypeCode::IsRegisterReference(r.TypeCode)
                                       ? counterpart.RegisterId
                                       : WordAt(DataOf(source, r), r.ImageOffset);
    // Each value is the word at the register's ImageOffset inside the record DataOf picks by task
    // name, so source and target may read different records and offsets.
    const std::uint32_t actual = WordAt(DataOf(target, counterpart), counterpart.ImageOffset);
    // The first mismatch ends the walk: compared then counts only the registers matched before it,
    // and the fault text is in hex, e.g. "register 1a -> 2b: 5 != 7".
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
