#pragma once
// The version block of an executable or library: product version, file
// version, copyright, comments and the rest, as a Windows version resource
// would hold them. Our deliverables carry it as an ELF note written at build
// time.
#include <filesystem>
#include <optional>
#include <string>

namespace tq {

// The value of one entry ("ProductVersion", "Comments", ...) of the block in
// `file`; nullopt when the file is missing, is not an ELF file, has no block
// or no such entry.
std::optional<std::string> ReadVersionValue(const std::filesystem::path& file,
                                            const std::string& name);

}  // namespace tq
