// The live view's picture messages: a streamed screen read into a viewer's picture, and
// pictures sent whole and as changes, read back by the reference decoder exactly as
// docs/share-wire.md describes them; malformed messages refused with the picture kept.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "share/picture_codec.h"
#include "share_picture_cases.h"
#include "sim/screen_generator.h"
#include "view/screen_format.h"

namespace qx::share {
namespace {

// ---- reading a streamed screen ----

TEST(ReadScreen, ReadsEveryBlockWhateverTheirOrder) {
  const Picture expected = pictureOf(sim::composeTypicalScreen(3));
  for (const sim::BlockOrder order : {sim::BlockOrder::InOrder, sim::BlockOrder::Shuffled}) {
    Picture picture = noise(1);
    ASSERT_TRUE(ReadScreen(sim::encodeScreen(sim::composeTypicalScreen(3), order, 99), picture));
    EXPECT_EQ(picture, expected);
  }
  // Noise catches a swapped nibble or a block placed at the wrong index.
  sim::IndexPicture random;
  std::copy_n(noise(2).begin(), screen::kPixelCount, random.pixels.begin());
  Picture picture{};
  ASSERT_TRUE(ReadScreen(sim::encodeScreen(random, sim::BlockOrder::Shuffled, 5), picture));
  EXPECT_EQ(picture, noise(2));
}

TEST(ReadScreen, KeepsThePictureOnAScreenNotToDrawOrOfTheWrongSize) {
  const Bytes screen = sim::encodeScreen(sim::composeTypicalScreen(0));
  Bytes skipped = screen;
  skipped[0] = screen::kSkipMarker;
  const Bytes shortScreen(screen.begin(), screen.end() - 1);
  Bytes longScreen = screen;
  longScreen.push_back(0);
  const Bytes empty;
  for (const Bytes* transfer : std::initializer_list<const Bytes*>{&skipped, &shortScreen, &longScreen, &empty}) {
    Picture picture = noise(3);
    EXPECT_FALSE(ReadScreen(*transfer, picture));
    EXPECT_EQ(picture, noise(3));
  }
}

TEST(ReadScreen, IgnoresBlocksWithAnIndexOffThePicture) {
  Bytes screen = sim::encodeScreen(sim::composeTypicalScreen(0));
  // Block 10 now says index 624 and carries white: the picture keeps what it had there.
  std::uint8_t* block = screen.data() + 10 * screen::kBlockSize;
  block[screen::kIndexHighByte] = 624 >> 8;
  block[screen::kIndexLowByte] = 624 & 0xFF;
  std::fill(block + screen::kFirstSegmentByte, block + screen::kBlockSize, 0xFF);
  Picture picture = filled(7);
  ASSERT_TRUE(ReadScreen(screen, picture));
  Picture expected = typical(0);
  std::fill_n(expected.begin() + 10 * screen::kBlockPixels, screen::kBlockPixels, 7);
  EXPECT_EQ(picture, expected);
}

// ---- the message form, byte by byte ----

TEST(PictureMessage, FullPictureIsTheChangesFromBlack) {
  Picture picture{};
  picture[0] = 5;
  picture[3] = 15;
  picture[screen::kPixelCount - 1] = 9;
  const Bytes expected = {
      0x01,                    // kind: full picture
      0x78, 0x56, 0x34, 0x12,  // sequence 0x12345678, little-endian
      0x00,                    // skip 0 bytes
      0x02,                    // 2 bytes of changes
      0x50, 0x0F,              // pixels 0-1 (5, 0) and 2-3 (0, 15)
      0xBD, 0xA4, 0x02,        // skip 37437 bytes (61 + 36 * 128 + 2 * 16384) to byte 37439
      0x01,                    // 1 byte of changes
      0x09,                    // the last two pixels (0, 9)
  };
  EXPECT_EQ(EncodePicture(0x12345678, nullptr, picture), expected);
}

TEST(PictureMessage, ChangesLeaveOutWhatStayedAndJoinNearbyChanges) {
  const Picture base = typical(0);
  Picture next = base;
  next[100] ^= 0x03;   // byte 50, high nibble
  next[105] ^= 0x0C;   // byte 52, low nibble: one unchanged byte between, sent within
  next[1000] ^= 0x01;  // byte 500, high nibble
  const Bytes expected = {
      0x02,                    // kind: changes
      0x07, 0x00, 0x00, 0x00,  // sequence 7
      0x32,                    // skip 50 bytes
      0x03,                    // 3 bytes of changes
      0x30, 0x00, 0x0C,        // bytes 50, 51 (unchanged), 52
      0xBF, 0x03,              // skip 447 bytes (63 + 3 * 128)
      0x01,                    // 1 byte
      0x10,                    // byte 500: pixel 1000 changed by 1
  };
  EXPECT_EQ(EncodePicture(7, &base, next), expected);
}

// ---- round trips ----

class PictureRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(PictureRoundTrip, FullAndChangesGiveThePictureBack) {
  const RoundTripCase& c = GetParam();
  const Picture base = c.base();
  const Picture next = c.next();

  Picture viewer = noise(42);  // whatever the viewer showed before
  const std::optional<DecodedPicture> full = DecodePicture(EncodePicture(11, nullptr, next), viewer);
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->full);
  EXPECT_EQ(full->sequence, 11u);
  EXPECT_EQ(viewer, next);

  viewer = base;
  const Bytes changes = EncodePicture(0xFFFFFFFF, &base, next);
  EXPECT_LE(changes.size(), c.mostChangeBytes);
  const std::optional<DecodedPicture> delta = DecodePicture(changes, viewer);
  ASSERT_TRUE(delta);
  EXPECT_FALSE(delta->full);
  EXPECT_EQ(delta->sequence, 0xFFFFFFFFu);
  EXPECT_EQ(viewer, next);
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PictureRoundTrip, AStreamOfChangesFollowsTheUnit) {
  Picture viewer{};
  ASSERT_TRUE(DecodePicture(EncodePicture(0, nullptr, typical(0)), viewer));
  for (std::uint32_t frame = 1; frame <= 50; ++frame) {
    const Picture before = typical(frame - 1);
    ASSERT_TRUE(DecodePicture(EncodePicture(frame, &before, typical(frame)), viewer));
    ASSERT_EQ(viewer, typical(frame)) << "frame " << frame;
  }
}

// ---- malformed messages ----

class MalformedPicture : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedPicture, IsRefusedAndThePictureKept) {
  Picture viewer = typical(9);
  EXPECT_FALSE(DecodePicture(GetParam().message, viewer));
  EXPECT_EQ(viewer, typical(9));
}

INSTANTIATE_TEST_SUITE_P(Messages, MalformedPicture, ::testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MalformedPicture, TheLastByteAtTheLastPlaceIsStillGood) {
  // The bound itself: a skip of 37439 and one byte of changes is the picture's last byte.
  const Bytes message = {0x02, 0x01, 0x00, 0x00, 0x00, 0xBF, 0xA4, 0x02, 0x01, 0x0F};
  Picture viewer{};
  ASSERT_TRUE(DecodePicture(message, viewer));
  EXPECT_EQ(viewer, withPixel(Picture{}, screen::kPixelCount - 1, 15));
}

}  // namespace
}  // namespace qx::share
