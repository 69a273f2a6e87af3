#include "view/surface.h"

#include <algorithm>
#include <utility>

namespace qx::view {

Surface::Surface(int width, int height) {
  if (width <= 0 || height <= 0) return;
  FWidth = width;
  FHeight = height;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  FPixels = std::make_unique<std::uint32_t[]>(count);
  std::fill_n(FPixels.get(), count, kOpaque);
  WrapImage();
}

Surface::Surface(const Surface& other) : FWidth(other.FWidth), FHeight(other.FHeight) {
  if (other.IsEmpty()) return;
  const std::size_t count = static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(FHeight);
  FPixels = std::make_unique<std::uint32_t[]>(count);
  std::copy_n(other.FPixels.get(), count, FPixels.get());
  WrapImage();
}

Surface& Surface::operator=(const Surface& other) {
  if (this != &other) *this = Surface(other);
  return *this;
}

Surface::Surface(Surface&& other) noexcept
    : FWidth(std::exchange(other.FWidth, 0)),
      FHeight(std::exchange(other.FHeight, 0)),
      FPixels(std::move(other.FPixels)),
      FImage(std::move(other.FImage)) {
  other.FImage = QImage();
}

Surface& Surface::operator=(Surface&& other) noexcept {
  if (this != &other) {
    FWidth = std::exchange(other.FWidth, 0);
    FHeight = std::exchange(other.FHeight, 0);
    FImage = std::move(other.FImage);  // drop the old view before its pixels go
    other.FImage = QImage();
    FPixels = std::move(other.FPixels);
  }
  return *this;
}

void Surface::WrapImage() {
  FImage = QImage(reinterpret_cast<uchar*>(FPixels.get()), FWidth, FHeight,
                  static_cast<qsizetype>(FWidth) * 4, QImage::Format_RGB32);
}

void Surface::SetPixel(int x, int y, std::uint32_t value) {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return;
  ScanLine(y)[x] = kOpaque | value;
}

std::uint32_t Surface::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return 0;
  return ScanLine(y)[x];
}

void Surface::FillRect(const QRect& rect, std::uint32_t deviceColour) {
  const QRect area = rect.intersected(ClientRect());
  if (area.isEmpty()) return;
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
    for (int row = rows - 1; row >= 0; --row)
      std::memmove(ScanLine(y + row) + x, ScanLine(sy + row) + sx, rowBytes);
  }
}

}  // namespace qx::view
