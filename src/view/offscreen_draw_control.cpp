#include "view/offscreen_draw_control.h"

#include "view/screen_format.h"

namespace qx::view {

OffscreenDrawControl::OffscreenDrawControl() : FBackBuffer(screen::kWidth, screen::kHeight) {}

void OffscreenDrawControl::Flip() {
  if (!FCanDraw) return;
  if (FPresented.IsEmpty()) FPresented = Surface(FBackBuffer.Width(), FBackBuffer.Height());
  FPresented.BltFast(0, 0, FBackBuffer, FBackBuffer.ClientRect());
  ++FPresentations;
}

}  // namespace qx::view
