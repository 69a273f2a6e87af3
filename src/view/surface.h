#pragma once
// A drawing surface: a contiguous buffer of 32-bit pixels with the few operations the
// screen view needs (colour match, pixel read and write, unstretched rectangle copy,
// fill). The pixels are viewed as a QImage (Format_RGB32) without copying, so widgets
// can paint or export them directly.
//
// Native pixel values are 0xffRRGGBB. A surface is either empty (no pixels; every
// operation on it does nothing) or has a fixed size chosen at creation.

#include <QImage>
#include <QRect>
#include <QRgb>

#include <cstdint>
#include <cstring>
#include <memory>

namespace qx::view {

class Surface {
 public:
  Surface() = default;
  // Pixels start as native black.
  Surface(int width, int height);
  Surface(const Surface& other);
  Surface& operator=(const Surface& other);
  Surface(Surface&& other) noexcept;
  Surface& operator=(Surface&& other) noexcept;

  bool IsEmpty() const { return !pixels_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  QRect ClientRect() const { return QRect(0, 0, width_, height_); }

  // The surface's native pixel value for an RGB colour.
  static std::uint32_t ColorMatch(QRgb colour) { return kOpaque | (colour & 0xffffffu); }

  // Coordinates outside the surface are ignored; a read there gives 0.
  void SetPixel(int x, int y, std::uint32_t value);
  std::uint32_t Pixel(int x, int y) const;

  // Copies `sourceRect` of `source` to (x, y) without stretching. A copy that does not
  // lie wholly inside both surfaces is refused and changes nothing (result false).
  // Kept inline: the renderer copies tens of thousands of short tile pieces per screen.
  bool BltFast(int x, int y, const Surface& source, const QRect& sourceRect);

  // Fills the part of `rect` that lies on the surface. `deviceColour` is 0xRRGGBB.
  void FillRect(const QRect& rect, std::uint32_t deviceColour);

  // A view of the pixels, valid while this surface lives and keeps its size. Take
  // Image().copy() to keep a picture beyond that.
  const QImage& Image() const { return image_; }

  // Copies a piece of one row, 1 to 8 pixels, with no bounds test: for callers that
  // have proven that a whole batch of BltFast copies fits. An even width (a tile piece)
  // is copied as four overlapping pairs, always the same four moves, so pieces of mixed
  // widths cost no mispredicted branch.
  Q_ALWAYS_INLINE static void CopyShortRow(std::uint32_t* to, const std::uint32_t* from, int pixels) {
    if ((pixels & 1) == 0) {
      const int last = pixels - 2;
      for (int pair = 0; pair < 4; ++pair) {
        const int at = 2 * pair < last ? 2 * pair : last;
        std::memcpy(to + at, from + at, 8);
      }
      return;
    }
    std::memcpy(to, from, static_cast<std::size_t>(pixels) * 4);
  }

  std::uint32_t* ScanLine(int y) { return pixels_.get() + static_cast<std::ptrdiff_t>(y) * width_; }
  const std::uint32_t* ScanLine(int y) const {
    return pixels_.get() + static_cast<std::ptrdiff_t>(y) * width_;
  }

 private:
  static constexpr std::uint32_t kOpaque = 0xff000000u;

  void WrapImage();
  void CopyWithinSelf(int x, int y, int sx, int sy, std::size_t rowBytes, int rows);
  int width_ = 0;
  int height_ = 0;
  std::unique_ptr<std::uint32_t[]> pixels_;
  QImage image_;
};

Q_ALWAYS_INLINE bool Surface::BltFast(int x, int y, const Surface& source, const QRect& sourceRect) {
  const int sx = sourceRect.x();
  const int sy = sourceRect.y();
  const int w = sourceRect.width();
  const int h = sourceRect.height();
  // Every bound is tested without adding to a caller's coordinate, so no overflow.
  if (w <= 0 || h <= 0) return false;
  if (sx < 0 || sy < 0 || sx > source.width_ - w || sy > source.height_ - h) return false;
  if (x < 0 || y < 0 || x > width_ - w || y > height_ - h) return false;
  if (h == 1 && w <= 8 && &source != this) {
    CopyShortRow(ScanLine(y) + x, source.ScanLine(sy) + sx, w);
    return true;
  }
  const std::size_t rowBytes = static_cast<std::size_t>(w) * sizeof(std::uint32_t);
  if (&source == this) {
    CopyWithinSelf(x, y, sx, sy, rowBytes, h);
    return true;
  }
  if (w == width_ && w == source.width_) {
    // Whole rows of equal length: the rows lie back to back in both, one move does.
    std::memcpy(ScanLine(y), source.ScanLine(sy), rowBytes * static_cast<std::size_t>(h));
    return true;
  }
  for (int row = 0; row < h; ++row)
    std::memcpy(ScanLine(y + row) + x, source.ScanLine(sy + row) + sx, rowBytes);
  return true;
}

}  // namespace qx::view
