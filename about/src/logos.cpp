/*
 * Paints the About window's two pictures in code, at their design sizes and on transparent
 * pixmaps, so no image files are needed. One is a small rounded brand strip with centred white
 * lettering. The other is a maker logo: a gradient-filled circle with an initial, beside a name
 * and a tag line.
 */
#include "logos.h"

#include <QLinearGradient>
#include <QPainter>

#include "form_design.h"

namespace kolbrand {

QPixmap BrandLogo() {
  // 56 by 9 is the size of the brand box in the About window, so fitting it there changes nothing.
  QPixmap picture(56, 9);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0x1f, 0x4e, 0x96));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(QRectF(0, 0, 56, 9), 2, 2);
  painter.setPen(Qt::white);
  painter.setFont(PixelFont(QStringLiteral("Verdana"), 8, true));
  painter.drawText(QRect(0, 0, 56, 9), Qt::AlignCenter, QStringLiteral("VARNEL"));
  return picture;
}

QPixmap MakerLogo() {
  QPixmap picture(185, 50);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  // The gradient runs from top to bottom over the 50-pixel height, lighter at the top.
  QLinearGradient band(0, 0, 0, 50);
  band.setColorAt(0, QColor(0x2b, 0x63, 0xb5));
  band.setColorAt(1, QColor(0x12, 0x36, 0x6e));
  painter.setBrush(band);
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QRectF(2, 5, 40, 40));
  painter.setPen(Qt::white);
  painter.setFont(PixelFont(QStringLiteral("Arial"), 22, true));
  // The initial is centred in the same rectangle as the circle.
  painter.drawText(QRectF(2, 5, 40, 40), Qt::AlignCenter, QStringLiteral("O"));
  painter.setPen(QColor(0x12, 0x36, 0x6e));
  painter.setFont(PixelFont(QStringLiteral("Arial"), 19, true));
  painter.drawText(QRect(48, 4, 137, 26), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Ostrevandlik"));
  painter.setPen(QColor(0x55, 0x60, 0x70));
  painter.setFont(PixelFont(QStringLiteral("Verdana"), 9));
  painter.drawText(QRect(49, 30, 136, 14), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Field instruments"));
  return picture;
}

}  // namespace kolbrand
