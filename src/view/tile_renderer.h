#pragma once
// Turns streamed screens into pixels. Each possible screen byte has a pre-built 8 x 1
// tile (its two colours alternating), and a segment of 20 bytes is drawn by copying
// tile pieces into the off-screen picture, one copy per run of up to 4 equal bytes.
// The resources live from the drawing control's initialise event to its finalise event.

#include <QRect>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "view/draw_control.h"
#include "view/screen_format.h"
#include "view/surface.h"

namespace qx::view {

class TileRenderer {
 public:
  static constexpr int TileCount = 256;
  static constexpr int MaxRun = 4;  // a tile is 8 pixels: at most 4 bytes per copy
  // One segment with room to look at MaxRun bytes from any of its bytes.
  using PaddedSegment = std::array<std::uint8_t, screen::kSegmentBytes + MaxRun - 1>;

  // The control's initialise event: builds RunRects, BackSurface (320 x 234, black)
  // and the 256 tiles.
  void DXDrawInitialize(DrawControl& control);
  // The control's finalise event: frees BackSurface, then the tiles in ascending order.
  // Afterwards every copy from or into them draws nothing.
  void DXDrawFinalize();

  // Draws bytes start .. start + 19 of `inData` into BackSurface from column x of row y,
  // one copy per run of equal bytes (longest first, at most 4, never past byte 19).
  // A segment that does not lie wholly in `inData` draws nothing; pieces that do not
  // fit BackSurface are not drawn.
  void DrawSegment(int x, int y, std::span<const std::uint8_t> inData, std::size_t start);

  // Draws one streamed screen into BackSurface, copies BackSurface onto the control's
  // back buffer and then, when a block carried the last index, presents it once: a
  // screen reaches the display in the call that draws it. Nothing at all happens when
  // the control cannot draw, when `inData` is shorter than a screen, or when its first
  // byte is the skip marker. Blocks are composed in buffer order at the place their
  // index names. A screen without the last index is copied but not presented.
  void DrawVideoData(std::span<const std::uint8_t> inData, DrawControl& control);

  const std::array<QRect, MaxRun>& RunRects() const { return FRunRects; }
  const std::array<Surface, TileCount>& TileSurfaces() const { return FTileSurfaces; }
  const Surface& BackSurface() const { return FBackSurface; }

  // Called for every run that DrawSegment copies, left to right, with the copy's
  // destination and width in pixels; for a segment partly off the picture also for the
  // pieces that were refused. For diagnostics and tests; drawing is slower while set.
  using CopyObserver = std::function<void(int x, int y, int width)>;
  void SetCopyObserver(CopyObserver observer) { FCopyObserver = std::move(observer); }

 private:
  void BuildTile(Surface& tile, std::uint8_t value);
  template <bool Observed>
  void DrawRuns(int x, int y, const PaddedSegment& segment);
  bool CanDrawBlocksWhole() const;

  std::array<QRect, MaxRun> FRunRects{};
  std::array<Surface, TileCount> FTileSurfaces;
  // The pixels of every tile, read back from the tile surfaces once they are built:
  // 8 pixels of tile v from 8 v on, so the hot loop reaches a tile without a surface.
  alignas(32) std::array<std::uint32_t, TileCount * 2 * MaxRun> FTilePixels{};
  Surface FBackSurface;
  bool FTilesReady = false;  // all 256 tiles built: each is 8 x 1
  CopyObserver FCopyObserver;
};

}  // namespace qx::view
