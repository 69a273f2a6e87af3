#pragma once
// Pictures of the instrument's screen and their packing into the streamed layout.
// Tests, benchmarks and the simulated unit use these to make realistic screens.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "view/screen_format.h"

namespace qx::sim {

// A screen picture as colour indices 0..15, row by row.
struct IndexPicture {
  std::array<std::uint8_t, screen::kPixelCount> pixels{};

  std::uint8_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y * screen::kWidth + x)]; }
  std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * screen::kWidth + x)]; }
};

enum class BlockOrder { InOrder, Shuffled };

// Packs `picture` into the 39936-byte transfer layout: 624 blocks, each carrying its
// index. Shuffled puts the blocks in a random order (from `seed`) but keeps the
// block with the last index last, as the instrument does. Allocates nothing.
void encodeScreen(const IndexPicture& picture, std::span<std::uint8_t> transfer,
                  BlockOrder order = BlockOrder::InOrder, std::uint32_t seed = 0);
std::vector<std::uint8_t> encodeScreen(const IndexPicture& picture,
                                       BlockOrder order = BlockOrder::InOrder,
                                       std::uint32_t seed = 0);
// Copies a screen packed in order into `transfer` in the order `order` and `seed` give,
// exactly as encodeScreen would have packed the same picture; a block's bytes do not
// depend on its place, so a packed screen can be streamed again in a new order without
// packing it again. The two buffers must not overlap. Allocates nothing.
void arrangeBlocks(std::span<const std::uint8_t> inOrder, std::span<std::uint8_t> transfer,
                   BlockOrder order, std::uint32_t seed = 0);

// A typical A-scan screen: background, grid, a trace with echoes, gates, a menu bar and
// text. `frame` moves the trace as a live A-scan does (noise, echoes that rise and fall).
IndexPicture composeTypicalScreen(std::uint32_t frame = 0);

}  // namespace qx::sim
