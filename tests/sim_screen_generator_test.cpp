// The screen generator's pictures and their packing into the streamed block layout.
// The decoder here is written from the layout rules alone, not from the encoder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "sim/screen_generator.h"
#include "view/screen_format.h"

namespace qx::sim {
namespace {

// Holds the picture rebuilt from a transfer, the block indices in arrival order, and whether bytes
// 0 and 1 of every block were zero.
struct DecodedScreen {
  IndexPicture picture;
  std::vector<int> indicesInOrder;
  bool headerBytesZero = true;
};

// Reads 624 blocks of 64 bytes, 39936 bytes in all. Each block carries a big-endian index in bytes
// 2 and 3, then 60 bytes as three 20-byte segments, two pixels per byte with the high nibble
// first. A block covers 120 pixels starting at 120·index. Segments are 40 pixels wide, so none
// crosses a 320-pixel row. For index 2, the segments start at x 240 and x 280 on row 0, then at x
// 0 on row 1.
DecodedScreen decode(const std::vector<std::uint8_t>& transfer) {
  DecodedScreen out;
  for (int n = 0; n < 624; ++n) {
    const std::uint8_t* block = transfer.data() + 64 * n;
    if (block[0] != 0 || block[1] != 0) out.headerBytesZero = false;
    const int index = block[2] * 256 + block[3];
    out.indicesInOrder.push_back(index);
    // An index above 623 is recorded but drawn nowhere. A repeated index simply overwrites its
    // pixels; the index test catches repeats.
    if (index > 623) continue;
    for (int j = 0; j < 3; ++j) {
      const int p = 120 * index + 40 * j;
      const int x = p % 320, y = p / 320;
      for (int k = 0; k < 20; ++k) {
        const std::uint8_t byte = block[4 + 20 * j + k];
        out.picture.at(x + 2 * k, y) = byte >> 4;
        out.picture.at(x + 2 * k + 1, y) = byte & 0x0F;
      }
    }
  }
  return out;
}

// Every pixel differs from its neighbours often, so a swapped nibble or a misplaced
// segment shows.
IndexPicture randomPicture(std::uint32_t seed) {
  std::mt19937 random(seed);
  IndexPicture picture;
  for (auto& pixel : picture.pixels) pixel = static_cast<std::uint8_t>(random() % 16);
  return picture;
}

struct EncodeCase {
  const char* name;
  BlockOrder order;
  std::uint32_t seed;
};

class EncodeRoundTrip : public ::testing::TestWithParam<EncodeCase> {};

// A random picture and the generator's own picture must both come back exactly. The transfer must
// be 624 × 64 bytes, every block header must be zero, and the first byte must differ from the skip
// marker.
TEST_P(EncodeRoundTrip, DecodesPixelForPixel) {
  const EncodeCase& c = GetParam();
  for (const IndexPicture& picture : {randomPicture(c.seed), composeTypicalScreen(c.seed)}) {
    const std::vector<std::uint8_t> transfer = encodeScreen(picture, c.order, c.seed);
    ASSERT_EQ(transfer.size(), 39936u);
    const DecodedScreen decoded = decode(transfer);
    EXPECT_TRUE(decoded.headerBytesZero);
    EXPECT_NE(transfer[0], screen::kSkipMarker);
    EXPECT_TRUE(decoded.picture.pixels == picture.pixels);
  }
}

// Every order carries each of the indices 0 to 623 exactly once, with 623 last. The indices come
// sorted only for InOrder.
TEST_P(EncodeRoundTrip, CarriesEveryIndexOnceWithTheLastLast) {
  const EncodeCase& c = GetParam();
  const DecodedScreen decoded = decode(encodeScreen(randomPicture(1), c.order, c.seed));
  const std::set<int> distinct(decoded.indicesInOrder.begin(), decoded.indicesInOrder.end());
  EXPECT_EQ(distinct.size(), 624u);
  EXPECT_EQ(*distinct.begin(), 0);
  EXPECT_EQ(*distinct.rbegin(), 623);
  EXPECT_EQ(decoded.indicesInOrder.back(), 623);
  const bool ascending = std::is_sorted(decoded.indicesInOrder.begin(), decoded.indicesInOrder.end());
  EXPECT_EQ(ascending, c.order == BlockOrder::InOrder);
}

TEST_P(EncodeRoundTrip, ArrangingAScreenPackedInOrderGivesTheSameBytes) {
  const EncodeCase& c = GetParam();
  const IndexPicture picture = randomPicture(c.seed + 11);
  const std::vector<std::uint8_t> inOrder = encodeScreen(picture);
  // Filled with 0xEE, so any byte arrangeBlocks fails to write shows. The result must equal
  // encoding directly in that order and seed.
  std::vector<std::uint8_t> arranged(39936, 0xEE);
  arrangeBlocks(inOrder, arranged, c.order, c.seed);
  EXPECT_EQ(arranged, encodeScreen(picture, c.order, c.seed));
}

INSTANTIATE_TEST_SUITE_P(Orders, EncodeRoundTrip,
                         ::testing::Values(EncodeCase{"InOrder", BlockOrder::InOrder, 0},
                                           EncodeCase{"ShuffledSeed0", BlockOrder::Shuffled, 0},
                                           EncodeCase{"ShuffledSeed7", BlockOrder::Shuffled, 7},
                                           EncodeCase{"ShuffledSeedMax", BlockOrder::Shuffled, 0xFFFFFFFFu}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same seed gives the same bytes, and seeds 5 and 6 give different ones.
TEST(EncodeScreen, ShuffleFollowsTheSeed) {
  const IndexPicture picture = randomPicture(3);
  EXPECT_EQ(encodeScreen(picture, BlockOrder::Shuffled, 5), encodeScreen(picture, BlockOrder::Shuffled, 5));
  EXPECT_NE(encodeScreen(picture, BlockOrder::Shuffled, 5), encodeScreen(picture, BlockOrder::Shuffled, 6));
}

TEST(EncodeScreen, SpanOverloadFillsTheCallersBuffer) {
  const IndexPicture picture = randomPicture(9);
  // Pre-filled with 0xEE, so bytes the overload skips would show.
  std::vector<std::uint8_t> buffer(39936, 0xEE);
  encodeScreen(picture, std::span<std::uint8_t>(buffer), BlockOrder::Shuffled, 4);
  EXPECT_EQ(buffer, encodeScreen(picture, BlockOrder::Shuffled, 4));
}

TEST(EncodeScreen, RejectsABufferOfTheWrongSizeWithoutWriting) {
  const IndexPicture picture = randomPicture(2);
  // Sizes of 0, one block, and one byte either side of 39936. No byte may be written for any of
  // them.
  for (std::size_t size : {std::size_t{0}, std::size_t{64}, std::size_t{39935}, std::size_t{39937}}) {
    // The span sits inside a larger guarded buffer, so a write past its end shows too.
    std::vector<std::uint8_t> guarded(40000 + 128, 0xA5);
    encodeScreen(picture, std::span<std::uint8_t>(guarded.data() + 64, size));
    EXPECT_TRUE(std::all_of(guarded.begin(), guarded.end(), [](std::uint8_t b) { return b == 0xA5; }))
        << "size " << size;
  }
}

// Each size is tried once as a wrong destination with a correct source, and once as a wrong source
// with a correct destination. Neither call may write.
TEST(ArrangeBlocks, RejectsBuffersOfTheWrongSizeWithoutWriting) {
  const std::vector<std::uint8_t> packed = encodeScreen(randomPicture(4));
  for (std::size_t size : {std::size_t{0}, std::size_t{64}, std::size_t{39935}, std::size_t{39937}}) {
    std::vector<std::uint8_t> guarded(40000 + 128, 0xA5);
    arrangeBlocks(packed, std::span<std::uint8_t>(guarded.data() + 64, size), BlockOrder::Shuffled, 1);
    const std::vector<std::uint8_t> wrongSource(size, 0x11);
    arrangeBlocks(wrongSource, std::span<std::uint8_t>(guarded.data() + 64, 39936), BlockOrder::InOrder);
    EXPECT_TRUE(std::all_of(guarded.begin(), guarded.end(), [](std::uint8_t b) { return b == 0xA5; }))
        << "size " << size;
  }
}

// The same frame must give the same picture. Every pixel must be a colour index below 16, and
// there must be at least eight distinct colours.
TEST(ComposeTypicalScreen, IsALiveMultiColourPicture) {
  const IndexPicture first = composeTypicalScreen(0);
  EXPECT_TRUE(first.pixels == composeTypicalScreen(0).pixels) << "the same frame must give the same picture";
  EXPECT_TRUE(std::all_of(first.pixels.begin(), first.pixels.end(), [](std::uint8_t p) { return p < 16; }));
  const std::set<std::uint8_t> colours(first.pixels.begin(), first.pixels.end());
  EXPECT_GE(colours.size(), 8u);
  // Background dominates, as on the instrument.
  const auto dark = std::count(first.pixels.begin(), first.pixels.end(), std::uint8_t{0});
  // Index 0 counts as background here and must cover more than half the pixels.
  EXPECT_GT(dark, screen::kPixelCount / 2);
  // The trace moves from frame to frame, and the echoes swing far enough to see.
  int changed = 0;
  // Frame 15 must differ from frame 0 in more than 200 pixels.
  const IndexPicture later = composeTypicalScreen(15);
  for (std::size_t i = 0; i < first.pixels.size(); ++i) changed += first.pixels[i] != later.pixels[i];
  EXPECT_GT(changed, 200);
}

}  // namespace
}  // namespace qx::sim
