#pragma once
#include <filesystem>

namespace tq {
// The folder that holds the running program (settings, Documents, Registers).
std::filesystem::path ProgramFolder();
// The process's current folder, or the program's folder when the current
// one has been removed (or cannot be named).
std::filesystem::path CurrentFolder();
}  // namespace tq
