#pragma once
// Layout of one streamed screen: the one place that says how the instrument packs its
// 320 x 234 picture of 4-bit colour indices into a 39936-byte transfer.
//
// The transfer is 624 blocks of 64 bytes. In each block, bytes 2-3 hold the block's
// index (big-endian) and bytes 4-63 three segments of 20 bytes; each byte is two
// pixels, high nibble left. Segment j of block index i starts at pixel offset
// 120 i + 40 j (row-major), so a segment never wraps a row and indices 0..623 cover
// the picture exactly once. Byte 0 of block 0 set to 0x55 means "do not draw".

#include <cstddef>
#include <cstdint>

namespace qx::screen {

inline constexpr int kWidth = 320;
inline constexpr int kHeight = 234;
inline constexpr int kPixelCount = kWidth * kHeight;

inline constexpr std::size_t kBlockSize = 64;
inline constexpr int kBlockCount = 624;
inline constexpr std::size_t kTransferBytes = kBlockSize * kBlockCount;  // 39936

inline constexpr std::size_t kIndexHighByte = 2;
inline constexpr std::size_t kIndexLowByte = 3;
inline constexpr std::size_t kFirstSegmentByte = 4;
inline constexpr int kSegmentsPerBlock = 3;
inline constexpr std::size_t kSegmentBytes = 20;
inline constexpr int kSegmentPixels = 40;
inline constexpr int kBlockPixels = kSegmentsPerBlock * kSegmentPixels;  // 120

inline constexpr std::uint8_t kSkipMarker = 0x55;  // byte 0 of block 0
inline constexpr int kLastBlockIndex = kBlockCount - 1;  // meeting it presents the picture

inline constexpr int kColourCount = 16;

inline constexpr std::int64_t kFrameIntervalUs = 40'000;  // the instrument streams 25 screens a second

static_assert(kTransferBytes == 39936);
static_assert(kWidth % kSegmentPixels == 0, "a segment must never wrap into the next row");
static_assert(kBlockCount * kBlockPixels == kPixelCount);

}  // namespace qx::screen
