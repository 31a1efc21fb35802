#pragma once
// Whether the window can be opened here: a start with no display would
// otherwise end in the toolkit's abort.
#include <string>

namespace tq {

// True when the platform is named (QT_QPA_PLATFORM) or a Wayland or X
// display named by the environment accepts a connection.
bool WindowDisplayAvailable();

// The one line a window start without a display leaves on standard error.
inline constexpr const char* kNoDisplayLine =
    "Torquelle: no display for the window. For an unattended run name the model and a file, "
    "e.g. -m:8600 -i:<address> -f:<boot image> (see the README).";

}  // namespace tq
