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

  bool CanDraw() const override { return canDraw_; }
  void Flip() override;
  Surface& BackBuffer() override { return backBuffer_; }

  // Stands for a control between finalisation and initialisation.
  void SetCanDraw(bool canDraw) { canDraw_ = canDraw; }

  int Presentations() const { return presentations_; }
  // The back buffer as the last Flip found it; empty before the first Flip.
  const Surface& Presented() const { return presented_; }

 private:
  Surface backBuffer_;
  Surface presented_;
  int presentations_ = 0;
  bool canDraw_ = true;
};

}  // namespace qx::view
