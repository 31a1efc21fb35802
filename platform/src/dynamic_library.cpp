// Linux form of the dynamic loading layer (dlopen/dlsym/dladdr).
#include "tq/dynamic_library.h"

#include <dlfcn.h>

#include <mutex>
#include <unordered_map>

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
// The content of each file as it was when the loader took it. The loader
// knows a loaded library by the path it was given and answers that path
// with the copy in memory, whatever has since been written there. The
// status-change time is left out: a new link to the file (an installation
// of hard links) changes it and nothing of the content.
FileIdentity ContentOf(FileIdentity identity) {
  identity.changedNs = 0;
  return identity;
}

class LoadedContents {
 public:
  // Whether the loaded copy is the file's content `now`; a copy loaded
  // before this process saw its file is taken to be the content seen first.
  bool Current(const std::string& path, const FileIdentity& now) {
    const std::lock_guard<std::mutex> hold(lock_);
    return byPath_.try_emplace(path, ContentOf(now)).first->second == ContentOf(now);
  }
  void Loaded(const std::string& path, const FileIdentity& content) {
    const std::lock_guard<std::mutex> hold(lock_);
    byPath_.insert_or_assign(path, ContentOf(content));
  }

 private:
  std::mutex lock_;
  std::unordered_map<std::string, FileIdentity> byPath_;
};

LoadedContents& Contents() {
  static LoadedContents* contents = new LoadedContents;  // for loads from static destructors too
  return *contents;
}

}  // namespace

ModuleHandle LoadModule(const std::filesystem::path& path, std::string* why) {
  return LoadModuleFile(LoadablePath(path), why);
}

ModuleHandle LoadModuleFile(const std::string& given, std::string* why) {
  // A bare file name would make the loader search its library path.
  const std::string file = given.find('/') == std::string::npos ? "./" + given : given;
  // Checked before the loader opens the file, its probe for a library
  // loaded already included: the loader's own open would wait for ever on
  // a FIFO and fault on a file cut short.
  FileIdentity content;
  if (const std::string defect = SharedObjectDefectOfFile(file, &content); !defect.empty()) {
    if (why) *why = file + ": " + defect;
    return nullptr;
  }
  if (ModuleHandle module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
    if (Contents().Current(file, content)) return module;
    // The copy in memory is no longer what the file holds, and the loader
    // cannot take the new content under the same path while it is loaded.
    dlclose(module);
    if (why) *why = file + ": changed on disk since it was loaded";
    return nullptr;
  }
  ModuleHandle module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module) {
    Contents().Loaded(file, content);
  } else if (why) {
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
