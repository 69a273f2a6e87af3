/*
 * Turns the renderer's 32-bit composed screen back into 16-colour index pictures. ScreenComposer
 * feeds each transfer to the renderer and marks its picture stale. Only Picture() converts the
 * back surface to indices, using a 512-entry table and doubling every pixel each way at scale 2.
 * ToImage puts an index picture into an 8-bit indexed QImage with the screen palette.
 */
#include "export/export_picture.h"

#include <array>
#include <cstring>
#include <stdexcept>

#include "view/palette.h"
#include "view/screen_format.h"

namespace qx::record {

namespace {

// The screen colours have channels of 0, 128, 192 or 255 only. Three bits of each
// channel (its two top bits and its lowest) tell those four apart, so a 512-entry table
// maps a composed pixel back to its colour index without a search.
constexpr int ChannelKey(std::uint32_t channel) { return static_cast<int>((channel >> 6) | ((channel & 1u) << 2)); }

// The key is 9 bits: red in bits 6 to 8, green in bits 3 to 5 and blue in bits 0 to 2, with alpha
// masked off. For example, the channels 255, 192 and 0 give 7, 3 and 0, so the key is 448 + 24 + 0
// = 472.
constexpr int ColourKey(std::uint32_t rgb) {
  return ChannelKey((rgb >> 16) & 0xffu) << 6 | ChannelKey((rgb >> 8) & 0xffu) << 3 | ChannelKey(rgb & 0xffu);
}

// Keys that no palette colour has stay 0, so any other composed colour reads as index 0.
constexpr std::array<std::uint8_t, 512> MakeIndexTable() {
  std::array<std::uint8_t, 512> table{};
  for (int i = 0; i < screen::kColourCount; ++i)
    table[static_cast<std::size_t>(ColourKey(view::ScreenPalette[static_cast<std::size_t>(i)]))] =
        static_cast<std::uint8_t>(i);
  return table;
}

constexpr std::array<std::uint8_t, 512> kIndexOfColour = MakeIndexTable();

// Checked at compile time, so a palette change that makes two colours collide stops the build.
constexpr bool EveryColourHasItsOwnKey() {
  for (int i = 0; i < screen::kColourCount; ++i)
    if (kIndexOfColour[static_cast<std::size_t>(ColourKey(view::ScreenPalette[static_cast<std::size_t>(i)]))] != i)
      return false;
  return true;
}
static_assert(EveryColourHasItsOwnKey(), "two screen colours share a key");

}  // namespace

QList<QRgb> ScreenColourTable() { return QList<QRgb>(view::ScreenPalette.begin(), view::ScreenPalette.end()); }

QImage ToImage(const IndexedPicture& picture) {
  QImage image(picture.width, picture.height, QImage::Format_Indexed8);
  image.setColorTable(ScreenColourTable());
  // Scan lines of an indexed QImage may be padded, so rows are copied one at a time.
  for (int y = 0; y < picture.height; ++y)
    std::memcpy(image.scanLine(y), picture.Row(y), static_cast<std::size_t>(picture.width));
  return image;
}

ScreenComposer::QuietControl::QuietControl() : FBackBuffer(screen::kWidth, screen::kHeight) {}

ScreenComposer::ScreenComposer(int scale) : FScale(scale) {
  if (scale != 1 && scale != 2) throw std::invalid_argument("scale must be 1 or 2");
  FRenderer.DXDrawInitialize(FControl);
  FPicture.width = screen::kWidth * scale;
  FPicture.height = screen::kHeight * scale;
  // The picture starts as all index 0 until the first conversion.
  FPicture.pixels.assign(static_cast<std::size_t>(FPicture.width) * static_cast<std::size_t>(FPicture.height), 0);
}

void ScreenComposer::Compose(std::span<const std::uint8_t> transfer) {
  // Only a transfer of full size starting with the skip marker is ignored, and it leaves the
  // picture current. A transfer of any other size is drawn.
  if (transfer.size() == screen::kTransferBytes && transfer[0] == screen::kSkipMarker) return;
  FRenderer.DrawVideoData(transfer, FControl);
  FPictureCurrent = false;
}

const IndexedPicture& ScreenComposer::Picture() {
  // The conversion is lazy, so several Compose calls between two Picture calls cost one
  // conversion.
  if (!FPictureCurrent) TakeIndices();
  FPictureCurrent = true;
  return FPicture;
}

void ScreenComposer::TakeIndices() {
  const view::Surface& composed = FRenderer.BackSurface();
  for (int y = 0; y < screen::kHeight; ++y) {
    const std::uint32_t* from = composed.ScanLine(y);
    // At scale 2, source row y fills output rows 2y and 2y + 1, so the output row begins at y ×
    // scale × width.
    std::uint8_t* to = FPicture.pixels.data() + static_cast<std::size_t>(y) * FScale * FPicture.width;
    if (FScale == 1) {
      for (int x = 0; x < screen::kWidth; ++x) to[x] = kIndexOfColour[static_cast<std::size_t>(ColourKey(from[x]))];
      continue;
    }
    for (int x = 0; x < screen::kWidth; ++x) {
      const std::uint8_t index = kIndexOfColour[static_cast<std::size_t>(ColourKey(from[x]))];
      to[2 * x] = index;
      to[2 * x + 1] = index;
    }
    // The widened row is copied into the output row below it.
    std::memcpy(to + FPicture.width, to, static_cast<std::size_t>(FPicture.width));
  }
}

}  // namespace qx::record
