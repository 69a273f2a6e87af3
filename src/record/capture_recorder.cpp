#include "record/capture_recorder.h"

#include <QLoggingCategory>
#include <chrono>
#include <cstring>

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

CaptureRecorder::CaptureRecorder() : CaptureRecorder(Options{}) {}

CaptureRecorder::CaptureRecorder(Options options) : options_(options) {
  if (options_.queueSlots == 0) options_.queueSlots = 1;
}

CaptureRecorder::~CaptureRecorder() { stop(); }

void CaptureRecorder::setEndListener(EndListener listener) {
  std::lock_guard lock(mutex_);
  endListener_ = std::move(listener);
}

std::uint64_t CaptureRecorder::nowUs() const {
  return static_cast<std::uint64_t>(steadyNs() - startNs_.load()) / 1000;
}

bool CaptureRecorder::start(std::unique_ptr<CaptureSink> sink, CaptureHeader header, std::string* error) {
  if (active_.load()) {
    if (error) *error = "a recording runs already";
    return false;
  }
  if (thread_.joinable()) stop();  // a recording that ended by itself: collect its thread
  if (header.startTimeMs == 0)
    header.startTimeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  auto writer = std::make_unique<CaptureWriter>(std::move(sink), options_.writer);
  if (!writer->begin(header)) {
    if (error) *error = writer->errorText();
    return false;
  }
  if (slots_.size() != options_.queueSlots) {
    slots_.resize(options_.queueSlots);
    for (Slot& slot : slots_) slot.screen.resize(screen::kTransferBytes);
  }
  std::lock_guard lock(mutex_);
  writer_ = std::move(writer);
  head_ = 0;
  count_ = 0;
  stopWanted_ = false;
  endReason_ = RecordingEnd::Stopped;
  haveLast_ = false;
  screensQueued_ = 0;
  if (lastConnect_) {
    Slot& first = slots_[0];
    first.kind = EventKind::Command;
    first.timeUs = 0;
    first.command = *lastConnect_;
    count_ = 1;
  }
  startNs_ = steadyNs();
  accepting_ = true;
  active_ = true;
  thread_ = std::thread([this] { run(); });
  return true;
}

bool CaptureRecorder::recording() const { return active_.load(); }

std::uint64_t CaptureRecorder::elapsedUs() const { return active_.load() ? nowUs() : 0; }

std::uint64_t CaptureRecorder::screensQueued() const { return screensQueued_.load(); }

CaptureRecorder::Slot* CaptureRecorder::reserveLocked() {
  if (!accepting_) return nullptr;
  if (count_ == slots_.size()) {
    // The disk is behind by a whole queue: end the file with what it has rather than
    // make the live view wait or leave a hole in the recording.
    endBy(RecordingEnd::DiskTooSlow);
    return nullptr;
  }
  Slot* slot = &slots_[(head_ + count_) % slots_.size()];
  return slot;
}

void CaptureRecorder::endBy(RecordingEnd end) {
  accepting_ = false;
  active_ = false;
  stopWanted_ = true;
  endReason_ = end;
  wake_.notify_one();
}

void CaptureRecorder::transferCompleted(TransferEnd end, std::uint32_t bytesReturned,
                                        std::span<const std::uint8_t> inData) {
  if (!active_.load(std::memory_order_relaxed) || inData.size() != screen::kTransferBytes) return;
  const std::uint64_t time = nowUs();
  std::lock_guard lock(mutex_);
  Slot* slot = reserveLocked();
  if (!slot) return;
  slot->kind = EventKind::Screen;
  slot->timeUs = time;
  slot->end = end;
  slot->bytes = bytesReturned;
  std::memcpy(slot->screen.data(), inData.data(), screen::kTransferBytes);
  ++count_;
  screensQueued_.fetch_add(1, std::memory_order_relaxed);
  wake_.notify_one();
}

void CaptureRecorder::recordSent(SentRecord kind, std::span<const std::uint8_t> record, bool ok,
                                 std::uint32_t bytesReturned, const QString& logLine) {
  const bool connect = IsConnectCommand(kind, record);
  if (!connect && !active_.load()) return;
  const std::uint64_t time = nowUs();
  const QByteArray text = logLine.toUtf8();
  CommandEvent command;
  command.kind = static_cast<CommandKind>(kind);
  command.ok = ok;
  command.bytesReturned = bytesReturned;
  command.record.assign(record.begin(), record.end());
  command.logLine.assign(text.constData(), static_cast<std::size_t>(text.size()));
  std::lock_guard lock(mutex_);
  if (connect) lastConnect_ = command;
  if (!active_.load()) return;
  Slot* slot = reserveLocked();
  if (!slot) return;
  slot->kind = EventKind::Command;
  slot->timeUs = time;
  slot->command = std::move(command);
  ++count_;
  wake_.notify_one();
}

void CaptureRecorder::unitsGone() {
  std::lock_guard lock(mutex_);
  lastConnect_.reset();  // the next unit's session starts with a connect of its own
  if (accepting_) endBy(RecordingEnd::UnitsGone);
}

bool CaptureRecorder::writeSlot(const Slot& slot) {
  if (slot.kind == EventKind::Screen)
    return writer_->addScreen(slot.timeUs, slot.end == TransferEnd::Ok, slot.bytes,
                              std::span<const std::uint8_t, screen::kTransferBytes>(slot.screen.data(),
                                                                                    screen::kTransferBytes),
                              static_cast<std::uint8_t>(slot.end));
  return writer_->addCommand(slot.timeUs, slot.command);
}

void CaptureRecorder::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, kIdleFlush, [this] { return count_ > 0 || stopWanted_; });
    if (count_ > 0) {
      const Slot& slot = slots_[head_];
      lock.unlock();  // producers fill other slots meanwhile; this one stays counted
      const bool written = writeSlot(slot);
      lock.lock();
      head_ = (head_ + 1) % slots_.size();
      --count_;
      if (!written) {
        endBy(RecordingEnd::WriteFailed);
        count_ = 0;  // nothing more can reach the file
      }
      continue;
    }
    if (stopWanted_) break;
    if (writer_->hasPendingEvents()) {
      lock.unlock();
      const bool written = writer_->flushChunk();
      lock.lock();
      if (!written) endBy(RecordingEnd::WriteFailed);
    }
  }
  const RecordingEnd end = endReason_;
  const std::uint64_t duration = nowUs();
  lock.unlock();
  RecordingSummary summary;
  summary.end = end;
  summary.closedProperly = writer_->finish();
  // A chunk the disk refused is not in the file, though its events were added.
  summary.screens = writer_->screensWritten();
  summary.commands = writer_->commandsWritten();
  summary.bytes = writer_->bytesWritten();
  summary.durationUs = duration;
  summary.error = writer_->errorText();
  if (!summary.closedProperly) qCWarning(lcRecord, "capture not closed properly: %s", summary.error.c_str());
  lock.lock();
  last_ = summary;
  haveLast_ = true;
  const EndListener listener = end != RecordingEnd::Stopped ? endListener_ : EndListener{};
  lock.unlock();
  if (listener) listener(summary);
}

RecordingSummary CaptureRecorder::stop() {
  {
    std::lock_guard lock(mutex_);
    if (accepting_) endBy(RecordingEnd::Stopped);
  }
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  writer_.reset();
  return haveLast_ ? last_ : RecordingSummary{};
}

}  // namespace qx::record
