#include "record/capture_recorder.h"

#include <QLoggingCategory>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "link/protocol.h"
#include "view/screen_format.h"

namespace qx::record {

namespace {

Q_LOGGING_CATEGORY(lcRecord, "qx.record")

// Commands sent while no screen arrives (no unit, a paused data thread) still reach the
// file within this time.
constexpr std::chrono::seconds kIdleFlush{1};

std::int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool IsConnectCommand(SentRecord kind, std::span<const std::uint8_t> record) {
  if (kind != SentRecord::Command) return false;
  const auto request = wire::parseRequest(wire::kIoctlSendEp0ControlTransfer, record);
  return request && request->kind == wire::RequestKind::Control && request->value == wire::kCommandConnect;
}

}  // namespace

// One recording: its queue, its writer and its thread. The recorder and the thread share
// it, so that a thread given up on (stuck in a write that never returns) keeps what it
// uses, and the recorder goes on without it.
struct CaptureRecorder::Run {
  struct Slot {
    EventKind kind = EventKind::Screen;
    std::uint64_t timeUs = 0;
    TransferEnd end = TransferEnd::Pending;
    std::uint32_t bytes = 0;
    std::vector<std::uint8_t> screen = std::vector<std::uint8_t>(qx::screen::kTransferBytes);
    CommandEvent command;
  };

  Run(std::size_t slotCount, std::unique_ptr<CaptureWriter> w, AtUnplug unplug, OnTrouble trouble,
      std::chrono::milliseconds retry, std::int64_t started, CaptureHeader h, WriterOptions options)
      : queue(slotCount), writer(std::move(w)), atUnplug(unplug), onTrouble(trouble), retryInterval(retry),
        startNs(started), header(std::move(h)), writerOptions(options) {
    if (const std::string name = writer->sink().name(); !name.empty()) files.push_back(name);
  }

  std::uint64_t nowUs() const { return static_cast<std::uint64_t>(steadyNs() - startNs) / 1000; }

  // Under the lock: the slot to fill next, or null after ending the recording when the
  // queue is full. `ended` tells the caller to pass the news on.
  Slot* reserve(bool* ended) {
    if (!accepting) return nullptr;
    if (count == queue.size()) {
      if (onTrouble == OnTrouble::RideOut && queue.size() >= 2) {
        dropOldestWaiting();
      } else {
        // The disk is behind by a whole queue: end the file with what it has rather than
        // make the live view wait or leave a hole in the recording.
        *ended = endBy(RecordingEnd::DiskTooSlow);
        return nullptr;
      }
    }
    return &queue[(head + count) % queue.size()];
  }

  // Under the lock. The oldest event that waits (the one at the head may be in the
  // writer's hands) leaves the queue for the newest: slots are swapped, not copied.
  void dropOldestWaiting() {
    const std::size_t n = queue.size();
    for (std::size_t k = 1; k + 1 < count; ++k) std::swap(queue[(head + k) % n], queue[(head + k + 1) % n]);
    --count;
    ++droppedInGap;
    if (gapStartUs == 0) gapStartUs = nowUs();
    // Dropped while writing failed is that failure's gap, said with it; otherwise the
    // producer says it at once (the writer may be stuck in a write).
    if (!behindSaid && troubleWhy.empty()) {
      behindSaid = true;
      behindToTell = true;
    }
    wake.notify_one();
  }

  // Under the lock: the notice a drop asked for, once.
  std::optional<std::string> takeBehindNotice() {
    if (!behindToTell) return std::nullopt;
    behindToTell = false;
    return "Recording: the disk could not keep up; the oldest waiting screens are dropped, the newest kept";
  }

  // "Recording gap: ..." for the file and the log, from what the gap cost; for a gap that
  // lasted until the recording was stopped, with the events that still wait and are lost.
  std::string gapLine(bool lastedToTheStop = false, std::uint64_t alsoLost = 0) const {
    char seconds[32];
    const std::uint64_t since = troubleSinceUs ? troubleSinceUs : gapStartUs;
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(nowUs() - std::min(nowUs(), since)) / 1e6);
    std::string line = "Recording gap of " + std::string(seconds) + " s: " + std::to_string(droppedInGap + alsoLost) +
                       " events dropped while ";
    line += troubleWhy.empty() ? "the disk could not keep up" : "writing failed (" + troubleWhy + ")";
    line += lastedToTheStop        ? "; the recording was stopped then"
            : continuedIn.empty() ? "; recording goes on in the same file"
                                  : "; recording goes on in " + continuedIn;
    return line;
  }

  // Under the lock: queues one event, stamped now and filled in by `fill`, and wakes the
  // writer. The ending a full queue caused, if any, for the caller to pass on.
  template <typename Fill>
  std::optional<RecordingEnd> push(Fill&& fill) {
    bool overflowed = false;
    if (Slot* slot = reserve(&overflowed)) {
      slot->timeUs = nowUs();
      fill(*slot);
      ++count;
      wake.notify_one();
    }
    if (overflowed) return RecordingEnd::DiskTooSlow;
    return std::nullopt;
  }

  // Under the lock. True when this call ended the recording.
  bool endBy(RecordingEnd end) {
    if (!accepting) return false;
    accepting = false;
    acceptingNow = false;
    stopWanted = true;
    reason = end;
    wake.notify_one();
    return true;
  }

  // After the writer's own work, for a stop() that may have to give up on it.
  void publishCounts() {
    screensInFile = earlierScreens + writer->screensWritten();
    commandsInFile = earlierCommands + writer->commandsWritten();
    bytesInFile = earlierBytes + writer->bytesWritten();
  }

  // On the writer's thread, without the lock: a writer on the next numbered file, its
  // header written, or null while none can be made.
  std::unique_ptr<CaptureWriter> continuationWriter(std::string* error) {
    auto sink = writer->sink().continuation(error);
    if (!sink) return nullptr;
    auto next = std::make_unique<CaptureWriter>(std::move(sink), writerOptions);
    if (!next->begin(header)) {
      if (error) *error = next->errorText();
      next->discardNew();
      return nullptr;
    }
    return next;
  }

  bool writeSlot(const Slot& slot) {
    if (slot.kind == EventKind::Screen)
      return writer->addScreen(slot.timeUs, slot.end == TransferEnd::Ok, slot.bytes,
                               std::span<const std::uint8_t, screen::kTransferBytes>(slot.screen.data(),
                                                                                     screen::kTransferBytes),
                               static_cast<std::uint8_t>(slot.end));
    return writer->addCommand(slot.timeUs, slot.command);
  }

  // On the writer's thread, after a write: the file's name checked against the file.
  // True when the file was deleted, which ends the recording.
  bool fileDeletedAfterCheck(std::unique_lock<std::mutex>& lock);

  // On the writer's thread, with the lock, after the file was let go: the recording goes
  // on in the next numbered file when one can be made. True when it does.
  template <typename Tell>
  bool goOnInAContinuation(std::unique_lock<std::mutex>& lock, Tell& tellNotice);

  void loop();

  std::mutex mutex;
  std::condition_variable wake;    // work for the writer, or the end
  std::condition_variable closed;  // the file is closed
  std::vector<Slot> queue;
  std::size_t head = 0;
  std::size_t count = 0;
  bool accepting = true;  // producers may queue
  std::atomic<bool> acceptingNow{true};
  bool stopWanted = false;
  RecordingEnd reason = RecordingEnd::Stopped;
  bool done = false;       // the writer has closed the file; `summary` holds the outcome
  bool abandoned = false;  // stop() gave up on the writer; it must touch nothing more
  RecordingSummary summary;
  EndListener endListener;
  EndingListener endingListener;
  FileListener fileListener;
  NoticeListener noticeListener;
  FileWhereabouts whereabouts;  // as told last
  // Riding out storage trouble (OnTrouble::RideOut).
  bool troubled = false;            // a write failed; retrying
  std::string troubleWhy;
  std::uint64_t troubleSinceUs = 0;
  std::uint64_t droppedInGap = 0;   // events dropped for newer ones since the last mark
  std::uint64_t gapStartUs = 0;
  bool behindSaid = false;
  bool behindToTell = false;
  bool gapToMark = false;
  std::uint64_t bytesChecked = 0;
  bool letGo = false;        // the file was closed for its file system to be repaired
  std::string continuedIn;   // the file the recording went on in, for the gap's line
  std::string continuationTrouble;  // why the last try at one failed, said once
  std::vector<std::string> files;
  // What the files before the current one hold.
  std::uint64_t earlierScreens = 0;
  std::uint64_t earlierCommands = 0;
  std::uint64_t earlierBytes = 0;

  std::unique_ptr<CaptureWriter> writer;  // the writer thread's alone once it runs
  const AtUnplug atUnplug;
  const OnTrouble onTrouble;
  const std::chrono::milliseconds retryInterval;
  const std::int64_t startNs;
  const CaptureHeader header;  // for a continuation
  const WriterOptions writerOptions;
  std::atomic<std::uint64_t> screensInFile{0};
  std::atomic<std::uint64_t> commandsInFile{0};
  std::atomic<std::uint64_t> bytesInFile{0};
  std::thread thread;
};

bool CaptureRecorder::Run::fileDeletedAfterCheck(std::unique_lock<std::mutex>& lock) {
  // Once a chunk has reached the file: a look per chunk costs one stat a second.
  if (bytesInFile == bytesChecked) return false;
  bytesChecked = bytesInFile;
  lock.unlock();
  const FileWhereabouts now = writer->whereabouts();
  lock.lock();
  if (now == whereabouts) return false;
  whereabouts = now;
  // Said by the listener (the log, the window, standard error), once.
  const FileListener listener = fileListener;
  lock.unlock();
  if (listener) listener(now);
  lock.lock();
  return now.deleted;
}

template <typename Tell>
bool CaptureRecorder::Run::goOnInAContinuation(std::unique_lock<std::mutex>& lock, Tell& tellNotice) {
  lock.unlock();
  std::string error;
  std::unique_ptr<CaptureWriter> next = continuationWriter(&error);
  std::uint64_t lost = 0;
  const bool found = next != nullptr;
  if (found) {
    // The chunk the old file refused is lost with the gap.
    lost = writer->screensAdded() + writer->commandsAdded() - writer->screensWritten() - writer->commandsWritten();
    earlierScreens += writer->screensWritten();
    earlierCommands += writer->commandsWritten();
    earlierBytes += writer->bytesWritten();
    writer = std::move(next);
  }
  publishCounts();
  lock.lock();
  if (abandoned) return false;
  if (!found) {
    // Said when the reason changes, not every second.
    if (error != continuationTrouble) {
      continuationTrouble = error;
      tellNotice("Recording: no numbered file to go on in yet (" + error + "); trying again every second");
    }
    return false;
  }
  continuationTrouble.clear();
  droppedInGap += lost;
  letGo = false;
  continuedIn = writer->sink().name();
  files.push_back(continuedIn);
  bytesChecked = 0;
  whereabouts = {};
  return true;
}

void CaptureRecorder::Run::loop() {
  std::unique_lock lock(mutex);
  const auto tellEnding = [&](RecordingEnd end) {
    const EndingListener listener = endingListener;
    lock.unlock();
    if (listener) listener(end);
    lock.lock();
  };
  const auto tellNotice = [&](const std::string& line) {
    const NoticeListener listener = noticeListener;
    lock.unlock();
    if (listener) listener(line);
    lock.lock();
  };
  // A write that failed: the end of the recording, or trouble to ride out.
  const auto writeFailed = [&] {
    if (onTrouble == OnTrouble::RideOut && writer->retryable()) {
      troubled = true;
      troubleSinceUs = nowUs();
      troubleWhy = writer->errorText();
      tellNotice("Recording: writing failed (" + troubleWhy +
                 "); keeping the newest screens and trying again every second");
      return;
    }
    count = 0;  // nothing more can reach the file
    if (endBy(RecordingEnd::WriteFailed)) tellEnding(RecordingEnd::WriteFailed);
  };
  bool lastTryDone = false;
  for (;;) {
    if (troubled) {
      wake.wait_for(lock, retryInterval, [this] { return stopWanted; });
      // Stopping: one last try, so that the gap is marked and what waits is written, if
      // the disk takes data again by now.
      if (stopWanted && lastTryDone) break;
      lastTryDone = stopWanted;
      if (letGo) {
        const bool goesOn = goOnInAContinuation(lock, tellNotice);
        if (abandoned) return;
        if (!goesOn) continue;
      } else {
        lock.unlock();
        const bool resumed = writer->retry();
        const bool gone = !resumed && writer->storageGone();
        const std::string name = writer->sink().name();
        if (gone) writer->letGo();
        publishCounts();
        lock.lock();
        if (abandoned) return;
        if (gone) {
          letGo = true;
          troubleWhy = writer->errorText();
          tellNotice("Recording: " + name + " is on storage that refuses writes (" + troubleWhy +
                     "); the file is closed, ending after its last whole chunk, so the disk can be repaired; "
                     "keeping the newest screens and trying every second to go on in a numbered file beside it");
          if (abandoned) return;
        }
        if (!resumed) continue;
      }
      troubled = false;
      gapToMark = true;
      continue;
    }
    if (gapToMark || (droppedInGap > 0 && count < queue.size() / 2)) {
      // The gap goes into the file as a line of its own, where it happened, and into the log.
      const std::string line = gapLine(lastTryDone);
      CommandEvent mark;
      mark.kind = CommandKind::Message;
      mark.logLine = line;
      // In time order with what waits: the oldest waiting event comes right after it.
      const std::uint64_t at = count > 0 ? std::min(nowUs(), queue[head].timeUs) : nowUs();
      gapToMark = false;
      droppedInGap = 0;
      behindSaid = false;
      gapStartUs = 0;
      troubleWhy.clear();
      troubleSinceUs = 0;
      continuedIn.clear();
      lock.unlock();
      const bool marked = writer->addCommand(at, mark);
      publishCounts();
      lock.lock();
      if (abandoned) return;
      tellNotice(line);
      if (abandoned) return;
      if (!marked) writeFailed();
      continue;
    }
    wake.wait_for(lock, kIdleFlush, [this] { return count > 0 || stopWanted; });
    if (count > 0) {
      const Slot& slot = queue[head];
      lock.unlock();  // producers fill other slots meanwhile; this one stays counted
      const bool written = writeSlot(slot);
      publishCounts();
      lock.lock();
      if (abandoned) return;
      head = (head + 1) % queue.size();
      --count;
      if (!written) {
        writeFailed();
      } else if (fileDeletedAfterCheck(lock)) {
        if (abandoned) return;
        count = 0;  // nothing more can reach a file that no name leads to
        if (endBy(RecordingEnd::FileDeleted)) tellEnding(RecordingEnd::FileDeleted);
      }
      if (abandoned) return;
      continue;
    }
    if (stopWanted) break;
    if (writer->hasPendingEvents()) {
      lock.unlock();
      const bool written = writer->flushChunk();
      publishCounts();
      lock.lock();
      if (abandoned) return;
      if (!written) writeFailed();
      if (written && fileDeletedAfterCheck(lock) && !abandoned && endBy(RecordingEnd::FileDeleted))
        tellEnding(RecordingEnd::FileDeleted);
      if (abandoned) return;
    }
  }
  const RecordingEnd end = reason;
  const std::uint64_t duration = nowUs();
  // Trouble that lasts to the end: its gap could not be marked in the file.
  const bool endsInAGap = troubled || droppedInGap > 0;
  const std::uint64_t stillWaiting = count;
  lock.unlock();
  RecordingSummary outcome;
  outcome.end = end;
  outcome.closedProperly = writer->finish();
  // A chunk the disk refused is not in the file, though its events were added.
  outcome.screens = earlierScreens + writer->screensWritten();
  outcome.commands = earlierCommands + writer->commandsWritten();
  outcome.bytes = earlierBytes + writer->bytesWritten();
  outcome.durationUs = duration;
  outcome.error = writer->errorText();
  publishCounts();
  const FileWhereabouts atTheEnd = writer->whereabouts();
  // What waited and what the writer held but the disk never took are lost with the gap.
  const std::uint64_t notInFile = writer->screensAdded() + writer->commandsAdded() - writer->screensWritten() -
                                  writer->commandsWritten();
  lock.lock();
  if (abandoned) return;
  if (endsInAGap) outcome.unwrittenGap = gapLine(true, stillWaiting + notInFile);
  // The last chunk may have met a rename (or deletion) no chunk before it did.
  if (!(atTheEnd == whereabouts)) {
    whereabouts = atTheEnd;
    const FileListener listener = fileListener;
    lock.unlock();
    if (listener) listener(atTheEnd);
    lock.lock();
    if (abandoned) return;
  }
  outcome.whereabouts = whereabouts;
  outcome.files = files;
  if (!outcome.closedProperly) qCWarning(lcRecord, "capture not closed properly: %s", outcome.error.c_str());
  summary = outcome;
  done = true;
  closed.notify_all();
  const EndListener listener = end != RecordingEnd::Stopped ? endListener : EndListener{};
  lock.unlock();
  if (listener) listener(outcome);
}

CaptureRecorder::CaptureRecorder() : CaptureRecorder(Options{}) {}

CaptureRecorder::CaptureRecorder(Options options) : options_(options) {
  if (options_.queueSlots == 0) options_.queueSlots = 1;
}

CaptureRecorder::~CaptureRecorder() { stop(); }

// A listener is kept for the recordings to come and given at once to the one running.
template <typename Listener>
void CaptureRecorder::setListener(Listener& kept, Listener Run::*running, Listener listener) {
  std::lock_guard lock(mutex_);
  kept = std::move(listener);
  if (run_) {
    std::lock_guard runLock(run_->mutex);
    (*run_).*running = kept;
  }
}

void CaptureRecorder::setEndListener(EndListener listener) {
  setListener(endListener_, &Run::endListener, std::move(listener));
}

void CaptureRecorder::setEndingListener(EndingListener listener) {
  setListener(endingListener_, &Run::endingListener, std::move(listener));
}

void CaptureRecorder::setFileListener(FileListener listener) {
  setListener(fileListener_, &Run::fileListener, std::move(listener));
}

void CaptureRecorder::setNoticeListener(NoticeListener listener) {
  setListener(noticeListener_, &Run::noticeListener, std::move(listener));
}

std::uint64_t CaptureRecorder::nowUs() const {
  return static_cast<std::uint64_t>(steadyNs() - startNs_.load()) / 1000;
}

bool CaptureRecorder::start(std::unique_ptr<CaptureSink> sink, CaptureHeader header, std::string* error,
                            AtUnplug atUnplug, OnTrouble onTrouble) {
  if (recording()) {
    if (error) *error = "a recording runs already";
    return false;
  }
  stop();  // a recording that ended by itself: collect its thread
  if (header.startTimeMs == 0)
    header.startTimeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  auto writer = std::make_unique<CaptureWriter>(std::move(sink), options_.writer);
  if (!writer->begin(header)) {
    if (error) *error = writer->errorText();
    writer->discardNew();  // an empty file would make the next try "exists already"
    return false;
  }
  std::lock_guard lock(mutex_);
  const std::int64_t started = steadyNs();
  auto run = std::make_shared<Run>(options_.queueSlots, std::move(writer), atUnplug, onTrouble,
                                   options_.retryInterval, started, header, options_.writer);
  run->endListener = endListener_;
  run->endingListener = endingListener_;
  run->fileListener = fileListener_;
  run->noticeListener = noticeListener_;
  if (lastConnect_) {
    Run::Slot& first = run->queue[0];
    first.kind = EventKind::Command;
    first.timeUs = 0;
    first.command = *lastConnect_;
    run->count = 1;
  }
  screensQueued_ = 0;
  startNs_ = started;
  run_ = run;
  active_ = true;
  run->thread = std::thread([run] { run->loop(); });
  return true;
}

bool CaptureRecorder::recording() const {
  std::lock_guard lock(mutex_);
  return run_ && run_->acceptingNow.load();
}

bool CaptureRecorder::closing() const {
  std::lock_guard lock(mutex_);
  if (!run_) return false;
  std::lock_guard runLock(run_->mutex);
  return !run_->accepting && !run_->done;
}

std::uint64_t CaptureRecorder::elapsedUs() const { return recording() ? nowUs() : 0; }

std::uint64_t CaptureRecorder::screensQueued() const { return screensQueued_.load(); }

void CaptureRecorder::tellEnding(std::optional<RecordingEnd> end) {
  if (!end) return;
  EndingListener listener;
  {
    std::lock_guard lock(mutex_);
    listener = endingListener_;
  }
  if (listener) listener(*end);
}

void CaptureRecorder::transferCompleted(TransferEnd end, std::uint32_t bytesReturned,
                                        std::span<const std::uint8_t> inData) {
  if (!active_.load(std::memory_order_relaxed) || inData.size() != screen::kTransferBytes) return;
  std::optional<RecordingEnd> ended;
  std::optional<std::string> behind;
  NoticeListener noticeListener;
  {
    std::lock_guard lock(mutex_);
    if (!run_) return;
    Run& run = *run_;
    std::lock_guard runLock(run.mutex);
    ended = run.push([&](Run::Slot& slot) {
      slot.kind = EventKind::Screen;
      slot.end = end;
      slot.bytes = bytesReturned;
      std::memcpy(slot.screen.data(), inData.data(), screen::kTransferBytes);
      screensQueued_.fetch_add(1, std::memory_order_relaxed);
    });
    behind = run.takeBehindNotice();
    if (behind) noticeListener = run.noticeListener;
  }
  tellEnding(ended);
  if (behind && noticeListener) noticeListener(*behind);
}

void CaptureRecorder::recordSent(SentRecord kind, std::span<const std::uint8_t> record, bool ok,
                                 std::uint32_t bytesReturned, const QString& logLine) {
  const bool connect = IsConnectCommand(kind, record);
  if (!connect && !active_.load()) return;
  const QByteArray text = logLine.toUtf8();
  CommandEvent command;
  command.kind = static_cast<CommandKind>(kind);
  command.ok = ok;
  command.bytesReturned = bytesReturned;
  command.record.assign(record.begin(), record.end());
  command.logLine.assign(text.constData(), static_cast<std::size_t>(text.size()));
  std::optional<RecordingEnd> ended;
  {
    std::lock_guard lock(mutex_);
    if (connect) lastConnect_ = command;
    if (!run_ || !active_.load()) return;
    Run& run = *run_;
    std::lock_guard runLock(run.mutex);
    ended = run.push([&](Run::Slot& slot) {
      slot.kind = EventKind::Command;
      slot.command = std::move(command);
    });
  }
  tellEnding(ended);
}

void CaptureRecorder::unitsGone() {
  std::optional<RecordingEnd> ended;
  {
    std::lock_guard lock(mutex_);
    lastConnect_.reset();  // the next unit's session starts with a connect of its own
    // A recording that goes on waits for the next unit; its connect is recorded as it
    // comes, since the recorder is listening then.
    if (!run_ || run_->atUnplug == AtUnplug::GoOn) return;
    std::lock_guard runLock(run_->mutex);
    if (run_->endBy(RecordingEnd::UnitsGone)) ended = RecordingEnd::UnitsGone;
  }
  tellEnding(ended);
}

RecordingSummary CaptureRecorder::stop(std::chrono::milliseconds patience) {
  std::shared_ptr<Run> run;
  {
    std::lock_guard lock(mutex_);
    run = std::move(run_);
    active_ = false;
    if (!run) return last_;
  }
  RecordingSummary summary;
  std::unique_lock runLock(run->mutex);
  run->endBy(RecordingEnd::Stopped);
  if (run->closed.wait_for(runLock, patience, [&] { return run->done; })) {
    summary = run->summary;
    runLock.unlock();
    run->thread.join();
  } else {
    // The writer is stuck in a write that does not return. What the file holds is what
    // was synced before; the rest is lost. The thread keeps its share of the run and
    // ends, if ever, without touching anything else.
    run->abandoned = true;
    summary.end = run->reason;
    summary.screens = run->screensInFile;
    summary.commands = run->commandsInFile;
    summary.bytes = run->bytesInFile;
    summary.durationUs = run->nowUs();
    summary.writerGivenUp = true;
    summary.whereabouts = run->whereabouts;
    summary.files = run->files;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(patience.count()) / 1000.0);
    summary.error = std::string("the disk took no data for ") + seconds + " s";
    runLock.unlock();
    run->thread.detach();
    qCWarning(lcRecord, "gave up on the capture writer: %s", summary.error.c_str());
  }
  const std::uint64_t queued = screensQueued_.load();
  summary.screensLost = queued > summary.screens ? queued - summary.screens : 0;
  std::lock_guard lock(mutex_);
  last_ = summary;
  return summary;
}

}  // namespace qx::record
