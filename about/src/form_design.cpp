/*
 * Builds the pieces common to the library's dialogs: a fixed-size dialog frame, pixel-sized fonts,
 * centring on the screen, and buttons of one height at absolute coordinates. ClickLabel makes a
 * QLabel into a focusable link. It runs its onClick callback through Guarded on a left click
 * released inside it, or on Return or Enter. While it has focus it draws a one-pixel ring.
 */
#include "form_design.h"

#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "slot_guard.h"

namespace kolbrand {

namespace {
constexpr int kButtonHeight = 25;
constexpr int kBackButtonWidth = 69;
}  // namespace

QFont PixelFont(const QString& family, int pixels, bool bold, bool underline) {
  QFont font(family);
  // Sizes in pixels fit the pixel coordinates that every control is placed at.
  font.setPixelSize(pixels);
  font.setBold(bold);
  font.setUnderline(underline);
  return font;
}

void SetUpDialog(QDialog* dialog, const char* objectName, const QString& caption) {
  dialog->setObjectName(QString::fromLatin1(objectName));
  dialog->setWindowTitle(caption);
  dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  // The client area is always 519 by 268, because no control is laid out relative to the window
  // size.
  dialog->setFixedSize(kClientWidth, kClientHeight);
  dialog->setFont(PixelFont(QStringLiteral("Tahoma"), 11));
}

void CentreOnScreen(QWidget* window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // With no primary screen the window keeps its current position.
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  // For a 519-wide window on an area spanning x 0 to 1919, QRect's centre x is 959, so the left
  // edge goes to 959 - 259 = 700.
  window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int left,
                        int top, int width) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(left, top, width, kButtonHeight);
  // Return and Enter press the button that has the keyboard, as Space does.
  button->setAutoDefault(true);
  return button;
}

QPushButton* MakeBackButton(QWidget* parent, int left, int top) {
  QPushButton* button = MakeButton(parent, "btnBack", QStringLiteral("Back"), left, top,
                                   kBackButtonWidth);
  button->setIcon(button->style()->standardIcon(QStyle::SP_ArrowBack));
  return button;
}

ClickLabel::ClickLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setFocusPolicy(Qt::StrongFocus);
  // Room for the focus ring, kept without it too, so nothing moves.
  setContentsMargins(1, 1, 1, 1);
}

void ClickLabel::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  // An unfocused label paints exactly as QLabel does; the constructor's margins leave the ring's
  // pixels free either way.
  if (!hasFocus()) return;
  // The ring of the bordered boxes while they have the keyboard.
  QPainter painter(this);
  painter.setPen(QColor(0x0a, 0x2f, 0x66));
  // With a one-pixel pen, drawRect reaches one pixel past the rectangle, so adjusting by -1 keeps
  // the right and bottom lines inside the widget.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ClickLabel::keyPressEvent(QKeyEvent* event) {
  // Without an onClick set, Return and Enter go on to QLabel's own handling.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onClick) {
    Guarded(onClick);
    return;
  }
  QLabel::keyPressEvent(event);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  // The click counts only when the release is over the label, so pressing and dragging off cancels
  // it, as with a button.
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
      onClick)
    Guarded(onClick);
}

}  // namespace kolbrand
