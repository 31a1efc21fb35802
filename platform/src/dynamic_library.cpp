// Linux form of the dynamic loading layer (dlopen/dlsym/dladdr).
#include "tq/dynamic_library.h"

#include <dlfcn.h>

#include "tq/shared_object_check.h"

namespace tq::platform {

namespace {
// A bare file name would make the loader search its library path; a path
// with a folder part is taken as it stands.
std::string LoadablePath(const std::filesystem::path& path) {
  std::filesystem::path p = path;
  if (!p.has_parent_path()) p = std::filesystem::path(".") / p;
  return p.string();
}
}  // namespace

ModuleHandle LoadModule(const std::filesystem::path& path, std::string* why) {
  const std::string file = LoadablePath(path);
  // Checked before the loader opens the file, its probe for a library
  // loaded already included: the loader's own open would wait for ever on
  // a FIFO and fault on a file cut short.
  if (const std::string defect = SharedObjectDefect(file); !defect.empty()) {
    if (why) *why = file + ": " + defect;
    return nullptr;
  }
  if (ModuleHandle module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) return module;
  ModuleHandle module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module && why) {
    const char* error = dlerror();
    *why = error ? error : file;
  }
  return module;
}

void* FindExport(ModuleHandle module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return dlsym(module, name);
}

void ReleaseModule(ModuleHandle module) {
  if (module != nullptr) dlclose(module);
}

bool IsModuleLoaded(const std::filesystem::path& path) {
  const std::string file = LoadablePath(path);
  // A file that could not be loaded is not loaded; the probe opens the file.
  if (!SharedObjectDefect(file).empty()) return false;
  ModuleHandle module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (module == nullptr) return false;
  dlclose(module);
  return true;
}

std::filesystem::path FolderOfModuleAt(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::absolute(info.dli_fname, ec);
  if (ec) return {};
  return file.lexically_normal().parent_path();
}

}  // namespace tq::platform
