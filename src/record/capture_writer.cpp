/*
 * Builds a capture file through a CaptureSink. begin() writes a fixed header and the encoded
 * header body, then a spare head and the same body again. addScreen() and addCommand() append
 * events to two buffers at once: raw_, where each screen after a chunk's first is a delta against
 * the screen before it, and plain_, where every screen is whole. flushChunk() compresses both,
 * writes the smaller and syncs it. A chunk whose write or sync fails stays in packed_ for retry();
 * letGo() drops it and releases the sink, and finish() writes the end record with the totals.
 */
#include "record/capture_writer.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>

#include "link/little_endian.h"
#include "record/capture_format.h"
#include "view/screen_format.h"

namespace qx::record {

namespace fmt = format;

namespace {

void appendBytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}
// Each field is a 6-byte head (16-bit tag, 32-bit length) and then the value; a 3-byte value takes
// 9 bytes in all.
void appendField(std::vector<std::uint8_t>& out, std::uint16_t tag, std::span<const std::uint8_t> value) {
  std::uint8_t head[6];
  le::put16(head, 0, tag);
  le::put32(head, 2, static_cast<std::uint32_t>(value.size()));
  appendBytes(out, head);
  appendBytes(out, value);
}
std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::vector<std::uint8_t> encodeHeaderBody(const CaptureHeader& header) {
  std::vector<std::uint8_t> body;
  appendField(body, fmt::kTagProgramVersion, bytesOf(header.programVersion));
  std::uint8_t start[8];
  le::put64(start, 0, static_cast<std::uint64_t>(header.startTimeMs));
  appendField(body, fmt::kTagStartTime, start);
  appendField(body, fmt::kTagUnitName, bytesOf(header.unitName));
  appendField(body, fmt::kTagDevicePath, bytesOf(header.devicePath));
  // A property's value is its 4-byte code followed by its own bytes, all in one field.
  for (const UnitProperty& p : header.properties) {
    std::vector<std::uint8_t> value(4);
    le::put32(value, 0, p.code);
    appendBytes(value, p.value);
    appendField(body, fmt::kTagProperty, value);
  }
  return body;
}

}  // namespace

CaptureWriter::CaptureWriter(std::unique_ptr<CaptureSink> sink, WriterOptions options)
    : sink_(std::move(sink)), options_(options), cctx_(ZSTD_createCCtx()),
      previousScreen_(screen::kTransferBytes) {
  ZSTD_CCtx_setParameter(cctx_, ZSTD_c_compressionLevel, options_.compressionLevel);
  ZSTD_CCtx_setParameter(cctx_, ZSTD_c_checksumFlag, 0);  // the chunk has its own crc
  // Room for a full chunk of screens, each with 16 bytes more for its heads, plus 4096 spare;
  // plain_ gets the same capacity, as it holds the same events with whole screens.
  raw_.reserve(options_.screensPerChunk * (screen::kTransferBytes + 16) + 4096);
  plain_.reserve(raw_.capacity());
}

CaptureWriter::~CaptureWriter() { ZSTD_freeCCtx(cctx_); }

// Once failed, every later write is refused without reaching the sink, so error_ keeps the first
// reason; bytesWritten_ grows only by writes the sink took whole.
bool CaptureWriter::writeOut(std::span<const std::uint8_t> bytes) {
  if (failed_) return false;
  if (!sink_->write(bytes)) {
    failed_ = true;
    error_ = sink_->errorText();
    return false;
  }
  bytesWritten_ += bytes.size();
  return true;
}

bool CaptureWriter::syncOut() {
  if (failed_) return false;
  if (!sink_->sync()) {
    failed_ = true;
    error_ = sink_->errorText();
    return false;
  }
  return true;
}

// Only a chunk that failed in flushChunk() can be tried again. Cutting back to pendingAt_ removes
// what the failed attempt left. packed_ still holds that chunk because every path that repacks it
// is refused while failed_ is set. The counts grow only after the write and the sync both succeed;
// on a new failure chunkPending_ stays set, so it can be called again.
bool CaptureWriter::retry() {
  if (!failed_) return true;
  if (finished_ || !chunkPending_ || !sink_->rewindTo(pendingAt_)) return false;
  bytesWritten_ = pendingAt_;
  failed_ = false;
  if (!writeOut(packed_) || !syncOut()) return false;
  chunkPending_ = false;
  screensWritten_ += pendingScreens_;
  commandsWritten_ += pendingCommands_;
  error_.clear();
  return true;
}

// The pending chunk's events are dropped, the file is cut back to its last whole chunk, and
// failed_ with finished_ makes every later add, flush and finish do nothing.
void CaptureWriter::letGo() {
  if (chunkPending_) sink_->rewindTo(pendingAt_);
  sink_->release();
  failed_ = true;
  finished_ = true;
  chunkPending_ = false;
}

bool CaptureWriter::begin(const CaptureHeader& header) {
  const std::vector<std::uint8_t> body = encodeHeaderBody(header);
  // Fixed head: magic, version at offset 8, zero at 10, the body's size at 12 and its crc at 16,
  // then the body.
  std::vector<std::uint8_t> out(fmt::kFileHeaderFixedSize);
  std::copy(fmt::kFileMagic.begin(), fmt::kFileMagic.end(), out.begin());
  le::put16(out, 8, fmt::kVersion);
  le::put16(out, 10, 0);
  le::put32(out, 12, static_cast<std::uint32_t>(body.size()));
  le::put32(out, 16, fmt::crc32(body));
  appendBytes(out, body);
  // The spare copy: one damaged byte of the header must not cost the recording's details.
  std::vector<std::uint8_t> spare(fmt::kSpareHeaderHeadSize);
  std::copy(fmt::kSpareHeaderMagic.begin(), fmt::kSpareHeaderMagic.end(), spare.begin());
  le::put32(spare, 4, static_cast<std::uint32_t>(body.size()));
  le::put16(spare, 8, fmt::kVersion);
  le::put16(spare, 10, 0);
  le::put32(spare, 12, 0);
  // The crc over the body is seeded with the crc of the spare head's first 16 bytes, so one check
  // covers that head and the body.
  le::put32(spare, 16, fmt::crc32(body, fmt::crc32(std::span(spare).first(16))));
  appendBytes(out, spare);
  appendBytes(out, body);
  return writeOut(out);
}

void CaptureWriter::appendToBoth(std::span<const std::uint8_t> bytes) {
  appendBytes(raw_, bytes);
  appendBytes(plain_, bytes);
}

void CaptureWriter::appendEventHead(std::uint8_t kind, std::uint64_t timeUs) {
  std::uint8_t head[fmt::kEventHeadSize];
  head[0] = kind;
  le::put64(head, 1, timeUs);
  appendToBoth(head);
  ++chunkEvents_;
}

bool CaptureWriter::addScreen(std::uint64_t timeUs, bool succeeded, std::uint32_t bytesReturned,
                              std::span<const std::uint8_t, screen::kTransferBytes> data,
                              std::uint8_t transferEnd) {
  if (failed_ || finished_) return false;
  appendEventHead(fmt::kEventScreen, timeUs);
  // haveScreenInChunk_ is cleared at each flush, so a chunk's first screen is stored whole and
  // every chunk decodes without the chunks before it.
  const bool delta = haveScreenInChunk_;
  std::uint8_t fixed[fmt::kScreenFixedSize];
  fixed[0] = static_cast<std::uint8_t>((succeeded ? fmt::kScreenSucceeded : 0) | ((transferEnd & 0x0F) << fmt::kScreenEndShift));
  le::put32(fixed, 1, bytesReturned);
  appendBytes(plain_, fixed);
  appendBytes(plain_, data);
  // The delta flag is set only after plain_ took the fixed bytes, so plain_ marks every screen as
  // whole.
  if (delta) fixed[0] |= fmt::kScreenDelta;
  appendBytes(raw_, fixed);
  const std::size_t at = raw_.size();
  raw_.resize(at + screen::kTransferBytes);
  std::uint8_t* out = raw_.data() + at;
  if (delta) {
    fmt::applyDelta(data, previousScreen_, previousPlaces_, out);
  } else {
    std::memcpy(out, data.data(), screen::kTransferBytes);
  }
  // The screen is kept after its delta is made, so the next screen is compared with this one.
  std::memcpy(previousScreen_.data(), data.data(), screen::kTransferBytes);
  previousPlaces_.learn(previousScreen_);
  haveScreenInChunk_ = true;
  ++screens_;
  // A false here means the screen was taken but its chunk could not be written; it waits for
  // retry().
  if (++chunkScreens_ >= options_.screensPerChunk) return flushChunk();
  return true;
}

bool CaptureWriter::addCommand(std::uint64_t timeUs, const CommandEvent& command) {
  if (failed_ || finished_) return false;
  // Oversized records and log lines are cut to the format's limits, and the stored lengths are the
  // cut ones.
  const std::size_t recordSize = std::min<std::size_t>(command.record.size(), fmt::kMaxCommandRecord);
  const std::size_t logSize = std::min<std::size_t>(command.logLine.size(), fmt::kMaxLogLine);
  appendEventHead(fmt::kEventCommand, timeUs);
  std::uint8_t fixed[fmt::kCommandFixedSize];
  fixed[0] = static_cast<std::uint8_t>(command.kind);
  fixed[1] = command.ok ? 1 : 0;
  le::put32(fixed, 2, command.bytesReturned);
  le::put32(fixed, 6, static_cast<std::uint32_t>(recordSize));
  appendToBoth(fixed);
  appendToBoth(std::span(command.record.data(), recordSize));
  std::uint8_t length[4];
  le::put32(length, 0, static_cast<std::uint32_t>(logSize));
  appendToBoth(length);
  appendToBoth(bytesOf(command.logLine).first(logSize));
  ++commands_;
  ++chunkCommands_;
  // Commands are not counted against screensPerChunk; a chunk is flushed once its raw events reach
  // half of kMaxChunkBytes.
  if (raw_.size() >= fmt::kMaxChunkBytes / 2) return flushChunk();
  return true;
}

namespace {

// Compresses `raw` into `packed` behind a chunk header. False with `error` set when the
// compressor fails.
bool packChunk(ZSTD_CCtx* cctx, std::span<const std::uint8_t> raw, std::uint32_t events,
               std::vector<std::uint8_t>& packed, std::string* error) {
  // Sizing the output to ZSTD_compressBound lets one call always fit. The chunk head is magic,
  // compressed size at 4, raw size at 8, event count at 12, and at 16 a crc over the compressed
  // bytes seeded with the head's first 16 bytes.
  packed.resize(fmt::kChunkHeaderSize + ZSTD_compressBound(raw.size()));
  const std::size_t n = ZSTD_compress2(cctx, packed.data() + fmt::kChunkHeaderSize,
                                       packed.size() - fmt::kChunkHeaderSize, raw.data(), raw.size());
  if (ZSTD_isError(n)) {
    if (error) *error = std::string("compression failed: ") + ZSTD_getErrorName(n);
    return false;
  }
  packed.resize(fmt::kChunkHeaderSize + n);
  std::copy(fmt::kChunkMagic.begin(), fmt::kChunkMagic.end(), packed.begin());
  le::put32(packed, 4, static_cast<std::uint32_t>(n));
  le::put32(packed, 8, static_cast<std::uint32_t>(raw.size()));
  le::put32(packed, 12, events);
  le::put32(packed, 16,
            fmt::crc32(std::span(packed).subspan(fmt::kChunkHeaderSize), fmt::crc32(std::span(packed).first(16))));
  return true;
}

}  // namespace

std::vector<std::uint8_t> encodeChunk(std::span<const std::uint8_t> rawEvents, std::uint32_t eventCount,
                                      int compressionLevel) {
  // Packs one chunk as the writer does, with a context of its own made and freed here.
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, compressionLevel);
  std::vector<std::uint8_t> packed;
  packChunk(cctx, rawEvents, eventCount, packed, nullptr);
  ZSTD_freeCCtx(cctx);
  return packed;
}

bool CaptureWriter::flushChunk() {
  if (failed_) return false;
  if (chunkEvents_ == 0) return true;
  // The unit's screens in the order it usually sends their blocks pack smaller as they
  // are (the compressor finds the screen before them whole); blocks in a new order each
  // time pack smaller as deltas. Both are packed, the smaller is written: readers know
  // both forms, screen by screen.
  if (!packChunk(cctx_, raw_, chunkEvents_, packed_, &error_) ||
      !packChunk(cctx_, plain_, chunkEvents_, packedPlain_, &error_)) {
    failed_ = true;
    return false;
  }
  // The smaller form goes into packed_, the buffer that retry() writes again.
  if (packedPlain_.size() < packed_.size()) packed_.swap(packedPlain_);
  raw_.clear();
  plain_.clear();
  // The chunk's counts are kept aside and the counters cleared before the write, so the next chunk
  // starts empty whether this one is written or left pending.
  const std::uint32_t screens = chunkScreens_;
  const std::uint32_t commands = chunkCommands_;
  chunkEvents_ = 0;
  chunkScreens_ = 0;
  chunkCommands_ = 0;
  haveScreenInChunk_ = false;
  // The file's size before this chunk, where rewindTo() cuts back to after a failure.
  pendingAt_ = bytesWritten_;
  if (!writeOut(packed_) || !syncOut()) {
    // Kept for retry(): the chunk's events are nowhere else.
    chunkPending_ = true;
    pendingScreens_ = screens;
    pendingCommands_ = commands;
    return false;
  }
  screensWritten_ += screens;
  commandsWritten_ += commands;
  return true;
}

bool CaptureWriter::finish() {
  // A second call writes nothing and only says whether the file ended without failure.
  if (finished_) return !failed_;
  if (failed_ && chunkPending_) retry();  // the disk may take it now
  if (!flushChunk()) {
    // What a failed write left half-written goes, so the file ends at its last whole chunk.
    if (chunkPending_) sink_->rewindTo(pendingAt_);
    return false;
  }
  finished_ = true;
  // End record: magic, total screens at 4 and commands at 8 (cut to 32 bits), zeros at 12, crc of
  // the first 16 bytes at 16.
  std::uint8_t end[fmt::kEndRecordSize] = {};
  std::copy(fmt::kEndMagic.begin(), fmt::kEndMagic.end(), end);
  le::put32(end, 4, static_cast<std::uint32_t>(screens_));
  le::put32(end, 8, static_cast<std::uint32_t>(commands_));
  le::put32(end, 16, fmt::crc32(std::span(end, 16)));
  return writeOut(end) && syncOut();
}

}  // namespace qx::record
