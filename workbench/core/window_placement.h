#pragma once
// The main window's placement in [Common] of the settings file: its normal
// rectangle, whether it was maximized, and whether anything was saved; and
// how a rectangle is kept on the screens.
#include <optional>
#include <string>
#include <vector>

#include "tq/ini_store.h"

namespace tq {

// The designed size of the main window and the smallest it takes.
inline constexpr int kDesignedWidth = 694, kDesignedHeight = 931;
inline constexpr int kMinimumWidth = 680, kMinimumHeight = 620;

struct WindowRect {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const WindowRect&) const = default;
};

struct WindowPlacement {
  bool maximized = false;
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  WindowRect Rect() const { return {left, top, right, bottom}; }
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

// One monitor: its whole rectangle and the part that windows may cover
// (without panels and task bars).
struct ScreenArea {
  WindowRect monitor;
  WindowRect available;
};
// What the window manager adds around the normal rectangle.
struct FrameMargins {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The smallest normal size on the available part of a screen: the minimum
// size where that part holds it with the frame, else the part itself.
struct WindowSize {
  int width = 0, height = 0;
};
WindowSize MinimumSizeOn(const WindowRect& available, const FrameMargins& frame);

// The normal rectangle fitted, frame and all, to the available part of a
// screen (screens[0] is the primary): the screen whose monitor holds its
// top-left corner, or the primary's top-left corner when none does; cut to
// that part's size, never below MinimumSizeOn it, and moved inside it.
// nullopt when it cannot be fitted: no width, no height or no screen.
struct FittedRect {
  WindowRect normal;
  // Its corner lay on no monitor: the frame goes to the primary's corner.
  bool toPrimaryCorner = false;
  // The available part it was fitted to.
  WindowRect room;
};
std::optional<FittedRect> FitToScreens(const WindowRect& normal, const FrameMargins& frame,
                                       const std::vector<ScreenArea>& screens);

}  // namespace tq
