#pragma once
// File and export names of the per-firmware register libraries, made from a
// table number. B8x00Registers loads these files from the folder Registers
// beside itself; the program's own presence test uses the same names there.
#include <boost/lexical_cast.hpp>
#include <cstdint>
#include <string>
#include <string_view>

namespace tq::regs {

// Folder, below the one holding B8x00Registers, of the per-firmware libraries.
inline constexpr const char* kRegistersFolder = "Registers";

#if defined(_WIN32)
inline constexpr const char* kLibrarySuffix = ".dll";
#else
inline constexpr const char* kLibrarySuffix = ".so";
#endif

// "B8x00_FR", the number and the platform's library suffix.
inline std::string LibraryFileName(std::int32_t tableNumber) {
  return "B8x00_FR" + boost::lexical_cast<std::string>(tableNumber) + kLibrarySuffix;
}

// What a conversion answers when the library of a version it needs is not there.
inline std::string MissingLibraryText(std::int32_t tableNumber) {
  return "File: " + LibraryFileName(tableNumber) + " - Does not exist";
}

// "GetB8600FM", the number and the list name ("ConfigList", "ConfigListSize", ...).
inline std::string TableExportName(std::int32_t tableNumber, std::string_view listName) {
  return "GetB8600FM" + boost::lexical_cast<std::string>(tableNumber) + std::string(listName);
}

// "ConvertToB8600FM" and the number.
inline std::string ConverterExportName(std::int32_t tableNumber) {
  return "ConvertToB8600FM" + boost::lexical_cast<std::string>(tableNumber);
}

}  // namespace tq::regs
