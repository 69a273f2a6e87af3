#pragma once
// Pictures and messages that both readers of the live view's picture messages are held
// to: the desk's reference decoder and the page's.

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "share/picture_codec.h"
#include "sim/screen_generator.h"
#include "view/screen_format.h"

namespace qx::share {

using Bytes = std::vector<std::uint8_t>;

inline Picture pictureOf(const sim::IndexPicture& indices) {
  Picture picture;
  std::copy(indices.pixels.begin(), indices.pixels.end(), picture.begin());
  return picture;
}

inline Picture typical(std::uint32_t frame) { return pictureOf(sim::composeTypicalScreen(frame)); }

inline Picture noise(std::uint32_t seed) {
  std::mt19937 random(seed);
  Picture picture;
  for (std::uint8_t& pixel : picture) pixel = static_cast<std::uint8_t>(random() & 0x0F);
  return picture;
}

inline Picture withPixel(Picture picture, std::size_t at, std::uint8_t value) {
  picture[at] = value;
  return picture;
}

inline Picture filled(std::uint8_t value) {
  Picture picture;
  picture.fill(value);
  return picture;
}

struct RoundTripCase {
  const char* name;
  std::function<Picture()> base;
  std::function<Picture()> next;
  // The most a message of changes may take: a picture changed in a few places must not
  // cost a whole picture.
  std::size_t mostChangeBytes;
};

constexpr std::size_t kWholePicture = 5 + 3 + 3 + screen::kPixelCount / 2;

inline const RoundTripCase kRoundTrips[] = {
    {"TypicalNextScreen", [] { return typical(0); }, [] { return typical(1); }, 4000},
    {"TypicalFarApart", [] { return typical(0); }, [] { return typical(500); }, 8000},
    {"Unchanged", [] { return typical(4); }, [] { return typical(4); }, 5},
    {"AllBlack", [] { return noise(1); }, [] { return filled(0); }, kWholePicture},
    {"AllWhite", [] { return filled(0); }, [] { return filled(15); }, kWholePicture},
    {"NoiseOnNoise", [] { return noise(1); }, [] { return noise(2); }, kWholePicture},
    {"OnePixelInTheMiddle", [] { return typical(0); }, [] { return withPixel(typical(0), 37000, 12); }, 5 + 3 + 1 + 1},
    {"FirstPixel", [] { return typical(0); }, [] { return withPixel(typical(0), 0, 15); }, 5 + 2 + 1},
    {"LastPixel", [] { return typical(0); }, [] { return withPixel(typical(0), screen::kPixelCount - 1, 14); }, 5 + 4 + 1},
    {"FirstAndLastPixel", [] { return filled(3); },
     [] { return withPixel(withPixel(filled(3), 0, 4), screen::kPixelCount - 1, 4); }, 5 + 2 + 1 + 4 + 1},
};

struct MalformedCase {
  const char* name;
  Bytes message;
};

inline const MalformedCase kMalformed[] = {
    {"Empty", {}},
    {"HeaderCutShort", {0x02, 0x01, 0x00, 0x00}},
    {"UnknownKind", {0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x11}},
    {"KindZero", {0x00, 0x01, 0x00, 0x00, 0x00}},
    {"CountMissing", {0x02, 0x01, 0x00, 0x00, 0x00, 0x05}},
    {"CountCutShort", {0x02, 0x01, 0x00, 0x00, 0x00, 0x05, 0x81}},
    {"NoChangesInARun", {0x02, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00}},
    {"ChangesCutShort", {0x02, 0x01, 0x00, 0x00, 0x00, 0x05, 0x03, 0x11, 0x22}},
    {"CountOfFourBytes", {0x02, 0x01, 0x00, 0x00, 0x00, 0x80, 0x80, 0x80, 0x00, 0x01, 0x11}},
    // 37440 bytes make the picture: a skip to 37440 leaves no room for a change.
    {"SkipToTheEnd", {0x02, 0x01, 0x00, 0x00, 0x00, 0xC0, 0xA4, 0x02, 0x01, 0x11}},
    {"ChangesPastTheEnd", {0x02, 0x01, 0x00, 0x00, 0x00, 0xBF, 0xA4, 0x02, 0x02, 0x11, 0x22}},
    {"SkipOfTheLargestCount", {0x01, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x7F, 0x01, 0x11}},
    // A good run first: nothing of it may reach the picture.
    {"GoodRunThenCutShort", {0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFF, 0x05}},
    {"FullWithGoodRunThenJunk", {0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFF, 0x00, 0x00}},
};

}  // namespace qx::share
