#pragma once
// Design helpers shared by the library's three windows: fixed dialog
// frames, pixel-sized fonts and absolutely placed controls.
#include <QFont>
#include <QLabel>
#include <QString>
#include <functional>

class QDialog;
class QPushButton;
class QWidget;

namespace kolbrand {

inline constexpr int kClientWidth = 519;
inline constexpr int kClientHeight = 268;

QFont PixelFont(const QString& family, int pixels, bool bold = false, bool underline = false);
// Object name, caption, fixed client size, Tahoma 11 pixels, title bar with
// a close box only.
void SetUpDialog(QDialog* dialog, const char* objectName, const QString& caption);
void CentreOnScreen(QWidget* window);
// A transparent label at (left, top), sized to its text.
template <class Label = QLabel>
Label* MakeLabel(QWidget* parent, const char* name, const QString& text, const QFont& font,
                 int left, int top) {
  auto* label = new Label(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setFont(font);
  label->setAttribute(Qt::WA_TranslucentBackground);
  label->move(left, top);
  label->adjustSize();
  return label;
}
// A button of the given width with the design height.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int left,
                        int top, int width);
// A Back button with its arrow picture.
QPushButton* MakeBackButton(QWidget* parent, int left, int top);

// A label that reports a left click; a Tab stop, where Return and Enter
// count as the click.
class ClickLabel : public QLabel {
 public:
  ClickLabel(const QString& text, QWidget* parent);
  std::function<void()> onClick;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

// Sets a window data word for the life of the scope.
class WindowWord {
 public:
  WindowWord(void*& word, QWidget* window) : word_(word) { word_ = window; }
  ~WindowWord() { word_ = nullptr; }
  WindowWord(const WindowWord&) = delete;
  WindowWord& operator=(const WindowWord&) = delete;

 private:
  void*& word_;
};

}  // namespace kolbrand
