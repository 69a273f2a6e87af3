#pragma once
// The picture as the live view's viewers hold it, and its messages on the wire.
//
// A plain form for now: every message is the whole picture, one byte a pixel, after a
// four-byte sequence number (little-endian) and a zero byte. The compact form of changes
// takes its place without a change to these functions' callers.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "view/screen_format.h"

namespace qx::share {

// The picture as a viewer holds it: 320 x 234 colour indices (0..15), one byte a pixel,
// row-major (screen::kPixelCount bytes).
using Picture = std::array<std::uint8_t, screen::kPixelCount>;

// Reads one streamed screen (a screen::kTransferBytes transfer, layout in
// view/screen_format.h) into `picture`. False, and `picture` unchanged, when the transfer
// is marked "do not draw" or has the wrong size. Blocks with an index out of range are
// ignored (as the desk's renderer does).
bool ReadScreen(std::span<const std::uint8_t> transfer, Picture& picture);

// One picture message (a WebSocket binary message): the whole of `next` when `base` is
// null, else what changed from `base` to `next`. `sequence` identifies the picture in
// acknowledgements.
std::vector<std::uint8_t> EncodePicture(std::uint32_t sequence, const Picture* base, const Picture& next);

}  // namespace qx::share
