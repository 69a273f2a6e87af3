#pragma once
// A drawing control without a window: a plain 320 x 234 back buffer, initialised from
// the start. Flip keeps a copy of what it presented and counts presentations, so a
// caller can see what would have reached the screen. Used by the command-line
// renderer and the tests.

#include "view/draw_control.h"
#include "view/surface.h"

namespace qx::view {

class OffscreenDrawControl : public DrawControl {
 public:
  OffscreenDrawControl();

  bool CanDraw() const override { return FCanDraw; }
  void Flip() override;
  Surface& BackBuffer() override { return FBackBuffer; }

  // Stands for a control between finalisation and initialisation.
  void SetCanDraw(bool canDraw) { FCanDraw = canDraw; }

  int Presentations() const { return FPresentations; }
  // The back buffer as the last Flip found it; empty before the first Flip.
  const Surface& Presented() const { return FPresented; }

 private:
  Surface FBackBuffer;
  Surface FPresented;
  int FPresentations = 0;
  bool FCanDraw = true;
};

}  // namespace qx::view
