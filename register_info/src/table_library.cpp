#include "table_library.h"

#include "builtin_tables.h"
#include "table_number.h"

namespace tq::regs {

namespace {
const int kAnchor = 0;  // any address inside this library
// Taken while the library is being loaded, before any caller can change the
// current directory that a relative load path would depend on.
const std::filesystem::path kOwnFolder = platform::FolderOfModuleAt(&kAnchor);
}  // namespace

std::filesystem::path RegistersFolder() { return kOwnFolder.empty() ? kOwnFolder : kOwnFolder / kRegistersFolder; }

namespace {
// The folder as text ending in its separator, made once: every table query
// names a file in it.
const std::string kFolderText = RegistersFolder().empty() ? std::string() : (RegistersFolder() / "").string();
}  // namespace

platform::ModuleHandle LoadFirmwareLibrary(std::int32_t tableNumber) {
  if (kFolderText.empty()) return nullptr;
  return platform::LoadModuleFile(kFolderText + LibraryFileName(tableNumber));
}

TableLibrary LoadTableLibrary(std::int32_t tableNumber) {
  if (platform::ModuleHandle module = LoadFirmwareLibrary(tableNumber)) return {module, tableNumber};
  const std::int32_t builtIn = FirmwareTableNumber(kCurrentFirmwareVersion);
  return {LoadFirmwareLibrary(builtIn), builtIn};
}

}  // namespace tq::regs
