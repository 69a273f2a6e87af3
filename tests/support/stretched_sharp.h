#pragma once
// A picture over another size as the window must show it: each pixel is the picture
// pixel under its centre, never a blend.

#include <QImage>
#include <QSize>

namespace qx::test {

inline QImage StretchedSharp(const QImage& picture, QSize size) {
  QImage out(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x)
      out.setPixel(x, y, picture.pixel((2 * x + 1) * picture.width() / (2 * size.width()),
                                       (2 * y + 1) * picture.height() / (2 * size.height())));
  return out;
}

}  // namespace qx::test
