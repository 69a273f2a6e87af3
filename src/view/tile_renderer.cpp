#include "view/tile_renderer.h"

#include <QLoggingCategory>

#include "view/palette.h"

Q_LOGGING_CATEGORY(lcView, "qx.view")

namespace qx::view {

namespace {

// Length of the run of bytes equal to b[k], longest first and at most MaxRun. Each
// bound is tested before its byte is compared, so no byte past the segment is read.
int RunLengthAt(const std::uint8_t* b, int k) {
  constexpr int last = static_cast<int>(screen::kSegmentBytes) - 1;
  const std::uint8_t v = b[k];
  if (k <= last - 3 && b[k + 1] == v && b[k + 2] == v && b[k + 3] == v) return 4;
  if (k <= last - 2 && b[k + 1] == v && b[k + 2] == v) return 3;
  if (k <= last - 1 && b[k + 1] == v) return 2;
  return 1;
}

int BlockIndexAt(std::span<const std::uint8_t> inData, std::size_t blockStart) {
  return (inData[blockStart + screen::kIndexHighByte] << 8) | inData[blockStart + screen::kIndexLowByte];
}

}  // namespace

void TileRenderer::DXDrawInitialize(DrawControl& /*control*/) {
  // The control's visible surface would get the transparent colour 0xFFFFFF here; our
  // presentation paints the whole picture opaquely and has no colour key, so that
  // setting has nothing to act on.
  for (int k = 0; k < MaxRun; ++k) FRunRects[k] = QRect(0, 0, 2 * k + 2, 1);

  FBackSurface = Surface(screen::kWidth, screen::kHeight);

  for (int v = 0; v < TileCount; ++v) {
    Surface tile(2 * MaxRun, 1);
    BuildTile(tile, static_cast<std::uint8_t>(v));
    FTileSurfaces[v] = std::move(tile);
  }
}

void TileRenderer::BuildTile(Surface& tile, std::uint8_t value) {
  // Two colour matches, then the pair is repeated from what the surface holds.
  tile.SetPixel(1, 0, Surface::ColorMatch(ScreenPalette[value % 16]));
  tile.SetPixel(0, 0, Surface::ColorMatch(ScreenPalette[value / 16]));
  for (int j = 0; j < 3; ++j) {
    tile.SetPixel(2 * j + 2, 0, tile.Pixel(0, 0));
    tile.SetPixel(2 * j + 3, 0, tile.Pixel(1, 0));
  }
}

void TileRenderer::DXDrawFinalize() {
  FBackSurface = Surface();
  for (Surface& tile : FTileSurfaces) tile = Surface();
}

void TileRenderer::DrawSegment(int x, int y, std::span<const std::uint8_t> inData, std::size_t start) {
  constexpr int segmentBytes = static_cast<int>(screen::kSegmentBytes);
  if (start > inData.size() || inData.size() - start < screen::kSegmentBytes) return;
  // No piece of a segment this far out can land on the picture; stopping here also
  // keeps x + 2k from overflowing for any x.
  if (x < -screen::kSegmentPixels || x > FBackSurface.Width() || y < 0 || y >= FBackSurface.Height())
    return;

  const std::uint8_t* b = inData.data() + start;
  for (int k = 0; k < segmentBytes;) {
    const int run = RunLengthAt(b, k);
    FBackSurface.BltFast(x + 2 * k, y, FTileSurfaces[b[k]], FRunRects[run - 1]);
    if (FCopyObserver) FCopyObserver(x + 2 * k, y, 2 * run);
    k += run;
  }
}

void TileRenderer::DrawVideoData(std::span<const std::uint8_t> inData, DrawControl& control) {
  if (!control.CanDraw()) return;
  if (inData.size() < screen::kTransferBytes) {
    qCDebug(lcView) << "Screen of" << inData.size() << "bytes is too short to draw";
    return;
  }
  if (inData[0] == screen::kSkipMarker) return;

  for (int n = 0; n < screen::kBlockCount; ++n) {
    const std::size_t blockStart = screen::kBlockSize * static_cast<std::size_t>(n);
    const int index = BlockIndexAt(inData, blockStart);
    for (int j = 0; j < screen::kSegmentsPerBlock; ++j) {
      const int p = screen::kBlockPixels * index + screen::kSegmentPixels * j;
      DrawSegment(p % screen::kWidth, p / screen::kWidth, inData,
                  blockStart + screen::kFirstSegmentByte + screen::kSegmentBytes * static_cast<std::size_t>(j));
    }
    if (index == screen::kLastBlockIndex) control.Flip();
  }
  control.BackBuffer().BltFast(0, 0, FBackSurface, FBackSurface.ClientRect());
}

}  // namespace qx::view
