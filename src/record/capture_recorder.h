#pragma once
// The recorder: listens on the link (LinkTap) and writes what passes into a capture file
// on a thread of its own. The data thread only copies the finished screen into a slot of
// a bounded queue and goes on; it never waits for the disk. When the queue is full (the
// disk cannot keep up) or a write fails (the disk is full), the recording ends by itself:
// what was queued before is written, the file is closed properly, and the end listener
// hears why.
//
// Attach one recorder to the link for the program's life; it costs one atomic load a
// screen while it is not recording. The link sends its connect command once, when it
// opens the unit, usually before anyone starts a recording: the recorder keeps the last
// one it heard (until the unit goes) and writes it first, at time 0, into every new
// recording, so a capture starts as the unit's session did.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/link_tap.h"
#include "record/capture_writer.h"

namespace qx::record {

enum class RecordingEnd {
  Stopped,      // stop() was called
  UnitsGone,    // the unit was unplugged
  DiskTooSlow,  // the queue filled up
  WriteFailed,  // the sink refused bytes (disk full, say)
};

struct RecordingSummary {
  RecordingEnd end = RecordingEnd::Stopped;
  std::uint64_t screens = 0;   // screens in the file
  std::uint64_t commands = 0;  // commands in the file
  std::uint64_t bytes = 0;     // size of the file
  std::uint64_t durationUs = 0;
  bool closedProperly = false;  // the end record is written and the file synced
  std::string error;            // the sink's reason when a write failed
};

class CaptureRecorder : public LinkTap {
 public:
  struct Options {
    std::size_t queueSlots = 64;  // about 2.5 s of the unit's stream
    WriterOptions writer;
  };
  // Called once a recording has ended by itself, on the recorder's thread. The file is
  // closed by then.
  using EndListener = std::function<void(const RecordingSummary&)>;

  CaptureRecorder();
  explicit CaptureRecorder(Options options);
  ~CaptureRecorder() override;  // ends a running recording as stop() does

  void setEndListener(EndListener listener);

  // Starts writing into `sink`, beginning with `header` (its start time is set here when
  // zero). False with `error` set when a recording runs already or the header cannot be
  // written.
  bool start(std::unique_ptr<CaptureSink> sink, CaptureHeader header, std::string* error = nullptr);
  // Ends the recording: writes what is queued, closes the file, and returns what was
  // written. After a recording that ended by itself it returns that recording's summary.
  RecordingSummary stop();

  bool recording() const;
  std::uint64_t elapsedUs() const;  // since start(), 0 when not recording
  std::uint64_t screensQueued() const;

  // LinkTap
  void transferCompleted(TransferEnd end, std::uint32_t bytesReturned,
                         std::span<const std::uint8_t> inData) override;
  void recordSent(SentRecord kind, std::span<const std::uint8_t> record, bool ok,
                  std::uint32_t bytesReturned, const QString& logLine) override;
  void unitsGone() override;

 private:
  struct Slot {
    EventKind kind = EventKind::Screen;
    std::uint64_t timeUs = 0;
    TransferEnd end = TransferEnd::Pending;
    std::uint32_t bytes = 0;
    std::vector<std::uint8_t> screen;  // screen::kTransferBytes, allocated once
    CommandEvent command;
  };

  std::uint64_t nowUs() const;
  // Under the lock: the slot to fill next, or null after marking the queue overflowed.
  Slot* reserveLocked();
  void run();
  bool writeSlot(const Slot& slot);
  void endBy(RecordingEnd end);

  Options options_;
  EndListener endListener_;
  std::vector<Slot> slots_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  bool accepting_ = false;   // producers may queue
  bool stopWanted_ = false;
  RecordingEnd endReason_ = RecordingEnd::Stopped;
  std::atomic<bool> active_{false};  // fast check for the data thread
  std::atomic<std::int64_t> startNs_{0};
  std::atomic<std::uint64_t> screensQueued_{0};
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::unique_ptr<CaptureWriter> writer_;
  std::thread thread_;
  RecordingSummary last_;
  bool haveLast_ = false;
  std::optional<CommandEvent> lastConnect_;
};

}  // namespace qx::record
