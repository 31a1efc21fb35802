#pragma once
// How visible the keyboard focus is, measured from screenshots of a control
// without and with it. Header only: the tests that use it link Qt.
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <utility>

namespace tq::test {

// WCAG contrast of two colours.
inline double Contrast(const QColor& a, const QColor& b) {
  auto luminance = [](const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The control as it looks without the focus and with it, the focus coming
// as a Tab brings it, from `elsewhere`.
inline std::pair<QImage, QImage> GrabWithoutAndWithFocus(QWidget& control, QWidget& elsewhere) {
  elsewhere.setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  QImage without = control.grab().toImage();
  control.setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  return {std::move(without), control.grab().toImage()};
}

// A push button's focus ring against its own face: on each side, scanned in
// from the middle of that edge, the pixels the focus changed are compared
// with the face beside them (inside the padding, clear of text and icon);
// the answer is the weakest side's best pixel, 1 where a side shows
// nothing. The focus comes as a Tab brings it, from `elsewhere`.
inline double ButtonRingContrast(QPushButton& button, QWidget& elsewhere) {
  const auto [without, with] = GrabWithoutAndWithFocus(button, elsewhere);
  if (with.size() != without.size() || with.width() < 16 || with.height() < 16) return 1;
  constexpr int kDepth = 4, kInset = 6;
  const int w = with.width(), h = with.height();
  struct Side {
    int x, y, dx, dy;   // first pixel scanned and the step inwards
    int faceX, faceY;   // the face beside it
  };
  const Side sides[] = {{0, h / 2, 1, 0, kInset, h / 2},
                        {w - 1, h / 2, -1, 0, w - 1 - kInset, h / 2},
                        {kInset, 0, 0, 1, kInset, kInset},
                        {kInset, h - 1, 0, -1, kInset, h - 1 - kInset}};
  double weakest = 1e9;
  for (const Side& s : sides) {
    const QColor face = without.pixelColor(s.faceX, s.faceY);
    double best = 1;
    for (int i = 0; i < kDepth; ++i) {
      const int x = s.x + i * s.dx, y = s.y + i * s.dy;
      if (with.pixel(x, y) != without.pixel(x, y)) best = std::max(best, Contrast(with.pixelColor(x, y), face));
    }
    weakest = std::min(weakest, best);
  }
  return weakest;
}

}  // namespace tq::test
