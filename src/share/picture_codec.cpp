#include "share/picture_codec.h"

#include <bit>
#include <cstring>

namespace qx::share {

namespace {

constexpr std::size_t kPackedBytes = screen::kPixelCount / 2;  // two pixels a byte
constexpr std::size_t kHeaderBytes = 5;                         // kind, sequence
// A run of unchanged bytes shorter than this costs more to skip (a skip and a new count)
// than to send inside the changes around it.
constexpr std::size_t kShortestSkip = 3;
// Counts are below 2^21, so a count never needs more than three bytes.
constexpr int kLongestCount = 3;

using Packed = std::array<std::uint8_t, kPackedBytes>;

std::uint64_t LoadWord(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Eight pixels (one a byte, the first in the lowest byte) as four packed bytes, the first
// pixel of each pair in the high nibble, all in one register.
std::uint32_t PackEightPixels(std::uint64_t pixels) {
  std::uint64_t pairs = ((pixels << 4) & 0x00F000F000F000F0U) | ((pixels >> 8) & 0x000F000F000F000FU);
  pairs = (pairs | (pairs >> 8)) & 0x0000FFFF0000FFFFU;
  return static_cast<std::uint32_t>(pairs | (pairs >> 16));
}
static_assert(std::endian::native == std::endian::little, "PackEightPixels reads pixels in little-endian words");

// The XOR of `base` and `next`, two pixels a byte, high nibble left. Most of a screen is
// as it was, so eight pixels at a time are compared before any are packed.
void PackDifference(const Picture& base, const Picture& next, Packed& packed) {
  const std::uint8_t* b = base.data();
  const std::uint8_t* n = next.data();
  for (std::size_t i = 0; i < kPackedBytes; i += 4, b += 8, n += 8) {
    const std::uint64_t difference = LoadWord(b) ^ LoadWord(n);
    const std::uint32_t four = difference == 0 ? 0 : PackEightPixels(difference);
    std::memcpy(&packed[i], &four, sizeof four);
  }
}
static_assert(kPackedBytes % 4 == 0);

std::size_t NextNonZero(const Packed& packed, std::size_t from) {
  while (from + 8 <= kPackedBytes && LoadWord(&packed[from]) == 0) from += 8;
  while (from < kPackedBytes && packed[from] == 0) ++from;
  return from;
}

bool HasZeroByte(std::uint64_t word) {
  return ((word - 0x0101010101010101U) & ~word & 0x8080808080808080U) != 0;
}

std::size_t NextZero(const Packed& packed, std::size_t from) {
  while (from + 8 <= kPackedBytes && !HasZeroByte(LoadWord(&packed[from]))) from += 8;
  while (from < kPackedBytes && packed[from] != 0) ++from;
  return from;
}

// Where the changes that start at `start` end: at the first run of unchanged bytes long
// enough to be worth a skip, or at the picture's end.
std::size_t EndOfChanges(const Packed& packed, std::size_t start) {
  std::size_t end = start;
  while (true) {
    const std::size_t zero = NextZero(packed, end);
    if (zero == kPackedBytes) return zero;
    const std::size_t changed = NextNonZero(packed, zero);
    if (changed == kPackedBytes || changed - zero >= kShortestSkip) return zero;
    end = changed;
  }
}

void PutCount(std::vector<std::uint8_t>& out, std::size_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

void PutSequence(std::vector<std::uint8_t>& out, std::uint32_t sequence) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(sequence >> shift));
}

const Picture& BlackPicture() {
  static const Picture black{};
  return black;
}

// Reads the message's runs one after the other; `apply(offset, bytes, count)` gets each
// run of changes. False at the first thing that is not as the encoder writes it.
template <typename Apply>
bool WalkChanges(std::span<const std::uint8_t> body, Apply apply) {
  std::size_t at = 0;
  auto readCount = [&](std::size_t& value) {
    value = 0;
    for (int i = 0; i < kLongestCount; ++i) {
      if (at == body.size()) return false;
      const std::uint8_t byte = body[at++];
      value |= static_cast<std::size_t>(byte & 0x7F) << (7 * i);
      if ((byte & 0x80) == 0) return true;
    }
    return false;
  };
  std::size_t offset = 0;
  while (at < body.size()) {
    std::size_t skip = 0, count = 0;
    if (!readCount(skip) || !readCount(count)) return false;
    if (count == 0 || skip > kPackedBytes - offset || count > kPackedBytes - offset - skip) return false;
    if (count > body.size() - at) return false;
    offset += skip;
    apply(offset, body.data() + at, count);
    offset += count;
    at += count;
  }
  return true;
}

}  // namespace

bool ReadScreen(std::span<const std::uint8_t> transfer, Picture& picture) {
  if (transfer.size() != screen::kTransferBytes || transfer[0] == screen::kSkipMarker) return false;
  for (std::size_t start = 0; start < screen::kTransferBytes; start += screen::kBlockSize) {
    const std::uint8_t* block = transfer.data() + start;
    const int index = (block[screen::kIndexHighByte] << 8) | block[screen::kIndexLowByte];
    if (index >= screen::kBlockCount) continue;
    // A block's three segments are its index's 120 consecutive pixels.
    std::uint8_t* pixel = picture.data() + static_cast<std::size_t>(index) * screen::kBlockPixels;
    const std::uint8_t* bytes = block + screen::kFirstSegmentByte;
    for (int k = 0; k < screen::kBlockPixels / 2; ++k) {
      *pixel++ = static_cast<std::uint8_t>(bytes[k] >> 4);
      *pixel++ = static_cast<std::uint8_t>(bytes[k] & 0x0F);
    }
  }
  return true;
}

std::vector<std::uint8_t> EncodePicture(std::uint32_t sequence, const Picture* base, const Picture& next) {
  // thread_local: one scratch a thread, so encoding allocates nothing but the message.
  thread_local Packed packed;
  PackDifference(base ? *base : BlackPicture(), next, packed);

  std::vector<std::uint8_t> out;
  out.reserve(kHeaderBytes + 256);
  out.push_back(static_cast<std::uint8_t>(base ? PictureKind::Changes : PictureKind::Full));
  PutSequence(out, sequence);
  std::size_t offset = 0;
  for (std::size_t start = NextNonZero(packed, 0); start < kPackedBytes; start = NextNonZero(packed, offset)) {
    const std::size_t end = EndOfChanges(packed, start);
    PutCount(out, start - offset);
    PutCount(out, end - start);
    out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(start),
               packed.begin() + static_cast<std::ptrdiff_t>(end));
    offset = end;
  }
  return out;
}

std::optional<DecodedPicture> DecodePicture(std::span<const std::uint8_t> message, Picture& picture) {
  if (message.size() < kHeaderBytes) return std::nullopt;
  const auto kind = static_cast<PictureKind>(message[0]);
  if (kind != PictureKind::Full && kind != PictureKind::Changes) return std::nullopt;
  const std::span<const std::uint8_t> body = message.subspan(kHeaderBytes);
  // Checked whole before anything is applied: a viewer keeps its picture on a bad message.
  if (!WalkChanges(body, [](std::size_t, const std::uint8_t*, std::size_t) {})) return std::nullopt;
  if (kind == PictureKind::Full) picture.fill(0);
  WalkChanges(body, [&picture](std::size_t offset, const std::uint8_t* bytes, std::size_t count) {
    std::uint8_t* pixel = picture.data() + 2 * offset;
    for (std::size_t k = 0; k < count; ++k) {
      *pixel++ ^= static_cast<std::uint8_t>(bytes[k] >> 4);
      *pixel++ ^= static_cast<std::uint8_t>(bytes[k] & 0x0F);
    }
  });
  DecodedPicture decoded;
  decoded.full = kind == PictureKind::Full;
  for (int i = 0; i < 4; ++i) decoded.sequence |= static_cast<std::uint32_t>(message[1 + i]) << (8 * i);
  return decoded;
}

}  // namespace qx::share
