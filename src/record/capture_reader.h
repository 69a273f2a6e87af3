#pragma once
// Reads a capture file: the header, then the events in the order they were recorded.
// The layout is described in docs/capture-format.md.
//
// Everything a reader can meet in a file it did not write is an error with the byte
// offset, never a crash: a foreign file, a damaged header, a version newer than this
// program, a chunk whose check sum or contents do not hold.
// A capture cut short (the program killed, power lost, the disk full) is not damage:
// its events up to the last complete chunk are read, and end() says it was cut short.
// A damaged chunk with readable chunks after it is skipped: the reader looks for the
// next chunk whose check sum holds and goes on from there, and damages() lists what it
// skipped. So a damaged capture loses only its damaged chunks, and the caller still
// knows it was damaged. The search is bounded: a few times the file's size in bytes
// checked, whatever the file holds.
//
// The reader reads from a file or from bytes in memory; both take the same path.
// Not thread-safe: one reader per thread.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "view/screen_format.h"

namespace qx::record {

inline constexpr std::array<std::uint8_t, screen::kTransferBytes> kBlankTransfer{};

// Where and why reading failed. `offset` is the byte offset in the file.
struct CaptureError {
  std::uint64_t offset = 0;
  std::string message;
  // "offset N: message", the form that the program and the tools show.
  std::string text() const;
};

// One property of the unit as its device record held it at the start of the recording
// (code as in link/device_source.h, raw bytes as the source gave them).
struct UnitProperty {
  std::uint32_t code = 0;
  std::vector<std::uint8_t> value;
};

struct CaptureHeader {
  std::uint16_t version = 0;          // format version of the file
  std::string programVersion;         // version of the program that wrote it
  std::int64_t startTimeMs = 0;       // start of the recording, ms since 1970-01-01 UTC
  std::string unitName;               // the unit as the unit list named it ("" in none)
  std::string devicePath;             // the device node it was read from
  std::vector<UnitProperty> properties;
};

enum class EventKind : std::uint8_t {
  Screen = 1,   // one completed screen transfer
  Command = 2,  // one record sent on the command handle
};

// What the command channel sent.
enum class CommandKind : std::uint8_t {
  Command = 0,  // vendor control request: command word and data word
  Message = 1,  // message packet
  Number = 2,   // number packet
};

struct ScreenEvent {
  bool succeeded = false;            // the transfer ended without error
  std::uint32_t bytesReturned = 0;   // bytes of the data stage the unit moved
  std::uint8_t transferEnd = 0;      // how it ended, as link/driver.h's TransferEnd numbers it; 0 not known
  // The transfer's data stage exactly as received. Valid until the next call of next().
  std::span<const std::uint8_t, screen::kTransferBytes> data{kBlankTransfer};
};

struct CommandEvent {
  CommandKind kind = CommandKind::Command;
  bool ok = false;                    // the unit took it
  std::uint32_t bytesReturned = 0;
  std::vector<std::uint8_t> record;   // the request record sent, header and data stage
  std::string logLine;                // the line the "USB events" log showed for it (UTF-8)
  // For kind Command: the command word and data word (from the record).
  std::uint16_t commandWord() const;
  std::uint16_t dataWord() const;
};

struct CaptureEvent {
  EventKind kind = EventKind::Screen;
  std::uint64_t timeUs = 0;  // microseconds since the start of the recording
  ScreenEvent screen;        // kind Screen
  CommandEvent command;      // kind Command
};

// How the file ended once next() has returned false.
enum class CaptureEnd {
  Reading,   // next() has not yet returned false
  Complete,  // the writer closed the file properly
  CutShort,  // the file stops after its last complete chunk (or inside a chunk)
  Damaged,   // reading stopped at damage with nothing readable after it; error() says where
};

// A stretch of the file the reader skipped because it did not hold: where the damage
// starts and why, and where reading went on.
struct CaptureDamage {
  CaptureError error;
  std::uint64_t resumedAt = 0;
  // "offset N: message; M bytes skipped", as the program and the tools show it.
  std::string text() const;
};

class CaptureReader {
 public:
  // Opens a capture file and reads its header. Null with `error` set when the file cannot
  // be read or is not a capture this program understands.
  static std::unique_ptr<CaptureReader> open(const std::string& path, CaptureError* error);
  // The same over bytes in memory, which the caller keeps alive while the reader exists.
  static std::unique_ptr<CaptureReader> fromMemory(std::span<const std::uint8_t> bytes,
                                                   CaptureError* error);

  // True when `prefix` (the first bytes of a file) starts like a capture file.
  static bool looksLikeCapture(std::span<const std::uint8_t> prefix);

  virtual ~CaptureReader();

  const CaptureHeader& header() const;

  // Reads the next event into `event`. False at the end of the events or at an error;
  // end() then tells which, error() where.
  bool next(CaptureEvent& event);

  CaptureEnd end() const;
  const CaptureError& error() const;  // offset and message when end() is Damaged or CutShort
  std::uint64_t screensRead() const;

  // The damage skipped so far in this pass, in file order. At most the first
  // kDamagesKept are kept; damageCount() counts them all.
  static constexpr std::size_t kDamagesKept = 64;
  const std::vector<CaptureDamage>& damages() const;
  std::uint64_t damageCount() const;
  // True when anything of the file could not be read: a damage skipped, or an end at one.
  bool damaged() const { return damageCount() > 0 || end() == CaptureEnd::Damaged; }

  // Bytes after a sound end record (trailing zeros aside), once next() has met it: data
  // that another writer put there and that no reader reads. afterEndNote() says it in a
  // line ("offset N: M bytes after the end record were not read ..."), "" when none.
  std::uint64_t bytesAfterEnd() const;
  std::string afterEndNote() const;

  // Goes back to the first event.
  void rewind();

  class Impl;

 private:
  explicit CaptureReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qx::record
