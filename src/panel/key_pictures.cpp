/*
 * Draws the key pictures with QPainter on a 100 by 100 canvas that PaintKeyPicture maps onto any
 * box, so one set of drawing routines serves every size. Each routine builds its shapes from
 * painter paths, mostly filled and edged through FillOutlined, whose pen never thins below about
 * one device pixel. RenderKeyPicture paints a picture into an image with the device's pixel count
 * and greys it for the disabled state, and MakeKeyIcon pairs the two images in one icon.
 * PictureFitter, owned by its button, watches the button's resize, show and screen-change events
 * and renders the icon anew only when the side or the device pixel ratio changed.
 */
#include "panel/key_pictures.h"

#include <QAbstractButton>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace qx::app {

namespace {

// Every picture is drawn on a 100 x 100 canvas that is then scaled to the box.
constexpr double kCanvas = 100.0;

const QColor kBlue(40, 100, 215);
const QColor kBlueEdge(15, 50, 130);
const QColor kOrange(255, 140, 20);
const QColor kOrangeEdge(175, 75, 0);
const QColor kDark(45, 45, 50);
const QColor kSilver(200, 203, 210);

// Lines thin out with the picture; below about one device pixel they would fade, so they
// keep at least that width however small the key.
QPen EdgePen(const QPainter& p, const QColor& colour, double width = 3.0) {
  constexpr double kThinnestDevicePixels = 1.3;
  // m11 is the horizontal scale, 0.2 for a 20-pixel box; the floor keeps a zero scale from
  // dividing by zero. In that box a 3-unit pen becomes 1.3 / 0.2 = 6.5 units, which is 1.3 device
  // pixels.
  const double scale = std::max(1e-6, p.transform().m11());
  QPen pen(colour, std::max(width, kThinnestDevicePixels / scale));
  pen.setJoinStyle(Qt::RoundJoin);
  pen.setCapStyle(Qt::RoundCap);
  return pen;
}

// Sets both pen and brush, so the painter keeps them for the drawing calls that follow.
void FillOutlined(QPainter& p, const QPainterPath& path, const QColor& fill, const QColor& edge,
                  double edgeWidth = 3.0) {
  p.setPen(EdgePen(p, edge, edgeWidth));
  p.setBrush(fill);
  p.drawPath(path);
}

// A thick stroke of `line` as a closed outline, so it can be filled and edged like a shape.
QPainterPath Outline(const QPainterPath& line, double width) {
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  // Mitre joins and flat caps keep the corners square and the ends cut straight, where an arrow's
  // head overlaps them.
  stroker.setJoinStyle(Qt::MiterJoin);
  stroker.setCapStyle(Qt::FlatCap);
  // Simplifying merges the stroke's overlapping pieces into one outline, so no inner seam gets
  // edged.
  return stroker.createStroke(line).simplified();
}

QPainterPath Polygon(std::initializer_list<QPointF> points) {
  QPainterPath path;
  path.addPolygon(QPolygonF(QList<QPointF>(points)));
  // Closing adds the edge back to the first point, which the outline pen would otherwise leave
  // open.
  path.closeSubpath();
  return path;
}

void PaintSpanner(QPainter& p) {
  QPainterPath shape;
  // Built around the origin: the handle, the head's disc at y -30 and the ring at y 32.
  shape.addRoundedRect(QRectF(-8, -26, 16, 56), 4, 4);
  QPainterPath jaw;
  jaw.addEllipse(QPointF(0, -30), 20, 20);
  shape = shape.united(jaw);
  QPainterPath ring;
  ring.addEllipse(QPointF(0, 32), 14, 14);
  shape = shape.united(ring);
  QPainterPath slot;
  slot.addRect(QRectF(-7.5, -54, 15, 26));
  QPainterPath hole;
  hole.addEllipse(QPointF(0, 32), 6.5, 6.5);
  // The slot cuts the jaw's opening out of the head's disc, and the hole pierces the ring.
  shape = shape.subtracted(slot).subtracted(hole);
  // The map rotates by 45 degrees about the origin first, then moves that origin to the canvas
  // centre (50, 50).
  QTransform turn;
  turn.translate(50, 50);
  turn.rotate(45);
  FillOutlined(p, turn.map(shape), kBlue, kBlueEdge);
}

void PaintProbeOverWaves(QPainter& p) {
  p.setPen(EdgePen(p, kBlueEdge, 4));
  p.drawLine(QPointF(50, 2), QPointF(50, 12));  // cable
  QPainterPath body;
  body.addRoundedRect(QRectF(34, 10, 32, 26), 4, 4);
  body = body.united(Polygon({{38, 35}, {62, 35}, {58, 46}, {42, 46}}));
  FillOutlined(p, body, kBlue, kBlueEdge);
  p.setBrush(Qt::NoBrush);
  // Three lines at y 60, 73 and 86, each 20 units wider than the one above: half widths 22, 32 and
  // 42.
  for (int line = 0; line < 3; ++line) {
    const double y = 60 + line * 13.0;
    const double halfWidth = 22 + line * 10.0;
    QPainterPath wave;
    for (double x = -halfWidth; x <= halfWidth; x += 1.0) {
      // Sampled every canvas unit with an amplitude of 4; one wave spans 2π·5, about 31 units.
      const QPointF point(50 + x, y + 4.0 * std::sin(x / 5.0));
      // x starts exactly at -halfWidth, so only the first sample starts the path.
      if (x == -halfWidth) wave.moveTo(point); else wave.lineTo(point);
    }
    p.setPen(EdgePen(p, kBlue, 5));
    p.drawPath(wave);
  }
}

// The fill and edge colours come from the caller, so one shape serves both the orange FloppyDisk
// and the blue SaveFloppy.
void PaintFloppy(QPainter& p, const QColor& fill, const QColor& edge) {
  QPainterPath body = Polygon({{10, 10}, {80, 10}, {90, 20}, {90, 90}, {10, 90}});
  FillOutlined(p, body, fill, edge);
  QPainterPath shutter;
  shutter.addRect(QRectF(28, 10, 44, 28));
  FillOutlined(p, shutter, kSilver, edge, 2.5);
  p.setPen(Qt::NoPen);
  p.setBrush(edge);
  p.drawRect(QRectF(57, 15, 9, 18));  // the shutter's window
  QPainterPath label;
  label.addRoundedRect(QRectF(20, 52, 60, 38), 3, 3);
  FillOutlined(p, label, Qt::white, edge, 2.5);
  p.setPen(EdgePen(p, QColor(150, 150, 160), 2.5));
  for (double y : {62.0, 71.0, 80.0}) p.drawLine(QPointF(27, y), QPointF(73, y));
}

// A thick orange arrow along `line`, ending in a head at the line's last point.
void PaintOrangeArrow(QPainter& p, const QPainterPath& line, const QPolygonF& head) {
  // Uses only the head's first three points. The 16-unit band ends inside the head's base, so the
  // union is one shape.
  QPainterPath shape = Outline(line, 16).united(Polygon({head[0], head[1], head[2]}));
  FillOutlined(p, shape.simplified(), kOrange, kOrangeEdge);
}

void PaintBentArrow(QPainter& p) {
  QPainterPath line;
  line.moveTo(24, 90);
  line.lineTo(24, 42);
  line.lineTo(62, 42);
  PaintOrangeArrow(p, line, QPolygonF({{60, 18}, {92, 42}, {60, 66}}));
}

void PaintReturnArrow(QPainter& p) {
  QPainterPath line;
  line.moveTo(78, 10);
  line.lineTo(78, 60);
  line.lineTo(38, 60);
  PaintOrangeArrow(p, line, QPolygonF({{40, 34}, {8, 60}, {40, 86}}));
}

// The up arrow; the others are the same shape turned.
void PaintBlueArrow(QPainter& p, double degrees) {
  QPainterPath arrow = Polygon({{50, 8}, {90, 50}, {64, 50}, {64, 92}, {36, 92}, {36, 50}, {10, 50}});
  QTransform turn;
  turn.translate(50, 50);
  turn.rotate(degrees);
  // Rotates about the canvas centre, clockwise on screen because y runs down: at 90 degrees the
  // tip (50, 8) lands at (92, 50), pointing right.
  turn.translate(-50, -50);
  FillOutlined(p, turn.map(arrow), kBlue, kBlueEdge);
}

void PaintTriangle(QPainter& p, bool pointsLeft) {
  const QPainterPath left = Polygon({{14, 50}, {82, 12}, {82, 88}});
  const QPainterPath right = Polygon({{86, 50}, {18, 12}, {18, 88}});
  FillOutlined(p, pointsLeft ? left : right, kOrange, kOrangeEdge, 4);
}

void PaintRestart(QPainter& p) {
  QPainterPath square;
  square.addRoundedRect(QRectF(8, 8, 84, 84), 10, 10);
  FillOutlined(p, square, kDark, Qt::black);
  FillOutlined(p, Polygon({{38, 26}, {74, 50}, {38, 74}}), QColor(110, 230, 110), QColor(20, 110, 20));
}

void PaintLockKeys(QPainter& p) {
  const QColor keyFill(185, 190, 200);
  for (int k = 0; k < 3; ++k) {
    QPainterPath key;
    // The keys sit 31 units apart, at x 6, 37 and 68, each 26 wide.
    key.addRoundedRect(QRectF(6 + k * 31.0, 66, 26, 26), 4, 4);
    FillOutlined(p, key, keyFill, kDark, 3.5);
  }
  const QColor skin(250, 200, 150), skinEdge(120, 65, 25);
  QPainterPath hand;
  hand.addRoundedRect(QRectF(30, 6, 46, 34), 12, 12);      // back of the hand
  hand.addRoundedRect(QRectF(43, 24, 15, 42), 7, 7);       // the pressing finger
  hand.addRoundedRect(QRectF(60, 28, 14, 22), 6, 6);       // folded fingers
  hand.addRoundedRect(QRectF(22, 20, 14, 22), 6, 6);       // thumb
  // Winding fill lets the overlapping rectangles add up instead of cancelling, and simplified()
  // then yields one outline with no edges inside the hand.
  hand.setFillRule(Qt::WindingFill);
  FillOutlined(p, hand.simplified(), skin, skinEdge, 3.5);
}

void PaintBlankPage(QPainter& p) {
  QPainterPath page = Polygon({{18, 6}, {64, 6}, {84, 26}, {84, 94}, {18, 94}});
  FillOutlined(p, page, Qt::white, QColor(90, 90, 100));
  FillOutlined(p, Polygon({{64, 6}, {64, 26}, {84, 26}}), QColor(215, 215, 222), QColor(90, 90, 100));
}

void PaintUsbPlug(QPainter& p) {
  QPainterPath metal;
  metal.addRect(QRectF(4, 32, 40, 36));
  FillOutlined(p, metal, kSilver, kDark, 3);
  p.setPen(Qt::NoPen);
  p.setBrush(kDark);
  p.drawRect(QRectF(14, 42, 8, 7));
  p.drawRect(QRectF(28, 42, 8, 7));
  QPainterPath body;
  body.addRoundedRect(QRectF(44, 24, 36, 52), 6, 6);
  FillOutlined(p, body, QColor(60, 60, 68), Qt::black, 3);
  p.setPen(EdgePen(p, QColor(60, 60, 68), 12));
  p.drawLine(QPointF(80, 50), QPointF(97, 50));  // cable
}

}  // namespace

void PaintKeyPicture(QPainter& painter, KeyPicture picture, const QRectF& box) {
  // Saved and restored, so the caller's painter leaves with its own transform, pen and brush.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.translate(box.topLeft());
  // A box that is not square stretches the picture, because x and y scale separately.
  painter.scale(box.width() / kCanvas, box.height() / kCanvas);
  switch (picture) {
    case KeyPicture::Spanner: PaintSpanner(painter); break;
    case KeyPicture::ProbeOverWaves: PaintProbeOverWaves(painter); break;
    case KeyPicture::FloppyDisk: PaintFloppy(painter, kOrange, kOrangeEdge); break;
    case KeyPicture::BentArrow: PaintBentArrow(painter); break;
    case KeyPicture::ArrowUp: PaintBlueArrow(painter, 0); break;
    case KeyPicture::ArrowRight: PaintBlueArrow(painter, 90); break;
    case KeyPicture::ArrowDown: PaintBlueArrow(painter, 180); break;
    case KeyPicture::ArrowLeft: PaintBlueArrow(painter, 270); break;
    case KeyPicture::ReturnArrow: PaintReturnArrow(painter); break;
    case KeyPicture::TriangleLeft: PaintTriangle(painter, true); break;
    case KeyPicture::TriangleRight: PaintTriangle(painter, false); break;
    case KeyPicture::Restart: PaintRestart(painter); break;
    case KeyPicture::LockKeys: PaintLockKeys(painter); break;
    case KeyPicture::BlankPage: PaintBlankPage(painter); break;
    case KeyPicture::UsbPlug: PaintUsbPlug(painter); break;
    case KeyPicture::SaveFloppy: PaintFloppy(painter, kBlue, kBlueEdge); break;
  }
  painter.restore();
}

namespace {

// The greyed image of a disabled button: the picture's lightness, washed out towards
// the button face, with the picture's own transparency.
QImage Greyed(const QImage& picture) {
  // Unpremultiplied pixels, so qGray reads the true colour of semi-transparent edges.
  QImage grey = picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < grey.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
    for (int x = 0; x < grey.width(); ++x) {
      const QRgb c = line[x];
      const int alpha = qAlpha(c);
      if (alpha == 0) continue;
      // Unpremultiplied lightness, then lifted so the picture recedes like a disabled one.
      const int lightness = qGray(c);
      // Maps lightness 0 to 255 onto 150 to 245: black becomes 150, a lightness of 128 becomes
      // 197, and white becomes 245.
      const int washed = 150 + lightness * 95 / 255;
      line[x] = qRgba(washed, washed, washed, alpha);
    }
  }
  return grey;
}

}  // namespace

QPixmap RenderKeyPicture(KeyPicture picture, QSize size, qreal devicePixelRatio, bool disabled) {
  // Rounded to device pixels, at least one in each direction: 16 x 16 at ratio 1.5 gives 24 x 24.
  const QSize pixels = (QSizeF(size) * devicePixelRatio).toSize().expandedTo(QSize(1, 1));
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The painter ends with this scope, before the image is converted.
    QPainter painter(&image);
    PaintKeyPicture(painter, picture, QRectF(QPointF(0, 0), QSizeF(pixels)));
  }
  if (disabled) image = Greyed(image.convertToFormat(QImage::Format_ARGB32));
  QPixmap pixmap = QPixmap::fromImage(image);
  // The ratio makes the pixmap show at `size` logical pixels.
  pixmap.setDevicePixelRatio(devicePixelRatio);
  return pixmap;
}

QIcon MakeKeyIcon(KeyPicture picture, QSize size, qreal devicePixelRatio) {
  QIcon icon;
  icon.addPixmap(RenderKeyPicture(picture, size, devicePixelRatio, false), QIcon::Normal);
  icon.addPixmap(RenderKeyPicture(picture, size, devicePixelRatio, true), QIcon::Disabled);
  return icon;
}

// The button is the parent, so the fitter is deleted with it.
PictureFitter::PictureFitter(QAbstractButton* button, KeyPicture picture, double fill, int fixedSide)
    : QObject(button), button_(button), picture_(picture), fill_(fill), fixedSide_(fixedSide) {}

PictureFitter* PictureFitter::Attach(QAbstractButton* button, KeyPicture picture, double fill,
                                     int fixedSide) {
  auto* fitter = new PictureFitter(button, picture, fill, fixedSide);
  button->installEventFilter(fitter);
  // Rendered at once, so the button has its icon before any resize or show arrives.
  fitter->Refit();
  return fitter;
}

bool PictureFitter::eventFilter(QObject* watched, QEvent* event) {
  // A screen change may bring another device pixel ratio, which calls for a new rendering too.
  if (watched == button_ &&
      (event->type() == QEvent::Resize || event->type() == QEvent::Show ||
       event->type() == QEvent::ScreenChangeInternal))
    Refit();
  // Never consumes the event: the button still handles its own resize and show.
  return QObject::eventFilter(watched, event);
}

void PictureFitter::Refit() {
  const int side = fixedSide_ > 0
                       ? fixedSide_
                       : std::max(1, int(std::min(button_->width(), button_->height()) * fill_));
  const QSize size(side, side);
  const qreal ratio = button_->devicePixelRatio();
  // Skips rendering when nothing changed; renderedRatio_ starts at 0, so the first call always
  // renders.
  if (size == renderedFor_ && ratio == renderedRatio_) return;
  renderedFor_ = size;
  renderedRatio_ = ratio;
  button_->setIconSize(size);
  button_->setIcon(MakeKeyIcon(picture_, size, ratio));
}

}  // namespace qx::app
