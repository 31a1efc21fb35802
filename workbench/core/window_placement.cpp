#include "window_placement.h"

namespace tq {

std::optional<WindowPlacement> ReadWindowPlacement(const IniStore& ini,
                                                   const WindowPlacement& current) {
  if (!ini.ReadBool("Common", "Saved", false)) return std::nullopt;
  WindowPlacement p;
  p.maximized = ini.ReadBool("Common", "Maximized", false);
  p.left = ini.ReadInteger("Common", "Left", current.left);
  p.top = ini.ReadInteger("Common", "Top", current.top);
  p.right = ini.ReadInteger("Common", "Right", current.right);
  p.bottom = ini.ReadInteger("Common", "Bottom", current.bottom);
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
