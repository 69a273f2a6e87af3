#include "app/true_scale.h"

#include <QLayout>
#include <QWidget>
#include <algorithm>

namespace qx::app {

namespace {

// Each pass removes the whole miss but for the grids' rounding; a handful settles it.
constexpr int kMaxFittingPasses = 6;
constexpr int kNearbyOffsets[] = {0, 1, -1, 2, -2, 3, -3, 4, -4};

void LayOut(QWidget* widget) {
  if (QLayout* layout = widget->layout()) {
    layout->invalidate();
    layout->activate();
  }
}

}  // namespace

void LayOutNow(QWidget* window) {
  window->ensurePolished();
  LayOut(window);
  // Parents come before their children in this list, so each layout sees its widget's
  // new size.
  for (QWidget* child : window->findChildren<QWidget*>()) LayOut(child);
}

bool FitWidgetSize(QWidget* window, const QWidget* target, QSize wanted,
                   const std::function<void(QSize clientSize)>& resizeClient) {
  const auto tryClientSize = [&](QSize clientSize) {
    resizeClient(clientSize);
    LayOutNow(window);
  };
  LayOutNow(window);
  for (int pass = 0; pass < kMaxFittingPasses; ++pass) {
    const QSize miss = wanted - target->size();
    if (miss.isNull()) return true;
    const QSize before = window->size();
    tryClientSize(before + miss);
    if (window->size() == before) return false;
  }
  // Rounding can make a one-pixel step of the window move the widget by none or two;
  // then look around the last size, one direction at a time (the grids split width and
  // height independently).
  const QSize settled = window->size();
  for (int offset : kNearbyOffsets) {
    if (target->width() == wanted.width()) break;
    tryClientSize(QSize(settled.width() + offset, window->height()));
  }
  for (int offset : kNearbyOffsets) {
    if (target->height() == wanted.height()) break;
    tryClientSize(QSize(window->width(), settled.height() + offset));
  }
  return target->size() == wanted;
}

QPoint MovedInside(const QRect& frame, const QRect& area) {
  QPoint corner = frame.topLeft();
  corner.setX(std::max(std::min(corner.x(), area.right() + 1 - frame.width()), area.left()));
  corner.setY(std::max(std::min(corner.y(), area.bottom() + 1 - frame.height()), area.top()));
  return corner;
}

}  // namespace qx::app
