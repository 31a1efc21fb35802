#pragma once
// Reads a file as an ELF shared object of this process's kind before the
// dynamic loader sees it. The loader maps the segments the headers claim;
// a file cut short inside one of them is not refused but faults (SIGBUS) on
// the first touch of a page past its end.
#include <filesystem>
#include <string>

namespace tq::platform {

// Empty when the file may be handed to the loader; else why not. Never
// waits: a FIFO or a device is refused as not a regular file.
std::string SharedObjectDefect(const std::filesystem::path& path);

}  // namespace tq::platform
