#pragma once
// Sizing a window so that one widget in it gets an exact size: the scale entries want the
// instrument's picture at exactly 320 x 234 or 640 x 468 pixels, whatever the fonts, the
// menu bar's height and the frame the window manager draws around the window.
//
// The window is sized by its client area, which the program controls on every platform;
// the frame never enters the sum. The miss is measured on the widget itself and the client
// area corrected by it until the widget fits, because the panel's percentage grids round
// each edge to whole pixels.

#include <QRect>
#include <QSize>
#include <functional>

class QWidget;

namespace qx::app {

// Runs the layouts of `window` and all its children now, also while it is hidden (Qt
// would otherwise lay out hidden children only when they are shown).
void LayOutNow(QWidget* window);

// Resizes `window` through `resizeClient` (which must end in window->resize) so that
// `target`, inside `body` (the part of the window that grows with it: its central
// widget), is exactly `wanted`. The sizes are tried on the body, and the window is
// resized once, normally: a window manager sees no row of sizes, each of which it would
// report back later. True when the target fits; false when the window would not take
// the size (its minimum or maximum) or the grid cannot give it.
bool FitWidgetSize(QWidget* window, QWidget* body, const QWidget* target, QSize wanted,
                   const std::function<void(QSize clientSize)>& resizeClient);

// Where a window whose frame is `frame` goes so that it lies inside `area`: moved back by
// as little as needed, its top-left corner kept inside when it is larger than the area.
QPoint MovedInside(const QRect& frame, const QRect& area);

// The frame of top-level `window` as the window system has it now. QWidget keeps the frame
// it saw at the window's last move or resize: a window manager that frames the window
// without moving it (as openbox may at the first map) leaves that frame empty until the
// user moves the window.
QRect CurrentFrame(const QWidget& window);

// Places the top-left corner of `window`'s frame at `corner`, by the frame of CurrentFrame.
void MoveFrameTo(QWidget& window, QPoint corner);

}  // namespace qx::app
