#include "panel/true_scale.h"

#include <QLayout>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace qx::app {

namespace {

// Each pass removes the whole miss but for the grids' rounding; a handful settles it.
constexpr int kMaxFittingPasses = 6;
constexpr int kMaxWindowRounds = 3;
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

namespace {

// The size of `body` at which `target` (inside it) is `wanted`, found by trying sizes on
// the body alone: a child widget's size stays inside the program, so none of the trials
// reaches the window system. Leaves the body at the last size tried.
QSize BodySizeFor(QWidget* body, const QWidget* target, QSize wanted) {
  const auto tryBodySize = [body](QSize size) {
    body->resize(size);
    LayOutNow(body);
  };
  for (int pass = 0; pass < kMaxFittingPasses; ++pass) {
    const QSize miss = wanted - target->size();
    if (miss.isNull()) return body->size();
    const QSize before = body->size();
    tryBodySize(before + miss);
    if (body->size() == before) return before;
  }
  // Rounding can make a one-pixel step of the body move the widget by none or two; then
  // look around the last size, one direction at a time (the grids split width and height
  // independently).
  const QSize settled = body->size();
  for (int offset : kNearbyOffsets) {
    if (target->width() == wanted.width()) break;
    tryBodySize(QSize(settled.width() + offset, body->height()));
  }
  for (int offset : kNearbyOffsets) {
    if (target->height() == wanted.height()) break;
    tryBodySize(QSize(body->width(), settled.height() + offset));
  }
  return body->size();
}

}  // namespace

bool FitWidgetSize(QWidget* window, QWidget* body, const QWidget* target, QSize wanted,
                   const std::function<void(QSize clientSize)>& resizeClient) {
  // The window itself is resized once a round; a second round is needed only when what
  // surrounds the body (a menu bar that wraps) changed with the new width.
  for (int round = 0; round < kMaxWindowRounds; ++round) {
    LayOutNow(window);
    if (target->size() == wanted) return true;
    const QSize surroundings = window->size() - body->size();
    const QSize before = window->size();
    resizeClient(BodySizeFor(body, target, wanted) + surroundings);
    if (window->size() == before) break;
  }
  LayOutNow(window);
  return target->size() == wanted;
}

QPoint MovedInside(const QRect& frame, const QRect& area) {
  QPoint corner = frame.topLeft();
  corner.setX(std::max(std::min(corner.x(), area.right() + 1 - frame.width()), area.left()));
  corner.setY(std::max(std::min(corner.y(), area.bottom() + 1 - frame.height()), area.top()));
  return corner;
}

QRect CurrentFrame(const QWidget& window) {
  if (const QWindow* handle = window.windowHandle()) return handle->frameGeometry();
  return window.frameGeometry();
}

void MoveFrameTo(QWidget& window, QPoint corner) {
  if (QWindow* handle = window.windowHandle()) {
    handle->setFramePosition(corner);
    return;
  }
  window.move(corner);
}

}  // namespace qx::app
