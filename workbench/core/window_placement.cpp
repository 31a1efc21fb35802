/*
 * Window placement is stored as four edges plus Maximized and Saved flags under [Common], and
 * rectangles are fitted to the screens. Reading is gated on Saved and clamps each edge through
 * Edge. Fitting picks a screen by the top-left corner, then runs FitSpan once per axis, with
 * RoomFor keeping every length at least one pixel.
 */
#include "window_placement.h"

#include <algorithm>

namespace tq {

namespace {

// A missing key keeps the current edge; an out-of-range one is clamped to plus or minus 32767 and,
// when notes is given, described there.
int Edge(const IniStore& ini, const char* key, int current, std::vector<std::string>* notes) {
  bool clamped = false;
  const int value = ini.ReadIntegerInRange("Common", key, current, -kPlacementLimit, kPlacementLimit, clamped);
  if (clamped && notes)
    notes->push_back(ini.ClampedNote(std::string("window placement ") + key, "Common", key, -kPlacementLimit,
                                     kPlacementLimit, value));
  return value;
}

}  // namespace

std::optional<WindowPlacement> ReadWindowPlacement(const IniStore& ini, const WindowPlacement& current,
                                                   std::vector<std::string>* notes) {
  if (!ini.ReadBool("Common", "Saved", false)) return std::nullopt;
  WindowPlacement p;
  p.maximized = ini.ReadBool("Common", "Maximized", false);
  p.left = Edge(ini, "Left", current.left, notes);
  p.top = Edge(ini, "Top", current.top, notes);
  p.right = Edge(ini, "Right", current.right, notes);
  p.bottom = Edge(ini, "Bottom", current.bottom, notes);
  return p;
}

void WriteWindowPlacement(IniStore& ini, const WindowPlacement& p) {
  ini.WriteBool("Common", "Maximized", p.maximized);
  ini.WriteInteger("Common", "Left", p.left);
  ini.WriteInteger("Common", "Top", p.top);
  ini.WriteInteger("Common", "Right", p.right);
  ini.WriteInteger("Common", "Bottom", p.bottom);
  ini.WriteBool("Common", "Saved", true);
}

namespace {

// The room a span has between its frame's edges, never below one pixel.
int RoomFor(int roomStart, int roomEnd, int before, int after) {
  return std::max(roomEnd - roomStart - before - after, 1);
}

// Cut to the room, never below the minimum where the room holds it, then
// the start moved so the span ends inside the room.
void FitSpan(int& start, int& length, int roomStart, int roomEnd, int before, int after, int minimum) {
  const int room = RoomFor(roomStart, roomEnd, before, after);
  // With room from 0 to 1920 and an 8-pixel frame on each side, the room is 1904: a length of 2000
  // is cut to 1904 and a start of 100 moves to 8. With only 484 of room the length is 484, below
  // the 680 minimum.
  length = std::max(std::min(length, room), std::min(minimum, room));
  start = std::max(std::min(start, roomEnd - after - length), roomStart + before);
}

}  // namespace

WindowSize MinimumSizeOn(const WindowRect& available, const FrameMargins& frame) {
  // Each minimum is cut to the room: 580 pixels of room gives a width of 580.
  return {std::min(kMinimumWidth, RoomFor(available.left, available.right, frame.left, frame.right)),
          std::min(kMinimumHeight, RoomFor(available.top, available.bottom, frame.top, frame.bottom))};
}

std::optional<FittedRect> FitToScreens(const WindowRect& normal, const FrameMargins& frame,
                                       const std::vector<ScreenArea>& screens) {
  if (normal.Width() <= 0 || normal.Height() <= 0 || screens.empty()) return std::nullopt;
  int left = normal.left, top = normal.top;
  const auto on = std::find_if(screens.begin(), screens.end(),
                               [&](const ScreenArea& s) { return s.monitor.Contains(left, top); });
  // The available part, not the whole monitor, bounds the fit; a corner on no monitor restarts at
  // the primary's top-left, inside its frame.
  const WindowRect& room = (on == screens.end() ? screens.front() : *on).available;
  if (on == screens.end()) {
    left = room.left + frame.left;
    top = room.top + frame.top;
  }
  int width = normal.Width(), height = normal.Height();
  FitSpan(left, width, room.left, room.right, frame.left, frame.right, kMinimumWidth);
  FitSpan(top, height, room.top, room.bottom, frame.top, frame.bottom, kMinimumHeight);
  return FittedRect{{left, top, left + width, top + height}, on == screens.end(), room};
}

}  // namespace tq
