#pragma once
#include <filesystem>

namespace tq {
// The folder that holds the running program (settings, Documents, Registers).
std::filesystem::path ProgramFolder();
}  // namespace tq
