#pragma once
// File and export names of the per-firmware register libraries, made from a
// table number.
#include <cstdint>
#include <string>
#include <string_view>

namespace tq::regs {

// "B8x00_FR" number and the platform's library suffix.
std::string LibraryFileName(std::int32_t tableNumber);
// "GetB8600FM" number and the list name ("ConfigList", "ConfigListSize", ...).
std::string TableExportName(std::int32_t tableNumber, std::string_view listName);
// "ConvertToB8600FM" number.
std::string ConverterExportName(std::int32_t tableNumber);

// Folder, below the one holding B8x00Registers, of the per-firmware libraries.
inline constexpr const char* kRegistersFolder = "Registers";

}  // namespace tq::regs
