#pragma once
// Drawing on an IndexPicture: rectangles, lines and text in the screen's 16 colours.
// Everything clips to the picture, so a caller may draw partly or wholly off screen.

#include <cstdint>
#include <string_view>

#include "sim/screen_generator.h"

namespace qx::sim {

// The instrument's colour indices by the colour they show.
namespace colour {
inline constexpr std::uint8_t kBlack = 0, kMaroon = 1, kGreen = 2, kOlive = 3, kNavy = 4,
                              kPurple = 5, kTeal = 6, kGray = 7, kSilver = 8, kRed = 9,
                              kLime = 10, kYellow = 11, kBlue = 12, kFuchsia = 13, kAqua = 14,
                              kWhite = 15;
}

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  int right() const { return x + w; }    // exclusive
  int bottom() const { return y + h; }   // exclusive
};

class PicturePainter {
 public:
  explicit PicturePainter(IndexPicture& picture) : picture_(picture) {}

  void fill(std::uint8_t c);
  void pixel(int x, int y, std::uint8_t c);
  void fillRect(const Rect& r, std::uint8_t c);
  void frameRect(const Rect& r, std::uint8_t c);
  void hLine(int x0, int x1, int y, std::uint8_t c);  // x0..x1 inclusive
  void vLine(int x, int y0, int y1, std::uint8_t c);  // y0..y1 inclusive, either order
  void dottedHLine(int x0, int x1, int y, int step, std::uint8_t c);
  void dottedVLine(int x, int y0, int y1, int step, std::uint8_t c);
  void line(int x0, int y0, int x1, int y1, std::uint8_t c);

  // Draws `text` with its top-left corner at (x, y), each font pixel `scale` pixels wide
  // and high; returns the x just right of the text.
  int text(int x, int y, std::string_view text, std::uint8_t c, int scale = 1);
  static int textWidth(std::string_view text, int scale = 1);
  // Centres `text` horizontally in `r`, vertically too.
  void centredText(const Rect& r, std::string_view text, std::uint8_t c, int scale = 1);

 private:
  IndexPicture& picture_;
};

}  // namespace qx::sim
