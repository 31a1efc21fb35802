#pragma once
// The window's controls as plain state. The core sets them; the Qt view
// mirrors them and forwards the user's events; command-line mode and the
// tests read them directly.
#include <string>
#include <vector>

namespace tq {

struct Control {
  std::string caption{};  // caption or text
  bool enabled = true;
  bool visible = true;
  int height = 0;       // for the panels whose heights the window recomputes
};

struct CheckGroup : Control {
  bool checked = false;
};

struct ComboBox : Control {
  std::vector<std::string> items{};
  int itemIndex = -1;
  std::string Text() const {
    return itemIndex >= 0 && itemIndex < static_cast<int>(items.size()) ? items[itemIndex] : "";
  }
};

struct ProgressBarControl : Control {
  int position = 0;  // percent 0-100
};

struct MemoControl : Control {
  std::vector<std::string> lines{};
  int topLine = 0;
};

struct OpenDialogState {
  std::string title{};
  std::string defaultExt{};
  std::string filter{};       // "description|masks|description|masks..."
  std::string initialDir{};
  std::string fileName{};
};

// Colours the busy state gives the address box (names, the view maps them).
enum class ColorRole { Window, BtnFace, WindowText, GrayText };

// The screen cursor a run shows.
enum class ScreenCursor { Default, Hourglass };

}  // namespace tq
