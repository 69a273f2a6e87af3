#pragma once
// The pictures of the front panel's keys and tool-bar buttons, drawn with QPainter at
// whatever size the button has now, so they stay sharp at every scale of the window.
// Each picture has a normal image and a greyed one for the disabled button.

#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QRectF>
#include <QSize>

class QAbstractButton;
class QPainter;

namespace qx::app {

enum class KeyPicture {
  Spanner,        // blue spanner
  ProbeOverWaves, // blue probe over wave lines
  FloppyDisk,     // orange floppy disk
  BentArrow,      // orange arrow up and bent to the right
  ArrowUp,
  ArrowLeft,
  ArrowRight,
  ArrowDown,      // the four blue arrows
  ReturnArrow,    // orange return arrow
  TriangleLeft,
  TriangleRight,  // orange screen-switch triangles
  Restart,        // dark square with a play triangle
  LockKeys,       // keys under a pressing hand
  BlankPage,      // a blank sheet with a folded corner
  UsbPlug,        // a USB plug seen from the side
  SaveFloppy,     // the floppy of the Save menu item
};

// Draws `picture` into the square `box`; the drawing scales with the box.
void PaintKeyPicture(QPainter& painter, KeyPicture picture, const QRectF& box);

// `size` in device-independent pixels; the pixmap has `size * devicePixelRatio` pixels.
QPixmap RenderKeyPicture(KeyPicture picture, QSize size, qreal devicePixelRatio, bool disabled);

// An icon with the Normal and the Disabled image, both rendered at `size`.
QIcon MakeKeyIcon(KeyPicture picture, QSize size, qreal devicePixelRatio);

// Keeps a button's icon rendered at the button's current size: on every resize the
// picture is drawn anew to fill `fill` (0..1) of the button's smaller side, or at
// `fixedSide` pixels when that is given.
class PictureFitter : public QObject {
  Q_OBJECT
 public:
  static PictureFitter* Attach(QAbstractButton* button, KeyPicture picture, double fill,
                               int fixedSide = 0);
  KeyPicture Picture() const { return picture_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PictureFitter(QAbstractButton* button, KeyPicture picture, double fill, int fixedSide);
  void Refit();

  QAbstractButton* button_;
  KeyPicture picture_;
  double fill_;
  int fixedSide_;
  QSize renderedFor_;
  qreal renderedRatio_ = 0;
};

}  // namespace qx::app
