#include "ui/window_stacking.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace qx::app {

void ShowInFront(QWidget* window, QWidget* owner) {
  // Both need their native windows for the hint. Without it a window that has no parent
  // widget points its transient hint at a hidden helper window of the toolkit, and the
  // window manager stacks it below the main window.
  window->winId();
  owner->winId();
  QWindow* handle = window->windowHandle();
  if (handle && owner->windowHandle() && handle->transientParent() != owner->windowHandle())
    handle->setTransientParent(owner->windowHandle());
  window->show();
  window->raise();
  window->activateWindow();
}

bool FitsOnAScreen(const QRect& frame) {
  for (const QScreen* screen : QGuiApplication::screens())
    if (screen->availableGeometry().contains(frame)) return true;
  return false;
}

}  // namespace qx::app
