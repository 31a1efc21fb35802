#pragma once
// The main window as the window tests drive it: message boxes are recorded
// instead of shown, and its controls are found by their object names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main_window.h"

namespace tq::test {

class RecordingWindow : public MainWindow {
 public:
  using MainWindow::MainWindow;
  void MessageBox(const std::string& text, MsgIcon) override { boxes.push_back(text); }
  std::vector<std::string> boxes;
};

template <class W>
W* FindControl(const QWidget& window, const char* name) {
  W* w = window.findChild<W*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

}  // namespace tq::test
