#include "record/capture_format.h"

#include <cstring>

#include "view/screen_format.h"

namespace qx::record::format {

namespace {

constexpr std::array<std::uint32_t, 256> makeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr auto kCrcTable = makeCrcTable();

}  // namespace

// The CRC-32 of zip and PNG, so that any tool can check a chunk.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  crc = ~crc;
  for (const std::uint8_t b : bytes) crc = kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

namespace {

std::uint32_t blockIndex(const std::uint8_t* block) {
  return (std::uint32_t(block[screen::kIndexHighByte]) << 8) | block[screen::kIndexLowByte];
}

// XORs one block with its reference, leaving the two index bytes alone.
void xorBlock(const std::uint8_t* from, const std::uint8_t* reference, std::uint8_t* out) {
  for (std::size_t k = 0; k < screen::kBlockSize; ++k) out[k] = from[k] ^ reference[k];
  out[screen::kIndexHighByte] = from[screen::kIndexHighByte];
  out[screen::kIndexLowByte] = from[screen::kIndexLowByte];
}

void deltaBlocks(std::span<const std::uint8_t> from, std::span<const std::uint8_t> previous,
                 const BlockPlaces& places, std::uint8_t* out) {
  for (std::size_t at = 0; at + screen::kBlockSize <= screen::kTransferBytes; at += screen::kBlockSize) {
    const std::int32_t reference = places.offsetOf(blockIndex(from.data() + at));
    if (reference < 0) {
      std::memcpy(out + at, from.data() + at, screen::kBlockSize);
    } else {
      xorBlock(from.data() + at, previous.data() + reference, out + at);
    }
  }
}

}  // namespace

void BlockPlaces::learn(std::span<const std::uint8_t> screenBytes) {
  places_.fill(-1);
  for (std::size_t at = 0; at + screen::kBlockSize <= screenBytes.size(); at += screen::kBlockSize) {
    const std::uint32_t index = blockIndex(screenBytes.data() + at);
    if (index < places_.size()) places_[index] = static_cast<std::int32_t>(at);
  }
}

// The index bytes pass unchanged, so the encoder and the decoder read the same index
// from their input: one routine serves both ways.
void applyDelta(std::span<const std::uint8_t> screenBytes, std::span<const std::uint8_t> previous,
                const BlockPlaces& places, std::uint8_t* out) {
  deltaBlocks(screenBytes, previous, places, out);
}

void undoDelta(std::span<const std::uint8_t> stored, std::span<const std::uint8_t> previous,
               const BlockPlaces& places, std::uint8_t* out) {
  deltaBlocks(stored, previous, places, out);
}

}  // namespace qx::record::format
