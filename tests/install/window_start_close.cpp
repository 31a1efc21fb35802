// window_start_close <program folder>: opens the main window of the program
// in that folder (on whatever display Qt is given, offscreen in the tests),
// closes it again, and prints what it said: the results log lines, each box
// as "box: <text>", and the flash file it opened with as "flash file: ...".
#include <QApplication>
#include <cstdio>

#include "main_window.h"

namespace {

class ReportingWindow : public tq::MainWindow {
 public:
  using MainWindow::MainWindow;
  void MessageBox(const std::string& text, tq::MsgIcon) override { boxes.push_back(text); }
  void NoticeBox(const std::string& text, tq::MsgIcon) override { boxes.push_back(text); }
  void ShowException(const std::string& text) override { boxes.push_back(text); }
  std::vector<std::string> boxes;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_start_close <program folder>\n");
    return 2;
  }
  QApplication app(argc, argv);
  ReportingWindow window{std::filesystem::path(argv[1])};
  window.Create({});
  window.show();
  QApplication::processEvents();
  const std::string flashFile = window.Form().edFlashFile.caption;
  const bool closed = window.close();
  for (const auto& line : window.Form().redStatus.lines) std::printf("%s\n", line.c_str());
  for (const auto& box : window.boxes) std::printf("box: %s\n", box.c_str());
  std::printf("flash file: %s\n", flashFile.c_str());
  return closed ? 0 : 1;
}
