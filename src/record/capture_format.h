#pragma once
// The byte layout of a capture file, in one place (docs/capture-format.md tells it in
// words). Every multi-byte number is little-endian (link/little_endian.h).
//
//   file header   magic(8) version(u16) reserved(u16) body length(u32) body crc(u32) body
//   spare header  "QXHC" body length(u32) version(u16) reserved(u16) reserved(u32) crc(u32) body
//                 (version 2 on: the header's copy, right after it; crc of its first 16 bytes and the body)
//   chunk         "QXCK" packed(u32) raw(u32) events(u32) crc(u32) packed bytes (one zstd frame)
//   end record    "QXEN" screens(u32) commands(u32) reserved(u32) crc(u32)
//
// A chunk's crc covers its first 16 bytes and its packed bytes; the end record's its first
// 16 bytes. Chunks are independent: the first screen of a chunk is stored whole, a
// further screen either whole or block by block as its XOR with the block of the same
// index in the screen before it (its flags say which), which turns a nearly unchanged
// screen into nearly all zeros for the compressor whatever order the unit sends its
// blocks in.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "view/screen_format.h"

namespace qx::record::format {

inline constexpr std::array<std::uint8_t, 8> kFileMagic = {'Q', 'X', 'C', 'A', 'P', 0x0D, 0x0A, 0x1A};
// Version 2 adds the spare header; version 1 files are read as before.
inline constexpr std::uint16_t kVersion = 2;
inline constexpr std::uint16_t kFirstVersionWithSpareHeader = 2;
inline constexpr std::size_t kFileHeaderFixedSize = 20;  // magic .. body crc
inline constexpr std::uint32_t kMaxHeaderBody = 1u << 20;

// Header body: fields of tag(u16) length(u32) value; a reader skips tags it does not know.
enum HeaderTag : std::uint16_t {
  kTagProgramVersion = 1,  // UTF-8
  kTagStartTime = 2,       // i64, ms since 1970-01-01 UTC
  kTagUnitName = 3,        // UTF-8
  kTagDevicePath = 4,      // 8-bit text
  kTagProperty = 5,        // u32 code, then the raw value
};

inline constexpr std::array<std::uint8_t, 4> kChunkMagic = {'Q', 'X', 'C', 'K'};
inline constexpr std::array<std::uint8_t, 4> kEndMagic = {'Q', 'X', 'E', 'N'};
inline constexpr std::array<std::uint8_t, 4> kSpareHeaderMagic = {'Q', 'X', 'H', 'C'};
inline constexpr std::size_t kSpareHeaderHeadSize = 20;
inline constexpr std::size_t kChunkHeaderSize = 20;
inline constexpr std::size_t kEndRecordSize = 20;
inline constexpr std::uint32_t kMaxChunkBytes = 64u << 20;  // packed or raw

// Events inside a chunk's raw bytes: kind(u8) time in us since the start(u64), then
//   screen   flags(u8: bit 0 succeeded, bit 1 XOR with the previous screen) bytes(u32) 39936 bytes
//   command  kind(u8) ok(u8) bytes(u32) record length(u32) record, log length(u32) log text
inline constexpr std::uint8_t kEventScreen = 1;
inline constexpr std::uint8_t kEventCommand = 2;
inline constexpr std::uint8_t kScreenSucceeded = 0x01;
inline constexpr std::uint8_t kScreenDelta = 0x02;
inline constexpr int kScreenEndShift = 4;  // bits 4-7: how the transfer ended (0 not known)
inline constexpr std::size_t kEventHeadSize = 9;
inline constexpr std::size_t kScreenFixedSize = 5;
inline constexpr std::size_t kCommandFixedSize = 10;
inline constexpr std::uint32_t kMaxCommandRecord = 4096;
inline constexpr std::uint32_t kMaxLogLine = 4096;

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// Where each block index sits in a screen (the last block carrying it), for the delta
// of the next screen. Indices outside the screen's range have no place.
class BlockPlaces {
 public:
  void learn(std::span<const std::uint8_t> screen);
  // Offset of the block with `index` in the learnt screen, or -1.
  std::int32_t offsetOf(std::uint32_t index) const { return index < places_.size() ? places_[index] : -1; }

 private:
  std::array<std::int32_t, screen::kBlockCount> places_{};
};

// The delta of `screen` against `previous` (whose places are `places`): each block's
// index bytes as they are, its other bytes XORed with the previous screen's block of the
// same index (as they are when there is none). `undoDelta` is its inverse, reading the
// index from the stored block. Both write all 39936 bytes of `out`.
void applyDelta(std::span<const std::uint8_t> screen, std::span<const std::uint8_t> previous,
                const BlockPlaces& places, std::uint8_t* out);
void undoDelta(std::span<const std::uint8_t> stored, std::span<const std::uint8_t> previous,
               const BlockPlaces& places, std::uint8_t* out);

}  // namespace qx::record::format
