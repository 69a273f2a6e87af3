/*
 * Creates, copies and moves surfaces whose pixel array is viewed by a QImage without copying. Each
 * change of pixels_ is therefore paired with a fresh WrapImage or a cleared image. Pixel reads and
 * writes test their bounds, and FillRect clips before it fills.
 */
#include "view/surface.h"

#include <algorithm>
#include <utility>

namespace qx::view {

Surface::Surface(int width, int height) {
  // A non-positive size leaves width and height 0, so each bounds test rejects every coordinate.
  if (width <= 0 || height <= 0) return;
  width_ = width;
  height_ = height;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  pixels_ = std::make_unique<std::uint32_t[]>(count);
  std::fill_n(pixels_.get(), count, kOpaque);
  WrapImage();
}

// Gets its own pixels and its own view; the source's QImage would point into the other surface's
// buffer.
Surface::Surface(const Surface& other) : width_(other.width_), height_(other.height_) {
  if (other.IsEmpty()) return;
  const std::size_t count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  pixels_ = std::make_unique<std::uint32_t[]>(count);
  std::copy_n(other.pixels_.get(), count, pixels_.get());
  WrapImage();
}

Surface& Surface::operator=(const Surface& other) {
  // Builds the copy, then move-assigns it, so the old view is dropped before the old pixels.
  if (this != &other) *this = Surface(other);
  return *this;
}

Surface::Surface(Surface&& other) noexcept
    : width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      pixels_(std::move(other.pixels_)),
      image_(std::move(other.image_)) {
  // The moved-from surface ends empty, with no view of pixels it no longer owns.
  other.image_ = QImage();
}

Surface& Surface::operator=(Surface&& other) noexcept {
  if (this != &other) {
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    image_ = std::move(other.image_);  // drop the old view before its pixels go
    other.image_ = QImage();
    pixels_ = std::move(other.pixels_);
  }
  return *this;
}

void Surface::WrapImage() {
  image_ = QImage(reinterpret_cast<uchar*>(pixels_.get()), width_, height_,
                  static_cast<qsizetype>(width_) * 4, QImage::Format_RGB32);
}

void Surface::SetPixel(int x, int y, std::uint32_t value) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  // Sets the alpha byte whatever the top byte of value holds, keeping pixels 0xffRRGGBB.
  ScanLine(y)[x] = kOpaque | value;
}

std::uint32_t Surface::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return ScanLine(y)[x];
}

void Surface::FillRect(const QRect& rect, std::uint32_t deviceColour) {
  const QRect area = rect.intersected(ClientRect());
  if (area.isEmpty()) return;
  // QRect(-5, -5, 10, 10) on a 320 x 234 surface fills columns 0 to 4 of rows 0 to 4.
  const std::uint32_t value = ColorMatch(deviceColour);
  for (int row = area.top(); row <= area.bottom(); ++row)
    std::fill_n(ScanLine(row) + area.left(), area.width(), value);
}

void Surface::CopyWithinSelf(int x, int y, int sx, int sy, std::size_t rowBytes, int rows) {
  // Rows are taken in the order that never overwrites a source row before it is read.
  if (y <= sy) {
    for (int row = 0; row < rows; ++row)
      std::memmove(ScanLine(y + row) + x, ScanLine(sy + row) + sx, rowBytes);
  } else {
    // Moving rows 0-9 to 1-10 copies row 9 first, so each source row is read before it is
    // overwritten.
    for (int row = rows - 1; row >= 0; --row)
      std::memmove(ScanLine(y + row) + x, ScanLine(sy + row) + sx, rowBytes);
  }
}

}  // namespace qx::view
