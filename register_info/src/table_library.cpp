#include "table_library.h"

#include "builtin_tables.h"
#include "table_number.h"

namespace tq::regs {

std::filesystem::path RegistersFolder() {
  static const int anchor = 0;  // any address inside this library
  const std::filesystem::path own = platform::FolderOfModuleAt(&anchor);
  return own.empty() ? own : own / kRegistersFolder;
}

platform::ModuleHandle LoadFirmwareLibrary(std::int32_t tableNumber) {
  const std::filesystem::path folder = RegistersFolder();
  if (folder.empty()) return nullptr;
  return platform::LoadModule(folder / LibraryFileName(tableNumber));
}

TableLibrary LoadTableLibrary(std::int32_t tableNumber) {
  if (platform::ModuleHandle module = LoadFirmwareLibrary(tableNumber)) return {module, tableNumber};
  const std::int32_t builtIn = FirmwareTableNumber(kCurrentFirmwareVersion);
  return {LoadFirmwareLibrary(builtIn), builtIn};
}

}  // namespace tq::regs
