/*
 * Makes the file and export names of a per-firmware register library by putting the table number,
 * as decimal text, after fixed prefixes.
 */
#include "library_names.h"

#include <boost/lexical_cast.hpp>

namespace tq::regs {

namespace {
#if defined(_WIN32)
constexpr const char* kLibrarySuffix = ".dll";
#else
constexpr const char* kLibrarySuffix = ".so";
#endif

std::string Number(std::int32_t n) { return boost::lexical_cast<std::string>(n); }
}  // namespace

std::string LibraryFileName(std::int32_t tableNumber) {
  // Table number 2156 gives "B8x00_FR2156.dll" on Windows and "B8x00_FR2156.so" elsewhere.
  return "B8x00_FR" + Number(tableNumber) + kLibrarySuffix;
}

std::string TableExportName(std::int32_t tableNumber, std::string_view listName) {
  return "GetB8600FM" + Number(tableNumber) + std::string(listName);
}

std::string ConverterExportName(std::int32_t tableNumber) { return "ConvertToB8600FM" + Number(tableNumber); }

}  // namespace tq::regs
