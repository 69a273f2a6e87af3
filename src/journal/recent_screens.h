#pragma once
// The screens of the last seconds, kept in memory as a capture keeps them: one-second
// chunks, each packed on its own by the capture writer, so that the seconds before a mark
// cost a few hundred kilobytes instead of 25 x 39936 bytes a second. The oldest chunks go
// as new ones come, so what it holds is bounded by the seconds it keeps. A clip is a whole
// capture file's bytes (docs/capture-format.md): the reader, a replay and the render tool
// read it as any capture.
//
// Times are microseconds on one timeline that the caller chooses (the wall clock for a
// live unit, the capture's own time in a replay); a screen older than the one before it
// starts a new timeline (a replay that loops), and what was kept goes.
//
// No widgets, no threads: the session hands it each screen on the main thread.

#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "record/capture_reader.h"
#include "record/capture_writer.h"

namespace qx::journal {

// A mark keeps the seconds before it and after it.
inline constexpr std::chrono::seconds kClipBefore{10};
inline constexpr std::chrono::seconds kClipAfter{5};

class RecentScreens {
 public:
  struct Options {
    // A second more than a clip spans: the chunk that holds the clip's first screen may
    // have begun up to a second earlier.
    std::chrono::milliseconds kept{16000};
    // The main thread packs a chunk each second: level 3 costs a fifth of the capture
    // writer's 6 for a few percent more bytes (bench/recent_screens_bench, BM_RingAddScreen).
    record::WriterOptions writer{25, 3};
  };

  RecentScreens();
  explicit RecentScreens(Options options);
  ~RecentScreens();
  RecentScreens(const RecentScreens&) = delete;
  RecentScreens& operator=(const RecentScreens&) = delete;

  // One streamed screen (39936 bytes; a shorter span is ignored) at `timeUs`.
  void add(std::span<const std::uint8_t> screen, std::int64_t timeUs);

  // The time of the newest screen held; nothing before the first.
  bool empty() const { return screensHeld() == 0; }
  std::int64_t newestUs() const { return newestUs_; }
  std::int64_t oldestUs() const;
  // Whether every screen up to `timeUs` has come (a newer one is held).
  bool reached(std::int64_t timeUs) const { return !empty() && newestUs_ >= timeUs; }

  // The screens from `fromUs` to `toUs` (both included) as a whole capture file whose
  // header is `header` with its start time set to the first screen's; its screens' times
  // count from there. Empty with `error` set when no screen held falls in that stretch.
  // `screens` (may be null) gets how many it holds.
  QByteArray clip(std::int64_t fromUs, std::int64_t toUs, record::CaptureHeader header, std::string* error,
                  std::size_t* screens = nullptr);
  // The clip of a mark at `markUs`: kClipBefore before it to kClipAfter after it.
  QByteArray clipAround(std::int64_t markUs, const record::CaptureHeader& header, std::string* error,
                        std::size_t* screens = nullptr);

  // What it holds now: screens, and bytes (packed chunks and the chunk being gathered,
  // with the writer's buffers).
  std::size_t screensHeld() const;
  std::size_t bytesHeld() const;

 private:
  struct Chunk {
    std::int64_t firstUs = 0;
    std::int64_t lastUs = 0;
    std::uint32_t screens = 0;
    std::vector<std::uint8_t> bytes;  // as the writer wrote it: head and packed events
  };
  class ChunkCatcher;

  void startTimeline();
  void chunkWritten(std::span<const std::uint8_t> bytes);
  void dropOldChunks();

  Options options_;
  std::unique_ptr<record::CaptureWriter> writer_;
  std::vector<std::uint8_t> fileHead_;  // the writer's header bytes, for reading chunks back
  std::deque<Chunk> chunks_;
  std::size_t chunkBytes_ = 0;
  // The screens given to the writer since its last chunk.
  std::int64_t gatheringFirstUs_ = 0;
  std::int64_t gatheringLastUs_ = 0;
  std::uint32_t gathering_ = 0;
  std::int64_t newestUs_ = 0;
};

}  // namespace qx::journal
