#pragma once
#include <filesystem>

namespace kolbrand {

// The file this library was loaded from, and its folder (beside the program
// in a delivered folder, where Installation.ini lives).
std::filesystem::path LibraryFile();
std::filesystem::path LibraryFolder();

}  // namespace kolbrand
