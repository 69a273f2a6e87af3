/*
 * Flip copies the whole back buffer into a kept surface, which is created at the back buffer's
 * size on the first Flip that can draw, and counts each such Flip.
 */
#include "view/offscreen_draw_control.h"

#include "view/screen_format.h"

namespace qx::view {

OffscreenDrawControl::OffscreenDrawControl() : backBuffer_(screen::kWidth, screen::kHeight) {}

void OffscreenDrawControl::Flip() {
  if (!canDraw_) return;
  if (presented_.IsEmpty()) presented_ = Surface(backBuffer_.Width(), backBuffer_.Height());
  presented_.BltFast(0, 0, backBuffer_, backBuffer_.ClientRect());
  ++presentations_;
}

}  // namespace qx::view
