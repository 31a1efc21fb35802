/*
 * Finds the loaded library's file by asking dladdr about one of its own functions, made absolute
 * when possible; the folder is that file's parent.
 */
#include "library_location.h"

#include <dlfcn.h>

namespace kolbrand {

std::filesystem::path LibraryFile() {
  Dl_info info{};
  // On failure the path is empty, and so is LibraryFolder's.
  if (::dladdr(reinterpret_cast<void*>(&LibraryFile), &info) == 0 || info.dli_fname == nullptr)
    return {};
  std::error_code ec;
  auto path = std::filesystem::absolute(info.dli_fname, ec);
  return ec ? std::filesystem::path(info.dli_fname) : path;
}

std::filesystem::path LibraryFolder() { return LibraryFile().parent_path(); }

}  // namespace kolbrand
