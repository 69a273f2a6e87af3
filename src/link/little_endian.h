#pragma once
// Numbers stored least significant byte first, as the unit's request records and the
// capture files both keep them. Every field is addressed as a byte offset into the
// buffer that holds it, so a reader names the layout's offsets and never does pointer
// arithmetic of its own.

#include <cstddef>
#include <cstdint>
#include <span>

namespace qx::le {

namespace detail {
template <typename T>
void put(std::span<std::uint8_t> bytes, std::size_t offset, T v) {
  for (std::size_t i = 0; i < sizeof(T); ++i) bytes[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
template <typename T>
T get(std::span<const std::uint8_t> bytes, std::size_t offset) {
  T v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>(v | T(bytes[offset + i]) << (8 * i));
  return v;
}
}  // namespace detail

inline void put16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t v) {
  detail::put(bytes, offset, v);
}
inline void put32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t v) {
  detail::put(bytes, offset, v);
}
inline void put64(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t v) {
  detail::put(bytes, offset, v);
}

inline std::uint16_t get16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return detail::get<std::uint16_t>(bytes, offset);
}
inline std::uint32_t get32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return detail::get<std::uint32_t>(bytes, offset);
}
inline std::uint64_t get64(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return detail::get<std::uint64_t>(bytes, offset);
}

}  // namespace qx::le
