#pragma once
// Bringing a second window up where the user can use it. The main window stays on top of
// all others, so a window shown from it would come up behind it on many window managers;
// made a transient of the main window, it is stacked above it, and it takes the focus.

class QRect;
class QWidget;

namespace qx::app {

// Shows `window` above `owner` (as its transient), raises it and gives it the focus.
// Works on a window that is already shown, too: it comes to the front again.
void ShowInFront(QWidget* window, QWidget* owner);

// Whether `frame` lies wholly within the work area of one of the screens now attached: a
// window put back where it was last must not come up off a screen that has gone.
bool FitsOnAScreen(const QRect& frame);

}  // namespace qx::app
