#pragma once
// Takes a fuzz input apart piece by piece. Once the input is used up every read yields
// zeros or empty pieces, so a target always runs to its end.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qx::fuzz {

class FuzzInput {
 public:
  explicit FuzzInput(std::span<const std::uint8_t> bytes) : rest_(bytes) {}

  bool empty() const { return rest_.empty(); }

  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    const std::uint8_t b = rest_.front();
    rest_ = rest_.subspan(1);
    return b;
  }

  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }

  std::uint32_t u32() { return static_cast<std::uint32_t>(u16()) | (static_cast<std::uint32_t>(u16()) << 16); }

  // Up to `count` bytes, fewer at the end of the input.
  std::span<const std::uint8_t> bytes(std::size_t count) {
    const std::size_t n = std::min(count, rest_.size());
    const auto piece = rest_.first(n);
    rest_ = rest_.subspan(n);
    return piece;
  }

  std::span<const std::uint8_t> remaining() { return bytes(rest_.size()); }

 private:
  std::span<const std::uint8_t> rest_;
};

}  // namespace qx::fuzz
