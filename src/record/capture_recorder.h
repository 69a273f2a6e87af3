#pragma once
// The recorder: listens on the link (LinkTap) and writes what passes into a capture file
// on a thread of its own. The data thread only copies the finished screen into a slot of
// a bounded queue and goes on; it never waits for the disk. When the queue is full (the
// disk cannot keep up) or a write fails (the disk is full), the recording ends by itself:
// what was queued before is written, the file is closed properly, and the end listener
// hears why.
//
// A disk may also stop answering altogether (a stuck network share, a dying stick): a
// write() that never returns. No one waits for such a writer longer than a bound:
// stop() gives up on it after its patience, leaves the thread to its fate and says what
// was lost, so that stopping and ending the program always end.
//
// Attach one recorder to the link for the program's life; it costs one atomic load a
// screen while it is not recording. The link sends its connect command once, when it
// opens the unit, usually before anyone starts a recording: the recorder keeps the last
// one it heard (until the unit goes) and writes it first, at time 0, into every new
// recording, so a capture starts as the unit's session did.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/link_tap.h"
#include "record/capture_writer.h"

namespace qx::record {

enum class RecordingEnd {
  Stopped,      // stop() was called
  UnitsGone,    // the unit was unplugged
  DiskTooSlow,  // the queue filled up
  WriteFailed,  // the sink refused bytes (disk full, say)
  FileDeleted,  // the file lost its last name while it was written: nothing more can keep
};

// What an unplug does to a recording.
enum class AtUnplug {
  End,    // the recording ends with the unit's session
  GoOn,   // the file waits for the unit: the gap shows in the times, and the replugged
          // unit's connect command starts its new session in the same file
};

// What storage trouble does to a recording.
enum class OnTrouble {
  End,     // a write that fails or a queue that fills ends the recording
  RideOut, // the newest screens wait in the queue (the oldest waiting ones dropped when it
           // is full), a failed chunk is written again every retryInterval, and the
           // recording goes on in the same file once the disk takes data again; each gap
           // is a "Recording gap ..." line in the file and in the log. A file system
           // that refuses writes until it is repaired (read-only after an error, a failing
           // device) makes the recorder close its file, so it can be unmounted, and go on
           // in a numbered continuation beside it (NAME-2.EXT, -3, ...) once one can be
           // made: a new header, then the gap's line, then the newest screens
};

struct RecordingSummary {
  RecordingEnd end = RecordingEnd::Stopped;
  std::uint64_t screens = 0;   // screens in the file
  std::uint64_t commands = 0;  // commands in the file
  std::uint64_t bytes = 0;     // size of the file
  std::uint64_t durationUs = 0;
  bool closedProperly = false;  // the end record is written and the file synced
  std::string error;            // the sink's reason when a write failed
  // The writer was still in a write after the patience ran out: it was left behind.
  bool writerGivenUp = false;
  std::uint64_t screensLost = 0;  // taken from the link, never in the file
  // The "Recording gap ..." line of trouble that lasted to the end, when the disk took not
  // even that line: it is in no file, only here.
  std::string unwrittenGap;
  // Where the file is now when it was renamed or deleted while it was written (what is
  // really on disk): the counts above are in that file, or in no file when it was deleted.
  FileWhereabouts whereabouts;
  // Every file the recording wrote, in order (names as the file system has them): more
  // than one after it went on in a continuation. The counts above are their sums.
  std::vector<std::string> files;
};

class CaptureRecorder : public LinkTap {
 public:
  // How long stop() waits for a writer before it gives up on it.
  static constexpr std::chrono::milliseconds kWriterPatience{5000};

  struct Options {
    std::size_t queueSlots = 64;  // about 2.5 s of the unit's stream
    WriterOptions writer;
    std::chrono::milliseconds retryInterval{1000};  // OnTrouble::RideOut
  };
  // Called once a recording that ended by itself has its file closed, on the recorder's
  // thread. Never after stop() gave up on the writer.
  using EndListener = std::function<void(const RecordingSummary&)>;
  // Called at once when a recording ends by itself (before what was queued is written),
  // on the thread that found the end: the data thread, the main thread or the recorder's.
  // It must only hand the news on.
  using EndingListener = std::function<void(RecordingEnd)>;
  // Called on the recorder's thread as soon as a chunk finds the file renamed or deleted
  // (checked by device and inode after each chunk), once for each change. It must only
  // hand the news on.
  using FileListener = std::function<void(const FileWhereabouts&)>;
  // Storage trouble ridden out (OnTrouble::RideOut): one line as it starts and one for
  // each gap once the recording goes on, on the recorder's thread.
  using NoticeListener = std::function<void(const std::string& line)>;

  CaptureRecorder();
  explicit CaptureRecorder(Options options);
  ~CaptureRecorder() override;  // ends a running recording as stop() does

  void setEndListener(EndListener listener);
  void setEndingListener(EndingListener listener);
  void setFileListener(FileListener listener);
  void setNoticeListener(NoticeListener listener);

  // Starts writing into `sink`, beginning with `header` (its start time is set here when
  // zero). False with `error` set when a recording runs already or the header cannot be
  // written.
  bool start(std::unique_ptr<CaptureSink> sink, CaptureHeader header, std::string* error = nullptr,
             AtUnplug atUnplug = AtUnplug::End, OnTrouble onTrouble = OnTrouble::End);
  // Ends the recording: writes what is queued, closes the file, and returns what was
  // written. After a recording that ended by itself it returns that recording's summary.
  // Waits at most `patience` for the writer; then gives up on it (see RecordingSummary).
  RecordingSummary stop(std::chrono::milliseconds patience = kWriterPatience);

  bool recording() const;
  // A recording has ended but its writer has not closed the file yet.
  bool closing() const;
  std::uint64_t elapsedUs() const;  // since start(), 0 when not recording
  std::uint64_t screensQueued() const;

  // LinkTap
  void transferCompleted(TransferEnd end, std::uint32_t bytesReturned,
                         std::span<const std::uint8_t> inData) override;
  void recordSent(SentRecord kind, std::span<const std::uint8_t> record, bool ok,
                  std::uint32_t bytesReturned, const QString& logLine) override;
  void unitsGone() override;

 private:
  struct Run;  // one recording, shared with its writer thread
  template <typename Listener>
  void setListener(Listener& kept, Listener Run::*running, Listener listener);

  std::uint64_t nowUs() const;
  void tellEnding(std::optional<RecordingEnd> end);

  Options options_;
  mutable std::mutex mutex_;  // run_, the listeners, lastConnect_
  std::shared_ptr<Run> run_;
  RecordingSummary last_;  // of the recording stop() collected last
  EndListener endListener_;
  EndingListener endingListener_;
  FileListener fileListener_;
  NoticeListener noticeListener_;
  std::optional<CommandEvent> lastConnect_;
  std::atomic<bool> active_{false};  // fast check for the data thread
  std::atomic<std::int64_t> startNs_{0};
  std::atomic<std::uint64_t> screensQueued_{0};
};

}  // namespace qx::record
