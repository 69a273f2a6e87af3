/*
 * Reads one streamed screen into the viewers' picture, and wraps a picture in its binary message.
 */
#include "share/picture_codec.h"

namespace qx::share {

bool ReadScreen(std::span<const std::uint8_t> transfer, Picture& picture) {
  if (transfer.size() != screen::kTransferBytes || transfer[0] == screen::kSkipMarker) return false;
  for (int n = 0; n < screen::kBlockCount; ++n) {
    const std::uint8_t* block = transfer.data() + screen::kBlockSize * static_cast<std::size_t>(n);
    // The block's index is big-endian across its two index bytes; a block whose index is at or
    // past kBlockCount is skipped.
    const int index = (block[screen::kIndexHighByte] << 8) | block[screen::kIndexLowByte];
    if (index >= screen::kBlockCount) continue;
    std::uint8_t* to = picture.data() + static_cast<std::size_t>(screen::kBlockPixels) * index;
    const std::uint8_t* bytes = block + screen::kFirstSegmentByte;
    for (int k = 0; k < screen::kBlockPixels / 2; ++k) {
      // Each byte holds two pixels, the high nibble first.
      to[2 * k] = bytes[k] >> 4;
      to[2 * k + 1] = bytes[k] & 0x0F;
    }
  }
  return true;
}

std::vector<std::uint8_t> EncodePicture(std::uint32_t sequence, const Picture*, const Picture& next) {
  std::vector<std::uint8_t> message;
  message.reserve(5 + next.size());
  // The sequence goes lowest byte first, so 0x01020304 gives 04 03 02 01, followed by the zero
  // byte.
  for (int shift = 0; shift < 32; shift += 8) message.push_back(static_cast<std::uint8_t>(sequence >> shift));
  message.push_back(0);
  message.insert(message.end(), next.begin(), next.end());
  return message;
}

}  // namespace qx::share
