#pragma once
// Loading shared libraries by path and resolving their exports by name.
// A handle counts one load: every successful LoadModule is matched by at most
// one ReleaseModule, and a module that answered a call may stay loaded for
// the life of the process.
#include <filesystem>
#include <string>

namespace tq::platform {

using ModuleHandle = void*;

// Loads the library at `path` (never searched for on a library path);
// nullptr when it cannot be loaded, with the reason in `why` when given. A
// file that is no whole shared object of this machine is refused before the
// loader maps it.
ModuleHandle LoadModule(const std::filesystem::path& path, std::string* why = nullptr);
// The same for a path given as text, which is taken as it stands without
// the parsing of a path object (a library asked for on every call).
ModuleHandle LoadModuleFile(const std::string& file, std::string* why = nullptr);
// The address of an export, or nullptr.
void* FindExport(ModuleHandle module, const char* name);
// Drops one load reference.
void ReleaseModule(ModuleHandle module);
// Whether the library at `path` is loaded in this process, without loading it.
bool IsModuleLoaded(const std::filesystem::path& path);
// The folder of the loaded file that holds `address`; empty when unknown.
std::filesystem::path FolderOfModuleAt(const void* address);

}  // namespace tq::platform
