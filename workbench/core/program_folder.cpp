/*
 * Finds the running program's folder from the /proc/self/exe link, falling back to the current
 * folder and then "." on errors. CurrentFolder falls back the other way.
 */
#include "program_folder.h"

#include <system_error>

namespace tq {

std::filesystem::path ProgramFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return exe.parent_path();
  auto current = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path(".") : current;
}

std::filesystem::path CurrentFolder() {
  std::error_code ec;
  auto current = std::filesystem::current_path(ec);
  return ec ? ProgramFolder() : current;
}

}  // namespace tq
