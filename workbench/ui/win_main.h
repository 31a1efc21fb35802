#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace tq {
// The windowed program: application object, main window, dialogs, message
// loop. Returns the process exit code.
int WinMain(int argc, char** argv, const std::filesystem::path& programFolder);
}  // namespace tq
