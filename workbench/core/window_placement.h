#pragma once
// The main window's placement in [Common] of the settings file: its normal
// rectangle, whether it was maximized, and whether anything was saved.
#include <optional>
#include <string>
#include <vector>

#include "tq/ini_store.h"

namespace tq {

struct WindowPlacement {
  bool maximized = false;
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};

// The stored placement with `current` filling the keys that are missing;
// nullopt without "Saved" (the designed position stays). Each edge is kept
// to +-kPlacementLimit, so width and height never overflow; notes gets a
// line for each edge that was not.
inline constexpr int kPlacementLimit = 32767;
std::optional<WindowPlacement> ReadWindowPlacement(const IniStore& ini, const WindowPlacement& current,
                                                   std::vector<std::string>* notes = nullptr);
// Written when the window is asked to close, also when the close is refused.
void WriteWindowPlacement(IniStore& ini, const WindowPlacement& placement);

}  // namespace tq
