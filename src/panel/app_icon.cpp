/*
 * Draws the program's icon with QPainter on a 256-unit canvas scaled to the requested side,
 * renders it into transparent square images, and gathers several sizes into one QIcon.
 */
#include "panel/app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace qx::app {

void PaintAppIcon(QPainter& p, int side) {
  // The save here and the restore at the end put the caller's transform, pen and brush back, so
  // the scale does not pile up on a painter that is used again.
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  // All coordinates below are in 256-unit space: at side 32 the scale is 0.125, so the 228-unit
  // body spans 28.5 pixels.
  p.scale(side / 256.0, side / 256.0);

  p.setPen(QPen(QColor(0x1e, 0x27, 0x33), 6));
  p.setBrush(QColor(0x3b, 0x4a, 0x5e));
  p.drawRoundedRect(QRectF(14, 26, 228, 204), 28, 28);  // the instrument

  p.setPen(QPen(QColor(0x10, 0x14, 0x18), 4));
  p.setBrush(QColor(0x0a, 0x1f, 0x14));
  p.drawRoundedRect(QRectF(34, 46, 144, 124), 8, 8);  // its screen

  QPen trace(QColor(0xff, 0xe0, 0x30), 7);
  trace.setJoinStyle(Qt::RoundJoin);
  trace.setCapStyle(Qt::RoundCap);
  p.setPen(trace);
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(QPolygonF({{46, 150}, {62, 150}, {70, 66}, {78, 150}, {112, 150}, {120, 106}, {128, 150},
                            {166, 150}}));
  QPen gate(QColor(0xff, 0x50, 0x40), 6);
  gate.setCapStyle(Qt::RoundCap);
  p.setPen(gate);
  p.drawLine(QPointF(104, 92), QPointF(140, 92));

  p.setPen(QPen(QColor(0x1e, 0x27, 0x33), 4));
  const QColor side_keys[4] = {QColor(0xff, 0x8c, 0x14), QColor(0x28, 0x64, 0xd7), QColor(0x28, 0x64, 0xd7),
                               QColor(0xff, 0x8c, 0x14)};
  // Four side keys 24 units high, set 32 apart with 8-unit gaps; the outer two share one colour
  // and the inner two another.
  for (int k = 0; k < 4; ++k) {
    p.setBrush(side_keys[k]);
    p.drawRoundedRect(QRectF(192, 50 + k * 32, 34, 24), 6, 6);
  }
  p.setBrush(QColor(0xd0, 0xd5, 0xdd));
  for (int k = 0; k < 3; ++k) p.drawRoundedRect(QRectF(38 + k * 50, 186, 38, 26), 6, 6);
  p.restore();
}

QImage RenderAppIcon(int side) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  // A premultiplied ARGB image filled with transparency, so that everything outside the rounded
  // body stays see-through.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  PaintAppIcon(painter, side);
  painter.end();
  return image;
}

QIcon AppIcon() {
  QIcon icon;
  // Each size is drawn afresh at its own resolution rather than scaled down from a larger one.
  for (int side : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(QPixmap::fromImage(RenderAppIcon(side)));
  return icon;
}

}  // namespace qx::app
