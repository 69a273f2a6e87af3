// The drawing surface: unstretched copies that are refused whole when they do not fit,
// pixel access that ignores coordinates outside, clipped fills, and the image view.

#include <gtest/gtest.h>

#include <vector>

#include "view/surface.h"

namespace qx::view {
namespace {

// A surface whose every pixel is distinct, so a misplaced copy shows.
Surface numbered(int width, int height, std::uint32_t base) {
  Surface surface(width, height);
  // Each pixel gets base + y * 16 + x, so surfaces up to 16 wide have no two equal pixels; for
  // example pixel (2, 1) of a surface based at 0x100000 holds 0x100012.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) surface.SetPixel(x, y, base + static_cast<std::uint32_t>(y * 16 + x));
  return surface;
}

// Flattens row by row, so pixel (x, y) sits at index y * Width() + x; the tests below read a
// snapshot of a 6-wide surface as before[y * 6 + x].
std::vector<std::uint32_t> pixelsOf(const Surface& surface) {
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < surface.Height(); ++y)
    for (int x = 0; x < surface.Width(); ++x) pixels.push_back(surface.Pixel(x, y));
  return pixels;
}

// One copy attempt: the destination corner (x, y), the rectangle taken from the source, and
// whether BltFast must accept it.
struct BltCase {
  const char* name;
  int x, y;
  QRect sourceRect;
  bool fits;
};

void PrintTo(const BltCase& c, std::ostream* os) { *os << c.name; }

class BltFast : public ::testing::TestWithParam<BltCase> {};

// A 4 x 3 source goes onto a 6 x 4 destination. An accepted copy must put source pixel
// (sourceRect.x + x - c.x, sourceRect.y + y - c.y) at each covered pixel and leave every other
// pixel as it was. A refused copy must leave all pixels unchanged. In PartOfSource, destination
// (3, 2) takes source (1, 1) and destination (5, 3) takes source (3, 2).
TEST_P(BltFast, CopiesTheWholeRectangleOrNothing) {
  const BltCase& c = GetParam();
  Surface destination = numbered(6, 4, 0x100000);
  const Surface source = numbered(4, 3, 0x200000);
  const std::vector<std::uint32_t> before = pixelsOf(destination);

  EXPECT_EQ(destination.BltFast(c.x, c.y, source, c.sourceRect), c.fits);

  for (int y = 0; y < destination.Height(); ++y) {
    for (int x = 0; x < destination.Width(); ++x) {
      const bool inside = c.fits && x >= c.x && x < c.x + c.sourceRect.width() && y >= c.y &&
                          y < c.y + c.sourceRect.height();
      const std::uint32_t want =
          inside ? source.Pixel(c.sourceRect.x() + x - c.x, c.sourceRect.y() + y - c.y) : before[y * 6 + x];
      ASSERT_EQ(destination.Pixel(x, y), want) << "at " << x << "," << y;
    }
  }
}

// The edge cases overshoot by one pixel: OnePastRightEdge needs columns 3..6 of a 6-wide surface.
// FarOffWithoutOverflow puts the corner at INT_MAX, where adding the width would overflow int.
// Empty or out-of-source rectangles are refused like misplaced ones.
INSTANTIATE_TEST_SUITE_P(
    Copies, BltFast,
    ::testing::Values(BltCase{"InsideAtOrigin", 0, 0, QRect(0, 0, 2, 1), true},
                      BltCase{"WholeSourceToBottomRightCorner", 2, 1, QRect(0, 0, 4, 3), true},
                      BltCase{"PartOfSource", 3, 2, QRect(1, 1, 3, 2), true},
                      BltCase{"OnePastRightEdge", 3, 0, QRect(0, 0, 4, 1), false},
                      BltCase{"OnePastBottomEdge", 0, 2, QRect(0, 0, 2, 3), false},
                      BltCase{"NegativeColumn", -1, 0, QRect(0, 0, 2, 1), false},
                      BltCase{"NegativeRow", 0, -1, QRect(0, 0, 2, 2), false},
                      BltCase{"FarOffWithoutOverflow", INT_MAX, INT_MAX, QRect(0, 0, 2, 1), false},
                      BltCase{"SourceRectPastSource", 0, 0, QRect(3, 0, 2, 1), false},
                      BltCase{"SourceRectNegative", 0, 0, QRect(-1, 0, 2, 1), false},
                      BltCase{"EmptySourceRect", 0, 0, QRect(0, 0, 0, 1), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Surface, WholeRowsBetweenSurfacesOfOneWidthLandOnTheirRows) {
  // Rows 1 and 2 of the source onto rows 2 and 3: rows that span both surfaces are
  // moved in one piece, which must still start at the right row on either side.
  Surface destination = numbered(6, 5, 0x100000);
  // Same width as the destination, so each copied row is a full row on both surfaces.
  const Surface source = numbered(6, 4, 0x200000);
  const std::vector<std::uint32_t> before = pixelsOf(destination);
  // Destination rows 2 and 3 receive source rows 1 and 2, so destination row y must equal source
  // row y - 1.
  ASSERT_TRUE(destination.BltFast(0, 2, source, QRect(0, 1, 6, 2)));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x)
      ASSERT_EQ(destination.Pixel(x, y), y == 2 || y == 3 ? source.Pixel(x, y - 1) : before[y * 6 + x])
          << "at " << x << "," << y;
  // Rows 4 and 5 would be needed, but the destination has only 5 rows (0..4).
  EXPECT_FALSE(destination.BltFast(0, 4, source, QRect(0, 1, 6, 2))) << "one row past the bottom";
}

TEST(Surface, EmptySurfacesTakePartInNothing) {
  // A default-constructed surface is empty and must refuse to be either end of a copy.
  Surface empty;
  Surface real = numbered(3, 2, 0x300000);
  const std::vector<std::uint32_t> before = pixelsOf(real);
  EXPECT_FALSE(real.BltFast(0, 0, empty, QRect(0, 0, 1, 1)));
  EXPECT_FALSE(empty.BltFast(0, 0, real, QRect(0, 0, 1, 1)));
  // Filling or writing an empty surface is a no-op, and reading it gives 0.
  empty.FillRect(QRect(0, 0, 10, 10), 0xFFFFFF);
  empty.SetPixel(0, 0, 1);
  EXPECT_EQ(empty.Pixel(0, 0), 0u);
  EXPECT_EQ(pixelsOf(real), before);
  EXPECT_TRUE(empty.Image().isNull());
  // A zero or negative dimension gives an empty surface as well.
  EXPECT_TRUE(Surface(0, 5).IsEmpty());
  EXPECT_TRUE(Surface(-3, 5).IsEmpty());
}

TEST(Surface, CopiesWithinItselfAsIfThroughATemporary) {
  // A 3 x 3 block moved by one pixel in each direction over its own source.
  for (int dx = -1; dx <= 1; ++dx) {
    for (int dy = -1; dy <= 1; ++dy) {
      const Surface original = numbered(5, 5, 0x400000);
      Surface surface = original;
      // Source and destination are the same surface, so the source block overlaps where it lands.
      ASSERT_TRUE(surface.BltFast(1 + dx, 1 + dy, surface, QRect(1, 1, 3, 3)));
      Surface expected = original;
      // The expected picture is made from a separate copy of the original, with no overlap, so it
      // shows what a copy through a temporary would give.
      expected.BltFast(1 + dx, 1 + dy, original, QRect(1, 1, 3, 3));
      EXPECT_EQ(pixelsOf(surface), pixelsOf(expected)) << "shift " << dx << "," << dy;
    }
  }
}

TEST(Surface, PixelAccessOutsideIsIgnored) {
  Surface surface(3, 2);
  const std::vector<std::uint32_t> before = pixelsOf(surface);
  // One step past each edge, plus the extreme int values; Pixel must read 0 at each of them.
  for (auto [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {INT_MIN, INT_MAX}}) {
    surface.SetPixel(x, y, 0xFFFFFF);
    EXPECT_EQ(surface.Pixel(x, y), 0u);
  }
  EXPECT_EQ(pixelsOf(surface), before);
}

TEST(Surface, FillCoversOnlyTheRectangleThatLiesOnTheSurface) {
  Surface surface(4, 3);
  // Clipped to columns 2..3 and rows 1..2 of the 4 x 3 surface.
  surface.FillRect(QRect(2, 1, 10, 10), 0x00FF00);
  surface.FillRect(QRect(-5, -5, 2, 2), 0xFF0000);  // wholly outside
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(surface.Pixel(x, y), (x >= 2 && y >= 1) ? 0xff00ff00u : 0xff000000u) << x << "," << y;
}

TEST(Surface, ImageViewsThePixelsAndCopiesAreIndependent) {
  Surface surface(320, 234);
  EXPECT_EQ(surface.Image().format(), QImage::Format_RGB32);
  EXPECT_EQ(surface.Image().size(), QSize(320, 234));
  // ColorMatch turns a QRgb into the value SetPixel stores, so Image() shows the same colour back.
  surface.SetPixel(319, 233, Surface::ColorMatch(qRgb(255, 255, 0)));
  EXPECT_EQ(surface.Image().pixel(319, 233), qRgb(255, 255, 0));
  EXPECT_EQ(surface.Image().pixel(0, 0), qRgb(0, 0, 0));

  Surface copy = surface;
  copy.SetPixel(0, 0, Surface::ColorMatch(qRgb(1, 2, 3)));
  EXPECT_EQ(surface.Image().pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(copy.Image().pixel(0, 0), qRgb(1, 2, 3));
  // A copied surface owns its own pixel memory; writing to it leaves the original alone.
  EXPECT_NE(copy.Image().constBits(), surface.Image().constBits());

  Surface moved = std::move(copy);
  EXPECT_EQ(moved.Image().pixel(0, 0), qRgb(1, 2, 3));
  // After the move, the source is an empty surface of width 0 and refuses copies.
  EXPECT_TRUE(copy.IsEmpty());  // NOLINT(bugprone-use-after-move): moved-from state is defined
  EXPECT_EQ(copy.Width(), 0);
  EXPECT_FALSE(copy.BltFast(0, 0, moved, QRect(0, 0, 1, 1)));
}

}  // namespace
}  // namespace qx::view
