#pragma once
// Finding the per-firmware register library that answers for a table number.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "library_names.h"
#include "table_view.h"
#include "tq/dynamic_library.h"
#include "tq/export.h"

namespace tq::regs {

// The folder Registers below the folder that holds this library; never the
// current directory, so a library planted wherever the program was started
// from is not loaded.
std::filesystem::path RegistersFolder();

// Loads the library of exactly this table number.
platform::ModuleHandle LoadFirmwareLibrary(std::int32_t tableNumber);

struct TableLibrary {
  platform::ModuleHandle module = nullptr;
  std::int32_t tableNumber = 0;  // the number whose export names apply
};

// The library of the table number, or else the library of the built-in
// version, whose exports carry its own number.
TableLibrary LoadTableLibrary(std::int32_t tableNumber);

// Calls the argument-less export `listName` of the library that answers for
// the table number. A library without the export is released again; one
// that answered stays loaded.
template <class T>
std::optional<T> AskTableLibrary(std::int32_t tableNumber, std::string_view listName) {
  const TableLibrary lib = LoadTableLibrary(tableNumber);
  if (lib.module == nullptr) return std::nullopt;
  auto fn = reinterpret_cast<T(TQ_CALL*)()>(
      platform::FindExport(lib.module, TableExportName(lib.tableNumber, listName).c_str()));
  if (fn == nullptr) {
    platform::ReleaseModule(lib.module);
    return std::nullopt;
  }
  return fn();
}

// A table and its count from one library: both exports of that library or,
// when either is missing, neither.
template <class R>
std::optional<TableView<R>> AskTableLibraryPair(std::int32_t tableNumber, std::string_view listName) {
  const TableLibrary lib = LoadTableLibrary(tableNumber);
  if (lib.module == nullptr) return std::nullopt;
  auto list = reinterpret_cast<const R*(TQ_CALL*)()>(
      platform::FindExport(lib.module, TableExportName(lib.tableNumber, listName).c_str()));
  auto size = reinterpret_cast<std::int32_t(TQ_CALL*)()>(
      platform::FindExport(lib.module, TableExportName(lib.tableNumber, std::string(listName) + "Size").c_str()));
  if (list == nullptr || size == nullptr) {
    platform::ReleaseModule(lib.module);
    return std::nullopt;
  }
  return TableView<R>{list(), size()};
}

}  // namespace tq::regs
