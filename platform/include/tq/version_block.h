#pragma once
// The version block of an executable or library: product version, file
// version, copyright, comments and the rest, as a Windows version resource
// would hold them. Our deliverables carry it as an ELF note written at build
// time.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tq {

// What readers show for a field of a file without a block.
inline constexpr const char* kValueNotAvailable = "Value Not Available";

enum class VersionBlockStatus {
  Found,
  FileMissing,
  Unreadable,
  NotElf,
  Damaged,  // the ELF headers point outside the file
  NoBlock,
};

const char* VersionBlockStatusText(VersionBlockStatus status);

// One string table: its language code and its entries in written order.
struct VersionStringTable {
  std::string language;
  std::vector<std::pair<std::string, std::string>> entries;

  std::optional<std::string> Value(const std::string& name) const;
};

struct VersionBlockResult {
  VersionBlockStatus status = VersionBlockStatus::NoBlock;
  std::vector<VersionStringTable> tables;  // not empty when Found

  bool Found() const { return status == VersionBlockStatus::Found; }
  // An entry of the first table: empty when that table lacks it, and
  // "Value Not Available" when there is no block at all.
  std::string Field(const std::string& name) const;
};

// Reads every header it follows within the file's bounds; a damaged or
// foreign file is a status, never an exception.
VersionBlockResult ReadVersionBlock(const std::filesystem::path& file);

// The value of one entry ("ProductVersion", "Comments", ...) of the block in
// `file`; nullopt when the file is missing, is not an ELF file, has no block
// or no such entry.
std::optional<std::string> ReadVersionValue(const std::filesystem::path& file,
                                            const std::string& name);

}  // namespace tq
