#pragma once
// The main window's placement in [Common] of the settings file: its normal
// rectangle, whether it was maximized, and whether anything was saved.
#include "tq/ini_store.h"

namespace tq {

struct WindowPlacement {
  bool maximized = false;
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};

// The stored placement with `current` filling the keys that are missing;
// nullopt without "Saved" (the designed position stays).
std::optional<WindowPlacement> ReadWindowPlacement(const IniStore& ini,
                                                   const WindowPlacement& current);
// Written when the window is asked to close, also when the close is refused.
void WriteWindowPlacement(IniStore& ini, const WindowPlacement& placement);

}  // namespace tq
