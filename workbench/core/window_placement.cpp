#include "window_placement.h"

namespace tq {

namespace {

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

}  // namespace tq
