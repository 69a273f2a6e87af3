// The tile renderer against a straight per-pixel decoding: tiles, run merging,
// placement by block index, what is presented and when, early returns and re-initialisation.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "sim/screen_generator.h"
#include "view/offscreen_draw_control.h"
#include "view/tile_renderer.h"
#include "view_reference.h"

namespace qx::view {
namespace {

using test::Buffer;
using test::differences;
using test::indicesInOrder;
using test::kReferenceColours;
using test::makeBuffer;
using test::referenceDecode;
using test::RgbPicture;

// Rebuilds the value with qRgb, which forces alpha to 0xff, so comparisons against the reference
// colours depend only on red, green and blue.
QRgb rgbAt(const Surface& surface, int x, int y) {
  const QRgb value = surface.Pixel(x, y);
  return qRgb(qRed(value), qGreen(value), qBlue(value));
}

// Each test gets a fresh control and a renderer initialised against it before the test body runs.
class TileRendererTest : public ::testing::Test {
 protected:
  void SetUp() override { renderer.DXDrawInitialize(control); }

  OffscreenDrawControl control;
  TileRenderer renderer;
};

// ---- tiles ------------------------------------------------------------------------

struct TileCase {
  // A byte value and the eight pixels its tile must show, from left to right.
  std::uint8_t value;
  std::array<QRgb, 8> pixels;
};
void PrintTo(const TileCase& c, std::ostream* os) { *os << int(c.value); }


// Opaque black, white, red and blue, as the tile expectations write them.
constexpr QRgb K = 0xff000000u, W = 0xffffffffu, R = 0xffff0000u, B = 0xff0000ffu;

class TileContent : public TileRendererTest, public ::testing::WithParamInterface<TileCase> {};

// Tile v is 8 x 1. Even pixels take the colour of the high nibble and odd pixels that of the low
// nibble, so 0x0F starts with K and 0xF0 starts with W.
TEST_P(TileContent, AlternatesHighAndLowNibbleColourFromTheLeft) {
  const Surface& tile = renderer.TileSurfaces()[GetParam().value];
  ASSERT_EQ(tile.Width(), 8);
  ASSERT_EQ(tile.Height(), 1);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(rgbAt(tile, x, 0), GetParam().pixels[x]) << "pixel " << x;
}

INSTANTIATE_TEST_SUITE_P(Tiles, TileContent,
                         ::testing::Values(TileCase{0x00, {K, K, K, K, K, K, K, K}},
                                           TileCase{0xFF, {W, W, W, W, W, W, W, W}},
                                           TileCase{0x0F, {K, W, K, W, K, W, K, W}},
                                           TileCase{0xF0, {W, K, W, K, W, K, W, K}},
                                           TileCase{0x9C, {R, B, R, B, R, B, R, B}}));

// Walks all TileCount tiles. For v = 0x9C, pixels 0, 2, 4 and 6 must show reference colour 9 and
// pixels 1, 3, 5 and 7 colour 12.
TEST_F(TileRendererTest, EveryTileCarriesBothColoursOfItsByte) {
  for (int v = 0; v < TileRenderer::TileCount; ++v) {
    const Surface& tile = renderer.TileSurfaces()[v];
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(rgbAt(tile, x, 0), kReferenceColours[x % 2 == 0 ? v >> 4 : v & 0x0f])
          << "tile " << v << " pixel " << x;
  }
}

// ---- run merging ------------------------------------------------------------------

struct Copy {
  // One copy the renderer reports through the observer: destination column, row and width in
  // pixels.
  int x, y, width;
  bool operator==(const Copy&) const = default;
};

void PrintTo(const Copy& c, std::ostream* os) { *os << "(" << c.x << "," << c.y << " w" << c.width << ")"; }

struct RunCase {
  const char* name;
  // Two pixels per byte, so a segment of 20 bytes covers 40 pixels.
  std::vector<std::uint8_t> bytes;  // the segment (20 bytes), then what follows it
  std::vector<int> widths;          // expected copies of the segment, left to right
};
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }


class SegmentRuns : public TileRendererTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(SegmentRuns, CopiesLongestRunsFirstAndDrawsThePerByteDecoding) {
  const RunCase& c = GetParam();
  ASSERT_GE(c.bytes.size(), 20u);
  std::vector<Copy> copies;
  // The observer records every copy DrawSegment makes, in order, so the test can check how runs
  // were split.
  renderer.SetCopyObserver([&](int x, int y, int width) { copies.push_back({x, y, width}); });
  // Chosen so that x + 47 is still on the picture, which lets the columns beyond the segment be
  // checked.
  constexpr int x = 80, y = 7;
  renderer.DrawSegment(x, y, c.bytes, 0);

  std::vector<Copy> expected;
  int column = x;
  // The copies must lie side by side from x, each starting where the previous one ended.
  for (int width : c.widths) {
    expected.push_back({column, y, width});
    column += width;
  }
  EXPECT_EQ(copies, expected);

  const Surface& picture = renderer.BackSurface();
  // Byte k draws pixel x + 2k from its high nibble and pixel x + 2k + 1 from its low nibble.
  for (int k = 0; k < 20; ++k) {
    EXPECT_EQ(rgbAt(picture, x + 2 * k, y), kReferenceColours[c.bytes[k] >> 4]) << "byte " << k;
    EXPECT_EQ(rgbAt(picture, x + 2 * k + 1, y), kReferenceColours[c.bytes[k] & 0x0f]) << "byte " << k;
  }
  // Nothing beyond the segment's 40 pixels, even when the following bytes continue a run.
  for (int col : {x - 1, x + 40, x + 41, x + 47}) EXPECT_EQ(rgbAt(picture, col, y), K) << "column " << col;
}

// Concatenates runs given as (count, value) pairs, so {{2, 1}, {1, 3}} gives 1, 1, 3.
std::vector<std::uint8_t> repeated(std::initializer_list<std::pair<int, std::uint8_t>> parts) {
  std::vector<std::uint8_t> bytes;
  for (auto [count, value] : parts) bytes.insert(bytes.end(), static_cast<std::size_t>(count), value);
  return bytes;
}

// Gives a, b, a, b ... for count bytes, so no two neighbouring bytes are equal.
std::vector<std::uint8_t> alternating(std::uint8_t a, std::uint8_t b, int count) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(i % 2 == 0 ? a : b);
  return bytes;
}

// Widths are in pixels. A run of equal bytes goes out in pieces of 4 bytes (8 pixels), with the
// remainder last. NineteenEqualThenOne: 19 bytes make 4 + 4 + 4 + 4 + 3, giving 8, 8, 8, 8, 6, and
// then the single different byte gives 2. TwoThenFourThenOne ends with 13 bytes, giving 8, 8, 8,
// 2.
INSTANTIATE_TEST_SUITE_P(
    Runs, SegmentRuns,
    ::testing::Values(
        RunCase{"TwentyEqual", repeated({{20, 0x9C}}), {8, 8, 8, 8, 8}},
        RunCase{"NineteenEqualThenOne", repeated({{19, 0x3A}, {1, 0x3B}}), {8, 8, 8, 8, 6, 2}},
        RunCase{"Alternating", alternating(0x12, 0x21, 20), std::vector<int>(20, 2)},
        // Bytes 17 to 19 equal the following bytes: the segment still ends with a run
        // of 3, and nothing past byte 19 is drawn or decides a run.
        RunCase{"RunMeetsSegmentEnd", repeated({{16, 0x44}, {1, 0x45}, {3, 0xE7}, {4, 0xE7}}),
                {8, 8, 8, 8, 2, 6}},
        RunCase{"TwoThenFourThenOne", repeated({{2, 0x01}, {4, 0x02}, {1, 0x03}, {13, 0x04}}),
                {4, 8, 2, 8, 8, 8, 2}},
        RunCase{"EndsOnRunOfTwo", repeated({{18, 0xAB}, {2, 0xCD}, {2, 0xCD}}), {8, 8, 8, 8, 4, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TileRendererTest, AdjacentSegmentsStartRunsOfTheirOwn) {
  // Segment 0 ends with three bytes equal to the start of segment 1 (the next 40
  // pixels of the same row): the run must not cross into segment 1.
  Buffer bytes = repeated({{16, 0x11}, {1, 0x22}, {23, 0x33}});
  std::vector<Copy> copies;
  renderer.SetCopyObserver([&](int x, int y, int width) { copies.push_back({x, y, width}); });
  // The fourth argument is the byte offset of the segment in the buffer: segment 0 uses bytes
  // 0..19 at column 0, and segment 1 uses bytes 20..39 at column 40.
  renderer.DrawSegment(0, 0, bytes, 0);
  renderer.DrawSegment(40, 0, bytes, 20);
  // Segment 0 splits into 16 x 0x11, one 0x22 and three 0x33, giving 8, 8, 8, 8, 2, 6. Segment 1
  // is twenty 0x33 bytes, giving five copies of 8.
  const std::vector<Copy> expected = {{0, 0, 8},  {8, 0, 8},  {16, 0, 8}, {24, 0, 8}, {32, 0, 2},
                                      {34, 0, 6}, {40, 0, 8}, {48, 0, 8}, {56, 0, 8}, {64, 0, 8},
                                      {72, 0, 8}};
  EXPECT_EQ(copies, expected);
}

TEST_F(TileRendererTest, SegmentBeyondTheBufferDrawsNothing) {
  const Buffer bytes(30, 0xFF);
  std::vector<Copy> copies;
  renderer.SetCopyObserver([&](int x, int y, int width) { copies.push_back({x, y, width}); });
  // The span ends inside the segment: no byte past it may be read.
  for (std::size_t start : {std::size_t{11}, std::size_t{30}, std::size_t{1000}, SIZE_MAX})
    renderer.DrawSegment(0, 0, bytes, start);
  EXPECT_TRUE(copies.empty());
  // Comparing against a default RgbPicture checks that the back surface is still in its initial
  // state.
  EXPECT_TRUE(differences(RgbPicture{}, renderer.BackSurface()).isEmpty());
}

TEST_F(TileRendererTest, SegmentPiecesOffThePictureAreDropped) {
  const Buffer bytes(20, 0xFF);
  // Right edge: the first 12 pixels fit (k = 0..5 at 308..319), the pieces starting
  // at 316 and beyond would not. Far-off coordinates draw nothing and do not overflow.
  renderer.DrawSegment(300, 5, bytes, 0);
  // These start a whole segment left of the picture, at the int limits, one row above it, or at
  // row 234, which is one past the last row of the 320 x 234 picture.
  for (auto [x, y] : std::vector<std::pair<int, int>>{{-41, 0}, {INT_MAX, 0}, {INT_MIN, 0}, {0, -1},
                                                       {0, 234}, {0, INT_MAX}, {INT_MAX - 1, INT_MAX}})
    renderer.DrawSegment(x, y, bytes, 0);

  RgbPicture expected;
  // Only 16 pixels are painted. The next piece of 8 would start at 316 and end at 324, past width
  // 320, so it is dropped whole and columns 316..319 keep their old value.
  for (int x = 300; x < 316; ++x) expected.pixels[5 * 320 + x] = W;  // copies of 8 at 300 and 308
  EXPECT_EQ(differences(expected, renderer.BackSurface()), QString());
}

// ---- composing whole screens --------------------------------------------------------

struct ScreenCase {
  const char* name;
  std::function<Buffer()> make;
};
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }


class ComposedScreen : public TileRendererTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(ComposedScreen, EqualsThePerPixelDecodingOverThePreviousPicture) {
  // An earlier screen first, so pixels that no block carries show what they keep.
  RgbPicture expected;
  // The same earlier screen goes through both the reference decoding and the renderer, so both
  // pictures start equal before the case's screen is drawn over them.
  const Buffer earlier = makeBuffer(indicesInOrder(), 1);
  referenceDecode(earlier, expected);
  renderer.DrawVideoData(earlier, control);

  const Buffer buffer = GetParam().make();
  referenceDecode(buffer, expected);
  renderer.DrawVideoData(buffer, control);

  EXPECT_EQ(differences(expected, renderer.BackSurface()), QString());
  // The control's back buffer must hold the same picture as the renderer's own back surface after
  // the call.
  EXPECT_EQ(differences(expected, control.BackBuffer()), QString());
}

TEST_P(ComposedScreen, IsTheSameWhileCopiesAreObserved) {
  // Watching the copies takes the segment by segment way; the picture must not differ.
  TileRenderer observed;
  OffscreenDrawControl observedControl;
  observed.DXDrawInitialize(observedControl);
  int copies = 0;
  observed.SetCopyObserver([&](int, int, int) { ++copies; });
  const Buffer earlier = makeBuffer(indicesInOrder(), 1);
  const Buffer buffer = GetParam().make();
  for (const Buffer* screen : {&earlier, &buffer}) {
    renderer.DrawVideoData(*screen, control);
    observed.DrawVideoData(*screen, observedControl);
  }
  EXPECT_GT(copies, 0);
  // Both renderers and both controls saw the same two screens, so the pictures must match pixel
  // for pixel.
  EXPECT_EQ(differences(test::pictureOf(renderer.BackSurface()), observed.BackSurface()), QString());
  EXPECT_EQ(differences(test::pictureOf(control.BackBuffer()), observedControl.BackBuffer()), QString());
}

std::vector<int> shuffledIndices(std::uint32_t seed) {
  std::vector<int> indices = indicesInOrder();
  // Seeded, so each case gets the same order on every run.
  std::shuffle(indices.begin(), indices.end(), std::mt19937(seed));
  return indices;
}

// Each byte repeats the one before it more often than not, so stretches of every
// length run into the ends of segments and blocks.
Buffer withLongStretches(const std::vector<int>& indices, std::uint32_t seed) {
  // Each byte after the first copies the one before it unless random() % 8 is 0, which happens
  // about 7 times in 8.
  Buffer buffer = makeBuffer(indices, seed);
  std::mt19937 random(seed);
  for (std::size_t at = 1; at < buffer.size(); ++at)
    if (random() % 8 != 0) buffer[at] = buffer[at - 1];
  // The copying also runs over the block index bytes, so the indices are written again afterwards.
  for (int n = 0; n < screen::kBlockCount; ++n) test::setBlockIndex(buffer, n, indices[n]);
  // Byte 0 is set to 0 so the screen cannot begin with a skip marker, which would make the call
  // draw nothing (see the SkipMarker idle case).
  buffer[0] = 0;
  return buffer;
}

INSTANTIATE_TEST_SUITE_P(
    Screens, ComposedScreen,
    ::testing::Values(
        ScreenCase{"InOrder", [] { return makeBuffer(indicesInOrder(), 2); }},
        ScreenCase{"Shuffled", [] { return makeBuffer(shuffledIndices(3), 4); }},
        ScreenCase{"LongStretchesShuffled", [] { return withLongStretches(shuffledIndices(22), 23); }},
        ScreenCase{"LaterDuplicateWins",
                   [] {
                     std::vector<int> indices = shuffledIndices(5);
                     // Blocks 100..139 all carry index 17, so 17 is drawn many times and some
                     // indices appear nowhere. The reference decoding applies blocks in order, so
                     // the last of them decides.
                     std::fill(indices.begin() + 100, indices.begin() + 140, 17);  // some indices missing
                     return makeBuffer(indices, 6);
                   }},
        ScreenCase{"IndicesPastThePicture",
                   [] {
                     std::vector<int> indices = indicesInOrder();
                     // 624 is one past the last index; 65535 and 0x2000 are far past it. These
                     // blocks must draw nothing.
                     for (int n : {0, 1, 300, 622, 623}) indices[n] = 624;
                     for (int n : {2, 400, 500}) indices[n] = 65535;
                     indices[401] = 0x2000;
                     return makeBuffer(indices, 7);
                   }},
        ScreenCase{"AllZero", [] { return Buffer(screen::kTransferBytes, 0); }},
        ScreenCase{"SkipMarkerOutsideBlockZero",
                   [] {
                     Buffer buffer = makeBuffer(indicesInOrder(), 8);
                     // Byte 64 is the first byte of block 1. A skip marker there must not stop the
                     // screen, unlike the same marker at byte 0.
                     buffer[64] = screen::kSkipMarker;
                     return buffer;
                   }},
        ScreenCase{"LongerThanAScreen",
                   [] {
                     Buffer buffer = makeBuffer(indicesInOrder(), 9);
                     // 64 bytes beyond a full screen must be ignored.
                     buffer.resize(buffer.size() + 64, 0x55);
                     return buffer;
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

struct PlacementCase {
  // The block index, which of the block's three segments is painted, and the top-left pixel where
  // that segment is expected.
  int index, segment, x, y;
};
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << "index " << c.index << " segment " << c.segment; }


class SegmentPlacement : public TileRendererTest, public ::testing::WithParamInterface<PlacementCase> {};

// Segment number s = index * 3 + segment is placed at column (s % 8) * 40 and row s / 8. For index
// 623 and segment 2, s = 1871, which gives row 233 and column 7 * 40 = 280. For index 2 and
// segment 2, s = 8, which starts row 1.
TEST_P(SegmentPlacement, LandsWhereTheBlockIndexSays) {
  const PlacementCase& c = GetParam();
  // Every block but one points past the picture; the one left paints one segment red.
  std::vector<int> indices(screen::kBlockCount, 624);
  indices[311] = c.index;
  Buffer buffer = makeBuffer(indices, 10);
  // Block 311 starts at byte 311 * 64 and its three 20-byte segments follow a 4-byte header. The
  // payload is zeroed, and then only the chosen segment is set to 0x99, which the test expects to
  // draw red.
  std::fill_n(buffer.begin() + 311 * 64 + 4, 60, std::uint8_t{0});
  std::fill_n(buffer.begin() + 311 * 64 + 4 + 20 * c.segment, 20, std::uint8_t{0x99});
  renderer.DrawVideoData(buffer, control);

  RgbPicture expected;
  for (int x = c.x; x < c.x + 40; ++x) expected.pixels[c.y * 320 + x] = R;
  EXPECT_EQ(differences(expected, renderer.BackSurface()), QString());
}

INSTANTIATE_TEST_SUITE_P(Placement, SegmentPlacement,
                         ::testing::Values(PlacementCase{0, 0, 0, 0}, PlacementCase{2, 0, 240, 0},
                                           PlacementCase{2, 2, 0, 1}, PlacementCase{623, 2, 280, 233},
                                           PlacementCase{400, 1, 40, 150}));

// ---- what reaches the screen, and when ------------------------------------------------

struct PresentCase {
  const char* name;
  // Block numbers, not indices, whose index is set to the last index.
  std::vector<int> blocksWithLastIndex;
  int presentations;
};
void PrintTo(const PresentCase& c, std::ostream* os) { *os << c.name; }


class Presentations : public TileRendererTest, public ::testing::WithParamInterface<PresentCase> {};

// Every other block carries index 5. Several blocks carrying the last index still give one
// presentation. The back buffer must hold the composed picture even when nothing is presented.
TEST_P(Presentations, OnceAfterTheCopyWhenABlockCarriesTheLastIndex) {
  std::vector<int> indices(screen::kBlockCount, 5);
  for (int n : GetParam().blocksWithLastIndex) indices[n] = screen::kLastBlockIndex;
  const Buffer buffer = makeBuffer(indices, 11);
  renderer.DrawVideoData(buffer, control);
  EXPECT_EQ(control.Presentations(), GetParam().presentations);
  RgbPicture expected;
  referenceDecode(buffer, expected);
  EXPECT_EQ(differences(expected, control.BackBuffer()), QString()) << "the copy after composing";
  if (GetParam().presentations > 0) {
    EXPECT_EQ(differences(expected, control.Presented()), QString()) << "what the copy put there";
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, Presentations,
                         ::testing::Values(PresentCase{"Never", {}, 0}, PresentCase{"Once", {623}, 1},
                                           PresentCase{"LastIndexThreeTimes", {0, 300, 623}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Snapshots the composed picture at every presentation.
class WatchingControl : public OffscreenDrawControl {
 public:
  std::function<void()> onFlip;
  // Runs the callback after the base Flip, so the test can take a snapshot of the renderer's
  // picture at each presentation.
  void Flip() override {
    OffscreenDrawControl::Flip();
    if (onFlip) onFlip();
  }
};

TEST(TileRendererPresentation, LastIndexInBlockZeroStillPresentsTheWholeScreen) {
  WatchingControl control;
  TileRenderer renderer;
  renderer.DXDrawInitialize(control);
  std::vector<int> indices = indicesInOrder();
  // Block 0 carries the last index and block 623 carries index 0. Presenting as soon as block 0 is
  // drawn would show a picture without the rest of the screen.
  std::swap(indices[0], indices[623]);
  const Buffer buffer = makeBuffer(indices, 12);

  std::vector<RgbPicture> composedAtFlip;
  control.onFlip = [&] { composedAtFlip.push_back(test::pictureOf(renderer.BackSurface())); };
  renderer.DrawVideoData(buffer, control);

  ASSERT_EQ(composedAtFlip.size(), 1u);
  RgbPicture wholeScreen;
  referenceDecode(buffer, wholeScreen);
  // The single presentation must already include every block of the call, not just the blocks up
  // to the one with the last index.
  EXPECT_EQ(composedAtFlip[0].pixels, wholeScreen.pixels);
  EXPECT_EQ(differences(wholeScreen, control.Presented()), QString());
}

TEST_F(TileRendererTest, PresentationShowsThePictureOfTheSameCall) {
  const Buffer first = makeBuffer(indicesInOrder(), 13);
  const Buffer second = makeBuffer(shuffledIndices(14), 15);
  RgbPicture firstPicture, secondPicture;
  referenceDecode(first, firstPicture);
  // The second screen is decoded over the first picture, as the renderer draws it.
  secondPicture = firstPicture;
  referenceDecode(second, secondPicture);

  renderer.DrawVideoData(first, control);
  EXPECT_EQ(differences(firstPicture, control.Presented()), QString());
  renderer.DrawVideoData(second, control);
  EXPECT_EQ(differences(secondPicture, control.Presented()), QString());
  EXPECT_EQ(differences(secondPicture, control.BackBuffer()), QString());

  // A screen cleared white between two calls is drawn over by the next one at once.
  control.BackBuffer().FillRect(control.BackBuffer().ClientRect(), 0xFFFFFF);
  control.Flip();
  renderer.DrawVideoData(first, control);
  EXPECT_EQ(differences(firstPicture, control.Presented()), QString());

  // A screen without the last index is copied but not shown: the screen keeps the last
  // whole picture.
  std::vector<int> noLastIndex = indicesInOrder();
  // With indices in order, only block 623 carries the last index; giving it 622 leaves no block
  // with it.
  noLastIndex[623] = 622;
  renderer.DrawVideoData(makeBuffer(noLastIndex, 16), control);
  EXPECT_EQ(differences(firstPicture, control.Presented()), QString());
}

// ---- calls that draw nothing ---------------------------------------------------------

struct IdleCase {
  const char* name;
  // Changes the buffer or the control before the call that must draw nothing.
  std::function<void(Buffer&, OffscreenDrawControl&)> prepare;
};
void PrintTo(const IdleCase& c, std::ostream* os) { *os << c.name; }


class IdleCall : public TileRendererTest, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(IdleCall, ChangesNeitherPictureNorBackBufferNorScreen) {
  const Buffer earlier = makeBuffer(indicesInOrder(), 16);
  renderer.DrawVideoData(earlier, control);
  // These are copies of the surfaces, so they keep the state from before the idle call.
  const Surface pictureBefore = renderer.BackSurface();
  const Surface backBefore = control.BackBuffer();
  const int presentationsBefore = control.Presentations();

  Buffer buffer = makeBuffer(indicesInOrder(), 17);
  GetParam().prepare(buffer, control);
  renderer.DrawVideoData(buffer, control);

  EXPECT_EQ(differences(test::pictureOf(pictureBefore), renderer.BackSurface()), QString());
  EXPECT_EQ(differences(test::pictureOf(backBefore), control.BackBuffer()), QString());
  EXPECT_EQ(control.Presentations(), presentationsBefore);
}

// A skip marker at byte 0, a control that cannot draw, and buffers shorter than a screen each
// return before anything is drawn, copied or presented.
INSTANTIATE_TEST_SUITE_P(
    EarlyReturns, IdleCall,
    ::testing::Values(IdleCase{"SkipMarker", [](Buffer& b, OffscreenDrawControl&) { b[0] = screen::kSkipMarker; }},
                      IdleCase{"ControlCannotDraw", [](Buffer&, OffscreenDrawControl& c) { c.SetCanDraw(false); }},
                      IdleCase{"OneByteShort", [](Buffer& b, OffscreenDrawControl&) { b.pop_back(); }},
                      IdleCase{"HalfAScreen", [](Buffer& b, OffscreenDrawControl&) { b.resize(b.size() / 2); }},
                      IdleCase{"Empty", [](Buffer& b, OffscreenDrawControl&) { b.clear(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- finalising and initialising again -----------------------------------------------

TEST_F(TileRendererTest, ReinitialisationRebuildsTilesAndStartsAFreshPicture) {
  renderer.DrawVideoData(makeBuffer(indicesInOrder(), 18), control);
  const Surface backBefore = control.BackBuffer();

  // Finalising empties the back surface and every tile.
  renderer.DXDrawFinalize();
  EXPECT_TRUE(renderer.BackSurface().IsEmpty());
  for (const Surface& tile : renderer.TileSurfaces()) ASSERT_TRUE(tile.IsEmpty());
  // A call that slips in while finalised draws nothing and copies nothing.
  renderer.DrawVideoData(makeBuffer(indicesInOrder(), 19), control);
  EXPECT_EQ(differences(test::pictureOf(backBefore), control.BackBuffer()), QString());

  // Initialising again rebuilds the tiles and gives a back surface that equals a default
  // RgbPicture.
  renderer.DXDrawInitialize(control);
  EXPECT_EQ(differences(RgbPicture{}, renderer.BackSurface()), QString());
  for (int v = 0; v < TileRenderer::TileCount; ++v)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(rgbAt(renderer.TileSurfaces()[v], x, 0), kReferenceColours[x % 2 == 0 ? v >> 4 : v & 0x0f]);
  // Entry 3 of RunRects must again be the full 8 x 1 rectangle.
  EXPECT_EQ(renderer.RunRects()[3], QRect(0, 0, 8, 1));

  // Only some indices arrive: the rest of the new picture stays black.
  std::vector<int> indices(screen::kBlockCount, 9999);
  for (int n = 0; n < 100; ++n) indices[n] = n;
  const Buffer partial = makeBuffer(indices, 20);
  RgbPicture expected;
  referenceDecode(partial, expected);
  renderer.DrawVideoData(partial, control);
  EXPECT_EQ(differences(expected, renderer.BackSurface()), QString());
}

}  // namespace
}  // namespace qx::view

// ---- generated instrument screens ----------------------------------------------------

namespace qx::view {
namespace {

struct GeneratedCase {
  const char* name;
  sim::BlockOrder order;
};

void PrintTo(const GeneratedCase& c, std::ostream* os) { *os << c.name; }

class GeneratedScreens : public TileRendererTest, public ::testing::WithParamInterface<GeneratedCase> {};

TEST_P(GeneratedScreens, ShowExactlyThePictureThatWasPacked) {
  // Successive live frames over one another: each must replace the whole picture.
  for (std::uint32_t frame : {0u, 1u, 7u}) {
    // The index picture is the source of truth: each pixel maps through kReferenceColours to the
    // colour the renderer must show.
    const sim::IndexPicture source = sim::composeTypicalScreen(frame);
    renderer.DrawVideoData(sim::encodeScreen(source, GetParam().order, frame + 21), control);
    RgbPicture expected;
    for (int i = 0; i < screen::kPixelCount; ++i) expected.pixels[i] = kReferenceColours[source.pixels[i]];
    // Every pixel must come from the current frame, so any pixel the encoding leaves undrawn would
    // still show the previous frame and fail here.
    EXPECT_EQ(differences(expected, renderer.BackSurface()), QString()) << "frame " << frame;
  }
}

INSTANTIATE_TEST_SUITE_P(Generator, GeneratedScreens,
                         ::testing::Values(GeneratedCase{"InOrder", sim::BlockOrder::InOrder},
                                           GeneratedCase{"Shuffled", sim::BlockOrder::Shuffled}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qx::view
