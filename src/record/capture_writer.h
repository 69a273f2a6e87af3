#pragma once
// Writes a capture file as the stream runs: the header at once, then the events in
// chunks of about a second, each compressed on its own, written whole and synced to the
// disk, so that a file cut short (the program killed, the power cut) is readable up to
// its last complete chunk. Not thread-safe: the recorder calls it from its own thread,
// where the wait for the disk holds up nobody.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "record/capture_format.h"
#include "record/capture_reader.h"
#include "record/capture_sink.h"
#include "view/screen_format.h"

typedef struct ZSTD_CCtx_s ZSTD_CCtx;

namespace qx::record {

struct WriterOptions {
  std::size_t screensPerChunk = 25;  // a second of the unit's stream
  // Measured on the simulated unit's stream (bench/record_bench, BM_ChunkForm): smaller
  // than 3 and no slower on these chunks, which are mostly repeats.
  int compressionLevel = 6;
};

class CaptureWriter {
 public:
  explicit CaptureWriter(std::unique_ptr<CaptureSink> sink, WriterOptions options = {});
  ~CaptureWriter();

  CaptureWriter(const CaptureWriter&) = delete;
  CaptureWriter& operator=(const CaptureWriter&) = delete;

  // Each returns false once writing has failed; errorText() says why, and every later
  // call does nothing. The file then ends after its last complete chunk.
  bool begin(const CaptureHeader& header);
  // `transferEnd` is how the request ended, as link/driver.h's TransferEnd numbers it
  // (0 when not known).
  bool addScreen(std::uint64_t timeUs, bool succeeded, std::uint32_t bytesReturned,
                 std::span<const std::uint8_t, screen::kTransferBytes> data, std::uint8_t transferEnd = 0);
  bool addCommand(std::uint64_t timeUs, const CommandEvent& command);
  // Writes the events held so far as a chunk and syncs it (nothing when none are held).
  bool flushChunk();
  // Writes the last chunk and the end record and makes the file durable.
  bool finish();
  // After a failed write or sync: cuts the file back to its last synced chunk and writes
  // the chunk that failed again. True once it is on the disk; the writer then takes
  // events again. False while the disk still refuses (or the sink cannot cut back).
  bool retry();
  // A failed write retry() can take up again (not a compression failure, say).
  bool retryable() const { return failed_ && chunkPending_ && !finished_; }
  // The header could not be written: the file this writer's sink created goes again.
  void discardNew() { sink_->discardNew(); }

  // Writing failed where retrying this file cannot help (record/capture_sink.h).
  bool storageGone() const { return failed_ && sink_->storageGone(); }
  // Gives the file up after such a failure: what failed half-written is cut off where the
  // disk allows, and the file is closed, ending after its last whole chunk. The writer
  // takes nothing more.
  void letGo();
  CaptureSink& sink() { return *sink_; }

  bool failed() const { return failed_; }
  const std::string& errorText() const { return error_; }
  std::uint64_t screensAdded() const { return screens_; }
  std::uint64_t commandsAdded() const { return commands_; }
  // In the chunks written whole and synced: what a reader finds in the file.
  std::uint64_t screensWritten() const { return screensWritten_; }
  std::uint64_t commandsWritten() const { return commandsWritten_; }
  std::uint64_t bytesWritten() const { return bytesWritten_; }
  bool hasPendingEvents() const { return chunkEvents_ > 0; }
  // The sink's word on whether the file is still under its name.
  FileWhereabouts whereabouts() { return sink_->whereabouts(); }

 private:
  bool writeOut(std::span<const std::uint8_t> bytes);
  bool syncOut();
  void appendEventHead(std::uint8_t kind, std::uint64_t timeUs);
  void appendToBoth(std::span<const std::uint8_t> bytes);

  std::unique_ptr<CaptureSink> sink_;
  WriterOptions options_;
  ZSTD_CCtx* cctx_ = nullptr;
  std::vector<std::uint8_t> raw_;          // the chunk being gathered, screens as deltas
  std::vector<std::uint8_t> plain_;        // the same chunk, every screen as it came
  std::vector<std::uint8_t> packed_;       // chunk header and compressed bytes
  std::vector<std::uint8_t> packedPlain_;
  std::vector<std::uint8_t> previousScreen_;
  format::BlockPlaces previousPlaces_;
  bool haveScreenInChunk_ = false;
  std::uint32_t chunkEvents_ = 0;
  std::uint32_t chunkScreens_ = 0;
  std::uint64_t screens_ = 0;
  std::uint64_t commands_ = 0;
  std::uint32_t chunkCommands_ = 0;
  std::uint64_t screensWritten_ = 0;
  std::uint64_t commandsWritten_ = 0;
  std::uint64_t bytesWritten_ = 0;
  bool failed_ = false;
  bool finished_ = false;
  bool chunkPending_ = false;     // packed_ holds a chunk that failed to reach the disk
  std::uint64_t pendingAt_ = 0;   // where it starts: the file is cut back to there
  std::uint32_t pendingScreens_ = 0;
  std::uint32_t pendingCommands_ = 0;
  std::string error_;
};

// One chunk as the writer writes it, around `rawEvents` (events in their stored form).
// For tools and tests that build a capture by hand.
std::vector<std::uint8_t> encodeChunk(std::span<const std::uint8_t> rawEvents, std::uint32_t eventCount,
                                      int compressionLevel = 3);

}  // namespace qx::record
