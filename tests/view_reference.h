#pragma once
// Test helpers for the screen view: hand-made screen buffers and a straight per-pixel
// decoding of them, written independently of the tile renderer, to compare against.

#include <QImage>
#include <QRgb>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "view/screen_format.h"
#include "view/surface.h"

namespace qx::view::test {

// The instrument's colours, written out again so the reference does not share a table
// with the code under test.
inline constexpr std::array<QRgb, 16> kReferenceColours = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(128, 128, 128),
    qRgb(192, 192, 192), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};

using Buffer = std::vector<std::uint8_t>;

// A picture as 320 x 234 RGB values, row by row.
struct RgbPicture {
  std::vector<QRgb> pixels = std::vector<QRgb>(screen::kPixelCount, qRgb(0, 0, 0));
};

inline void setBlockIndex(Buffer& buffer, int block, int index) {
  buffer[screen::kBlockSize * block + screen::kIndexHighByte] = static_cast<std::uint8_t>(index >> 8);
  buffer[screen::kBlockSize * block + screen::kIndexLowByte] = static_cast<std::uint8_t>(index & 0xff);
}

inline int blockIndex(const Buffer& buffer, int block) {
  return buffer[screen::kBlockSize * block + screen::kIndexHighByte] * 256 +
         buffer[screen::kBlockSize * block + screen::kIndexLowByte];
}

// Random pixel bytes; block n carries indices[n]. Byte 0 is never the skip marker.
inline Buffer makeBuffer(const std::vector<int>& indices, std::uint32_t seed) {
  Buffer buffer(screen::kTransferBytes);
  std::mt19937 random(seed);
  for (auto& byte : buffer) byte = static_cast<std::uint8_t>(random());
  // Runs of equal bytes as a real screen has them, so every run length occurs.
  for (std::size_t at = 0; at + 8 < buffer.size(); at += 16 + random() % 32)
    std::fill_n(buffer.begin() + static_cast<std::ptrdiff_t>(at), 1 + random() % 8, buffer[at]);
  for (int n = 0; n < screen::kBlockCount; ++n) setBlockIndex(buffer, n, indices[n]);
  buffer[0] = 0;
  return buffer;
}

inline std::vector<int> indicesInOrder() {
  std::vector<int> indices(screen::kBlockCount);
  std::iota(indices.begin(), indices.end(), 0);
  return indices;
}

// Decodes `buffer` pixel by pixel over `picture`: blocks in buffer order, each byte's
// high nibble left, blocks with an index past the picture ignored.
inline void referenceDecode(const Buffer& buffer, RgbPicture& picture, int blocks = screen::kBlockCount) {
  for (int n = 0; n < blocks; ++n) {
    const int index = blockIndex(buffer, n);
    if (index >= screen::kBlockCount) continue;
    for (int b = 0; b < 60; ++b) {
      const std::uint8_t byte = buffer[screen::kBlockSize * n + 4 + b];
      const int offset = 120 * index + 2 * b;
      picture.pixels[offset] = kReferenceColours[byte >> 4];
      picture.pixels[offset + 1] = kReferenceColours[byte & 0x0f];
    }
  }
}

inline RgbPicture pictureOf(const Surface& surface) {
  RgbPicture picture;
  for (int y = 0; y < screen::kHeight; ++y)
    for (int x = 0; x < screen::kWidth; ++x)
      picture.pixels[y * screen::kWidth + x] = surface.Pixel(x, y);
  return picture;
}

// Empty when equal; otherwise where the first difference is and how many pixels differ.
inline QString differences(const RgbPicture& expected, const Surface& actual) {
  if (actual.Width() != screen::kWidth || actual.Height() != screen::kHeight)
    return QStringLiteral("surface is %1 x %2").arg(actual.Width()).arg(actual.Height());
  int count = 0;
  QString first;
  for (int y = 0; y < screen::kHeight; ++y) {
    for (int x = 0; x < screen::kWidth; ++x) {
      const QRgb want = expected.pixels[y * screen::kWidth + x];
      const QRgb got = actual.Pixel(x, y);
      if (qRgb(qRed(got), qGreen(got), qBlue(got)) == want) continue;
      if (count++ == 0)
        first = QStringLiteral("first at (%1, %2): want %3, got %4")
                    .arg(x).arg(y).arg(want, 8, 16, QChar('0')).arg(got, 8, 16, QChar('0'));
    }
  }
  return count == 0 ? QString() : QStringLiteral("%1 pixels differ, %2").arg(count).arg(first);
}

}  // namespace qx::view::test
