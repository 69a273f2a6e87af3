#include "view/tile_renderer.h"

#include <QLoggingCategory>

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "view/palette.h"

Q_LOGGING_CATEGORY(lcView, "qx.view")

namespace qx::view {

namespace {

constexpr int kSegmentBytes = static_cast<int>(screen::kSegmentBytes);

// A segment copied with MaxRun - 1 bytes of padding, so the run test below may look
// at four bytes at once without reading past the caller's buffer.
using PaddedSegment = TileRenderer::PaddedSegment;

// Bit k (1 to 19) set: byte k equals byte k - 1.
Q_ALWAYS_INLINE std::uint32_t EqualToPrevious(const PaddedSegment& segment) {
  constexpr std::uint32_t segmentBits = (1u << kSegmentBytes) - 1;
#if defined(__SSE2__)
  // Two overlapping 16-byte compares cover bytes 1 to 20; bit 20 compares padding.
  const auto load = [&](int at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(segment.data() + at)); };
  const auto low = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(1), load(0))));
  const auto high = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(5), load(4))));
  return ((low << 1) | (high << 5)) & segmentBits & ~1u;
#else
  std::uint32_t equal = 0;
  for (int k = 1; k < kSegmentBytes; ++k) equal |= std::uint32_t{segment[k] == segment[k - 1]} << k;
  return equal & segmentBits;
#endif
}

// Calls copyRun(k, run) for each run of the segment, left to right: at every byte the
// longest run of equal bytes that is at most MaxRun long and ends inside the segment.
// Walking the stretches of equal bytes as bits keeps the loop free of a dependency on
// the previous run's length, which would otherwise bound the speed of the hot loop.
template <typename CopyRun>
Q_ALWAYS_INLINE void ForEachRun(const PaddedSegment& segment, CopyRun&& copyRun) {
  constexpr std::uint32_t segmentBits = (1u << kSegmentBytes) - 1;
  std::uint32_t stretchStarts = ~EqualToPrevious(segment) & segmentBits;
  while (stretchStarts != 0) {
    int k = std::countr_zero(stretchStarts);
    stretchStarts &= stretchStarts - 1;
    const int end = stretchStarts != 0 ? std::countr_zero(stretchStarts) : kSegmentBytes;
    for (; k < end; k += TileRenderer::MaxRun) copyRun(k, std::min(TileRenderer::MaxRun, end - k));
  }
}

constexpr int kBlockBytes = screen::kSegmentsPerBlock * kSegmentBytes;  // 60 pixel bytes
constexpr std::uint64_t kBlockBits = (std::uint64_t{1} << kBlockBytes) - 1;
constexpr std::uint64_t kSegmentStarts = 1 | std::uint64_t{1} << kSegmentBytes | std::uint64_t{1} << (2 * kSegmentBytes);

// Bit k (0 to 59) set: pixel byte k of the block equals pixel byte k - 1 of the same
// segment. The bits of the segments' first bytes are always clear. Reads only the
// block's own 64 bytes.
Q_ALWAYS_INLINE std::uint64_t BlockEqualToPrevious(const std::uint8_t* block) {
  std::uint64_t equal = 0;
#if defined(__SSE2__)
  const auto load = [&](int at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at)); };
  const auto equalMask = [](__m128i bytes, __m128i previous) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, previous))));
  };
  const __m128i first = load(0);
  equal = equalMask(first, _mm_slli_si128(first, 1)) | equalMask(load(16), load(15)) << 16 |
          equalMask(load(32), load(31)) << 32 | equalMask(load(48), load(47)) << 48;
#else
  for (int at = 1; at < static_cast<int>(screen::kBlockSize); ++at)
    equal |= std::uint64_t{block[at] == block[at - 1]} << at;
#endif
  return (equal >> screen::kFirstSegmentByte) & kBlockBits & ~kSegmentStarts;
}

// Bit k set: a run starts at pixel byte k of the block. The runs are those of the
// segment walk: each stretch of equal bytes within a segment is cut into runs of
// MaxRun bytes from its start, the last run taking what is left. A stretch is at
// most one segment (20 bytes) long, so runs start at most 16 bytes into it, which
// three doubling steps reach.
Q_ALWAYS_INLINE std::uint64_t BlockRunStarts(std::uint64_t equal) {
  std::uint64_t starts = ~equal & kBlockBits;
  // Bit k of `sameAs4Back`: bytes k - 4 to k lie in one stretch.
  const std::uint64_t sameAs4Back = equal & equal << 1 & equal << 2 & equal << 3;
  const std::uint64_t sameAs8Back = sameAs4Back & sameAs4Back << 4;
  const std::uint64_t sameAs16Back = sameAs8Back & sameAs8Back << 8;
  starts |= starts << 4 & sameAs4Back;
  starts |= starts << 8 & sameAs8Back;
  starts |= starts << 16 & sameAs16Back;
  return starts & kBlockBits;
}

// A block's three segments are 120 consecutive pixels of the picture (its rows follow
// one another without a gap). Every run is one copy from its tile; a run that starts
// at pixel byte 56 or earlier is copied as the whole 8-pixel tile, since the pixels
// beyond the run belong to later runs of the same block, which are copied after it
// and overwrite them. The runs at the block's end are copied at their exact width so
// nothing lands on the pixels of the next index.
Q_ALWAYS_INLINE void DrawBlockRuns(std::uint32_t* to, const std::uint8_t* block, const std::uint32_t* tiles) {
  constexpr std::size_t tilePixels = 2 * TileRenderer::MaxRun;
  constexpr int lastWholeTileStart = kBlockBytes - TileRenderer::MaxRun;
  constexpr std::uint64_t wholeTileStarts = (std::uint64_t{2} << lastWholeTileStart) - 1;
  const std::uint8_t* bytes = block + screen::kFirstSegmentByte;

  const std::uint64_t starts = BlockRunStarts(BlockEqualToPrevious(block));
  for (std::uint64_t whole = starts & wholeTileStarts; whole != 0; whole &= whole - 1) {
    const auto k = static_cast<std::size_t>(std::countr_zero(whole));
    std::memcpy(to + 2 * k, tiles + tilePixels * bytes[k], tilePixels * sizeof(std::uint32_t));
  }
  // The last run always ends at byte 59: the bit past it closes the last run.
  std::uint64_t exact = (starts & ~wholeTileStarts) | std::uint64_t{1} << kBlockBytes;
  while ((exact & kBlockBits) != 0) {
    const int k = std::countr_zero(exact);
    exact &= exact - 1;
    const int run = std::countr_zero(exact) - k;
    Surface::CopyShortRow(to + 2 * k, tiles + tilePixels * bytes[k], 2 * run);
  }
}

// Composes all blocks of a screen, in buffer order, into a 320 x 234 picture. True when
// a block carried the last index, that is when the screen ends a picture.
Q_ALWAYS_INLINE bool DrawScreenBlocks(const std::uint8_t* screenData, std::uint32_t* picture,
                                      const std::uint32_t* tiles) {
  bool endsPicture = false;
  for (int n = 0; n < screen::kBlockCount; ++n) {
    const std::uint8_t* block = screenData + screen::kBlockSize * static_cast<std::size_t>(n);
    const int index = (block[screen::kIndexHighByte] << 8) | block[screen::kIndexLowByte];
    if (index < screen::kBlockCount) DrawBlockRuns(picture + screen::kBlockPixels * index, block, tiles);
    endsPicture |= index == screen::kLastBlockIndex;
  }
  return endsPicture;
}

using DrawScreenBlocksFunction = bool (*)(const std::uint8_t*, std::uint32_t*, const std::uint32_t*);

bool DrawScreenBlocksPortably(const std::uint8_t* screenData, std::uint32_t* picture, const std::uint32_t* tiles) {
  return DrawScreenBlocks(screenData, picture, tiles);
}

#if defined(__GNUC__) && defined(__x86_64__)
// The same code for processors that clear the lowest set bit in one instruction: the
// run walk above is a chain of such steps, one per run, and on a busy screen that
// chain is what bounds the speed.
__attribute__((target("bmi"))) bool DrawScreenBlocksWithBitInstructions(const std::uint8_t* screenData,
                                                                         std::uint32_t* picture,
                                                                         const std::uint32_t* tiles) {
  return DrawScreenBlocks(screenData, picture, tiles);
}
#endif

DrawScreenBlocksFunction ChooseDrawScreenBlocks() {
#if defined(__GNUC__) && defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("bmi")) return DrawScreenBlocksWithBitInstructions;
#endif
  return DrawScreenBlocksPortably;
}

int BlockIndexAt(std::span<const std::uint8_t> inData, std::size_t blockStart) {
  return (inData[blockStart + screen::kIndexHighByte] << 8) | inData[blockStart + screen::kIndexLowByte];
}

}  // namespace

void TileRenderer::DXDrawInitialize(DrawControl& /*control*/) {
  // The control's visible surface would get the transparent colour 0xFFFFFF here; our
  // presentation paints the whole picture opaquely and has no colour key, so that
  // setting has nothing to act on.
  for (int k = 0; k < MaxRun; ++k) FRunRects[k] = QRect(0, 0, 2 * k + 2, 1);

  FTilesReady = false;
  FBackSurface = Surface(screen::kWidth, screen::kHeight);

  for (int v = 0; v < TileCount; ++v) {
    Surface tile(2 * MaxRun, 1);
    BuildTile(tile, static_cast<std::uint8_t>(v));
    FTileSurfaces[v] = std::move(tile);
  }
  for (int v = 0; v < TileCount; ++v)
    std::memcpy(FTilePixels.data() + 2 * MaxRun * v, FTileSurfaces[v].ScanLine(0), 2 * MaxRun * sizeof(std::uint32_t));
  FTilesReady = true;
}

void TileRenderer::BuildTile(Surface& tile, std::uint8_t value) {
  // Two colour matches, then the pair is repeated from what the surface holds.
  tile.SetPixel(1, 0, Surface::ColorMatch(ScreenPalette[value % 16]));
  tile.SetPixel(0, 0, Surface::ColorMatch(ScreenPalette[value / 16]));
  for (int j = 0; j < 3; ++j) {
    tile.SetPixel(2 * j + 2, 0, tile.Pixel(0, 0));
    tile.SetPixel(2 * j + 3, 0, tile.Pixel(1, 0));
  }
}

void TileRenderer::DXDrawFinalize() {
  FTilesReady = false;
  FBackSurface = Surface();
  for (Surface& tile : FTileSurfaces) tile = Surface();
}

void TileRenderer::DrawSegment(int x, int y, std::span<const std::uint8_t> inData, std::size_t start) {
  if (start > inData.size() || inData.size() - start < screen::kSegmentBytes) return;
  // No piece of a segment this far out can land on the picture; stopping here also
  // keeps x + 2k from overflowing for any x.
  if (x < -screen::kSegmentPixels || x > FBackSurface.Width() || y < 0 || y >= FBackSurface.Height())
    return;

  PaddedSegment segment{};
  std::memcpy(segment.data(), inData.data() + start, screen::kSegmentBytes);
  if (FCopyObserver)
    DrawRuns<true>(x, y, segment);
  else
    DrawRuns<false>(x, y, segment);
}

// Each run is one BltFast copy of RunRects[run - 1] of its tile, with its own bounds
// test. The screen as a whole is drawn block by block (DrawScreenBlocks); this path
// serves single segments, a renderer whose tiles are not all built, and an observer.
template <bool Observed>
void TileRenderer::DrawRuns(int x, int y, const PaddedSegment& segment) {
  ForEachRun(segment, [&](int k, int run) {
    FBackSurface.BltFast(x + 2 * k, y, FTileSurfaces[segment[k]], FRunRects[run - 1]);
    if constexpr (Observed) FCopyObserver(x + 2 * k, y, 2 * run);
  });
}

// Blocks can be drawn whole when every tile is built and nobody watches the single
// copies. A block with an index on the picture then lies wholly inside BackSurface,
// and one with an index past it draws nothing, so no copy needs a test of its own.
bool TileRenderer::CanDrawBlocksWhole() const {
  return FTilesReady && !FCopyObserver && FBackSurface.Width() == screen::kWidth &&
         FBackSurface.Height() == screen::kHeight;
}

void TileRenderer::DrawVideoData(std::span<const std::uint8_t> inData, DrawControl& control) {
  if (!control.CanDraw()) return;
  if (inData.size() < screen::kTransferBytes) {
    qCDebug(lcView) << "Screen of" << inData.size() << "bytes is too short to draw";
    return;
  }
  if (inData[0] == screen::kSkipMarker) return;

  bool endsPicture = false;
  if (CanDrawBlocksWhole()) {
    static const DrawScreenBlocksFunction drawScreenBlocks = ChooseDrawScreenBlocks();
    endsPicture = drawScreenBlocks(inData.data(), FBackSurface.ScanLine(0), FTilePixels.data());
  } else {
    for (int n = 0; n < screen::kBlockCount; ++n) {
      const std::size_t blockStart = screen::kBlockSize * static_cast<std::size_t>(n);
      const int index = BlockIndexAt(inData, blockStart);
      for (int j = 0; j < screen::kSegmentsPerBlock; ++j) {
        const int p = screen::kBlockPixels * index + screen::kSegmentPixels * j;
        DrawSegment(p % screen::kWidth, p / screen::kWidth, inData,
                    blockStart + screen::kFirstSegmentByte + screen::kSegmentBytes * static_cast<std::size_t>(j));
      }
      endsPicture |= index == screen::kLastBlockIndex;
    }
  }
  control.BackBuffer().BltFast(0, 0, FBackSurface, FBackSurface.ClientRect());
  // Presented only after the copy, so the screen shows the picture this call drew, the
  // same one that Save, Snapshot and Copy take.
  if (endsPicture) control.Flip();
}

}  // namespace qx::view
