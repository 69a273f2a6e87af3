#pragma once
// What the tile renderer needs of a drawing control: whether it can draw now, its
// back buffer, and presenting that back buffer on the screen.

namespace qx::view {

class Surface;

class DrawControl {
 public:
  virtual ~DrawControl() = default;

  // False before the control is initialised, while it re-initialises, and after it
  // has been finalised. Drawing code asks first and otherwise does nothing.
  virtual bool CanDraw() const = 0;

  // Presents the back buffer as it is now; does nothing when the control cannot draw.
  virtual void Flip() = 0;

  // The picture the next Flip presents. Empty until the control is initialised.
  virtual Surface& BackBuffer() = 0;
};

}  // namespace qx::view
