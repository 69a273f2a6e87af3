/*
 * Implements PicturePainter's primitives on an IndexPicture. All drawing goes through pixel or
 * fillRect, which clip to the screen and keep only the low four colour bits, so no other method
 * checks bounds. Lines and frames are drawn as one-pixel-wide rectangles, and text draws each set
 * font bit as a scale-by-scale square.
 */
#include "sim/picture_painter.h"

#include <algorithm>
#include <cstdlib>

#include "sim/bitmap_font.h"

namespace qx::sim {

void PicturePainter::fill(std::uint8_t c) { picture_.pixels.fill(static_cast<std::uint8_t>(c & 0x0F)); }

void PicturePainter::pixel(int x, int y, std::uint8_t c) {
  if (x < 0 || y < 0 || x >= screen::kWidth || y >= screen::kHeight) return;
  picture_.at(x, y) = static_cast<std::uint8_t>(c & 0x0F);
}

void PicturePainter::fillRect(const Rect& r, std::uint8_t c) {
  // Clips to the overlap with the screen; a zero or negative size leaves x1 <= x0 or y1 <= y0 and
  // draws nothing.
  const int x0 = std::max(r.x, 0), x1 = std::min(r.right(), screen::kWidth);
  const int y0 = std::max(r.y, 0), y1 = std::min(r.bottom(), screen::kHeight);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) picture_.at(x, y) = static_cast<std::uint8_t>(c & 0x0F);
}

void PicturePainter::frameRect(const Rect& r, std::uint8_t c) {
  // A 1-pixel-wide or 1-pixel-high frame collapses to a single line.
  if (r.w <= 0 || r.h <= 0) return;
  hLine(r.x, r.right() - 1, r.y, c);
  hLine(r.x, r.right() - 1, r.bottom() - 1, c);
  vLine(r.x, r.y, r.bottom() - 1, c);
  vLine(r.right() - 1, r.y, r.bottom() - 1, c);
}

void PicturePainter::hLine(int x0, int x1, int y, std::uint8_t c) {
  if (x0 > x1) std::swap(x0, x1);
  // The end is inclusive: hLine(3, 3, ...) draws one pixel.
  fillRect({x0, y, x1 - x0 + 1, 1}, c);
}

void PicturePainter::vLine(int x, int y0, int y1, std::uint8_t c) {
  if (y0 > y1) std::swap(y0, y1);
  fillRect({x, y0, 1, y1 - y0 + 1}, c);
}

void PicturePainter::dottedHLine(int x0, int x1, int y, int step, std::uint8_t c) {
  // A zero or negative step would never end the loop, so it is raised to 1; x1 is drawn only if it
  // falls on a step.
  step = std::max(step, 1);
  for (int x = x0; x <= x1; x += step) pixel(x, y, c);
}

void PicturePainter::dottedVLine(int x, int y0, int y1, int step, std::uint8_t c) {
  step = std::max(step, 1);
  for (int y = y0; y <= y1; y += step) pixel(x, y, c);
}

void PicturePainter::line(int x0, int y0, int x1, int y1, std::uint8_t c) {
  const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  // dy is kept negative so that a single error term tracks both axes.
  const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    pixel(x0, y0, c);
    // The end point is drawn before stopping, so the line includes both ends.
    if (x0 == x1 && y0 == y1) return;
    const int e2 = 2 * err;
    if (e2 >= dy) { err += dy; x0 += sx; }
    if (e2 <= dx) { err += dx; y0 += sy; }
  }
}

int PicturePainter::text(int x, int y, std::string_view text, std::uint8_t c, int scale) {
  scale = std::max(scale, 1);
  for (char ch : text) {
    const font::Glyph& glyph = font::glyphFor(ch);
    for (int row = 0; row < font::kGlyphHeight; ++row) {
      for (int col = 0; col < font::kGlyphWidth; ++col) {
        // Column 0 tests bit 0x10 and each later column tests the next lower bit.
        if (glyph[static_cast<std::size_t>(row)] & (0x10 >> col))
          fillRect({x + col * scale, y + row * scale, scale, scale}, c);
      }
    }
    // Every character advances by the same amount, so the text is monospaced.
    x += font::kAdvance * scale;
  }
  return x;
}

int PicturePainter::textWidth(std::string_view text, int scale) {
  if (text.empty()) return 0;
  // Drops the spacing after the last character before scaling.
  return (static_cast<int>(text.size()) * font::kAdvance - 1) * std::max(scale, 1);
}

void PicturePainter::centredText(const Rect& r, std::string_view s, std::uint8_t c, int scale) {
  // Odd leftover space goes to the right; text wider than r starts left of r.x.
  const int x = r.x + (r.w - textWidth(s, scale)) / 2;
  const int y = r.y + (r.h - font::kGlyphHeight * std::max(scale, 1)) / 2;
  text(x, y, s, c, scale);
}

}  // namespace qx::sim
