#include "sim/screen_generator.h"

#include <QLoggingCategory>
#include <cstring>

#include "sim/instrument.h"
#include "link/protocol.h"
#include "sim/sim_log.h"

namespace qx::sim {
namespace {

using BlockOrderTable = std::array<std::uint16_t, screen::kBlockCount>;

// A small generator written out here, so that a seed gives the same order on every
// platform and library (std::shuffle's algorithm is left to the library).
class SplitMix32 {
 public:
  explicit SplitMix32(std::uint32_t seed) : state_(seed) {}
  std::uint32_t next() {
    std::uint32_t z = (state_ += 0x9E3779B9U);
    z = (z ^ (z >> 16)) * 0x85EBCA6BU;
    z = (z ^ (z >> 13)) * 0xC2B2AE35U;
    return z ^ (z >> 16);
  }

 private:
  std::uint32_t state_;
};

// The block indices in transfer order. Shuffled keeps the last index last because the
// receiver presents the picture when it meets that block.
BlockOrderTable blockOrder(BlockOrder order, std::uint32_t seed) {
  BlockOrderTable indices{};
  for (int i = 0; i < screen::kBlockCount; ++i) indices[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i);
  if (order == BlockOrder::Shuffled) {
    SplitMix32 random(seed);
    for (std::size_t i = screen::kLastBlockIndex - 1; i > 0; --i) {
      const std::size_t j = random.next() % (i + 1);
      std::swap(indices[i], indices[j]);
    }
  }
  return indices;
}

void encodeBlock(const IndexPicture& picture, std::uint16_t index, std::uint8_t* block) {
  block[0] = 0;  // never the skip marker
  block[1] = 0;
  block[screen::kIndexHighByte] = static_cast<std::uint8_t>(index >> 8);
  block[screen::kIndexLowByte] = static_cast<std::uint8_t>(index & 0xFF);
  const std::uint8_t* pixel = picture.pixels.data() + static_cast<std::size_t>(index) * screen::kBlockPixels;
  std::uint8_t* out = block + screen::kFirstSegmentByte;
  // The three segments of a block are consecutive pixels, so the block's 120 pixels
  // pack straight into its 60 segment bytes.
  for (int k = 0; k < screen::kBlockPixels / 2; ++k, pixel += 2)
    *out++ = static_cast<std::uint8_t>(((pixel[0] & 0x0F) << 4) | (pixel[1] & 0x0F));
}

}  // namespace

void encodeScreen(const IndexPicture& picture, std::span<std::uint8_t> transfer, BlockOrder order,
                  std::uint32_t seed) {
  if (transfer.size() != screen::kTransferBytes) {
    qCWarning(lcSim) << "encodeScreen: buffer of" << transfer.size() << "bytes, a screen needs"
                     << screen::kTransferBytes << "; nothing written";
    return;
  }
  const BlockOrderTable indices = blockOrder(order, seed);
  for (std::size_t n = 0; n < indices.size(); ++n)
    encodeBlock(picture, indices[n], transfer.data() + n * screen::kBlockSize);
}

void arrangeBlocks(std::span<const std::uint8_t> inOrder, std::span<std::uint8_t> transfer, BlockOrder order,
                   std::uint32_t seed) {
  if (inOrder.size() != screen::kTransferBytes || transfer.size() != screen::kTransferBytes) {
    qCWarning(lcSim) << "arrangeBlocks: buffers of" << inOrder.size() << "and" << transfer.size()
                     << "bytes, a screen needs" << screen::kTransferBytes << "; nothing written";
    return;
  }
  if (order == BlockOrder::InOrder) {
    std::memcpy(transfer.data(), inOrder.data(), inOrder.size());
    return;
  }
  const BlockOrderTable indices = blockOrder(order, seed);
  for (std::size_t n = 0; n < indices.size(); ++n)
    std::memcpy(transfer.data() + n * screen::kBlockSize, inOrder.data() + indices[n] * screen::kBlockSize,
                screen::kBlockSize);
}

std::vector<std::uint8_t> encodeScreen(const IndexPicture& picture, BlockOrder order, std::uint32_t seed) {
  std::vector<std::uint8_t> transfer(screen::kTransferBytes);
  encodeScreen(picture, transfer, order, seed);
  return transfer;
}

IndexPicture composeTypicalScreen(std::uint32_t frame) {
  // A freshly started instrument on its first page, as a PC sees it after connecting.
  Instrument instrument;
  const auto now = Instrument::Clock::now();
  instrument.handleCommand(wire::kCommandConnect, 0, now);
  IndexPicture picture;
  instrument.paint(picture, frame, now);
  return picture;
}

}  // namespace qx::sim
