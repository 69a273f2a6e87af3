#pragma once
// The picture a viewer of the live view holds, and the messages that keep it up to date.
//
// A picture message carries the XOR of the new picture's colour indices against the
// viewer's picture (against an all-black one for a full picture), two pixels a byte, with
// the runs of unchanged bytes left out; docs/share-wire.md gives it byte by byte. The
// instrument's screen changes in a few bands from one screen to the next (the trace's
// grass, the echoes, a readout), so a change is a few hundred bytes where the screen is
// 39936.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "view/screen_format.h"

namespace qx::share {

// The picture as a viewer holds it: 320 x 234 colour indices (0..15), one byte a
// pixel, row-major (screen::kPixelCount bytes).
using Picture = std::array<std::uint8_t, screen::kPixelCount>;

// Reads one streamed screen (a screen::kTransferBytes transfer, layout in
// view/screen_format.h) into `picture`. False, and `picture` unchanged, when the
// transfer is marked "do not draw" or has the wrong size. Blocks with an index out of
// range are ignored (as the desk's renderer does).
bool ReadScreen(std::span<const std::uint8_t> transfer, Picture& picture);

// One picture message (a WebSocket binary message): the whole of `next` when `base` is
// null, else what changed from `base` to `next`. `sequence` identifies the picture in
// acknowledgements.
std::vector<std::uint8_t> EncodePicture(std::uint32_t sequence, const Picture* base,
                                        const Picture& next);

// The message's first byte.
enum class PictureKind : std::uint8_t { Full = 1, Changes = 2 };

struct DecodedPicture {
  std::uint32_t sequence = 0;
  bool full = false;
};

// Applies one picture message to `picture`, as a viewer's page does. Nothing, and
// `picture` unchanged, when the message is malformed (docs/share-wire.md says what a
// viewer must refuse).
std::optional<DecodedPicture> DecodePicture(std::span<const std::uint8_t> message, Picture& picture);

}  // namespace qx::share
