#pragma once
// The pictures an export writes: screens composed by the same tile renderer the live
// view draws with, taken back to the 16 colour indices (every exported format holds
// those exactly) and enlarged by whole pixels when asked.

#include <QImage>

#include <cstdint>
#include <span>
#include <vector>

#include "view/draw_control.h"
#include "view/surface.h"
#include "view/tile_renderer.h"

namespace qx::record {

// Colour indices 0..15, row by row.
struct IndexedPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  const std::uint8_t* Row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * width; }
};

// The 16 screen colours as a colour table for indexed pictures.
QList<QRgb> ScreenColourTable();

// An indexed picture as an 8-bit QImage that shares nothing with it.
QImage ToImage(const IndexedPicture& picture);

// Composes screen after screen over one picture, as the live view does: each screen
// draws over what the earlier ones left, starting from black; a screen marked "do not
// draw" leaves the picture as it was.
class ScreenComposer {
 public:
  // `scale` 1 or 2: each screen pixel becomes scale x scale pixels of the picture.
  explicit ScreenComposer(int scale);

  // Draws one transfer (exactly one screen long) over the picture.
  void Compose(std::span<const std::uint8_t> transfer);
  // The picture as the screens so far left it.
  const IndexedPicture& Picture();
  int Scale() const { return FScale; }

 private:
  // Presentation is not part of an export: the composed picture is read directly.
  class QuietControl : public view::DrawControl {
   public:
    QuietControl();
    bool CanDraw() const override { return true; }
    void Flip() override {}
    view::Surface& BackBuffer() override { return FBackBuffer; }

   private:
    view::Surface FBackBuffer;
  };

  void TakeIndices();

  int FScale;
  QuietControl FControl;
  view::TileRenderer FRenderer;
  IndexedPicture FPicture;
  bool FPictureCurrent = true;  // FPicture shows every screen composed so far
};

}  // namespace qx::record
