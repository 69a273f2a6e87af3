#include "link/usb_thread.h"

#include <QStringList>
#include <algorithm>
#include <chrono>

namespace qx {

TUSB_Thread::TUSB_Thread(Driver& driver, FrameSink drawVideoData)
    : driver_(driver), drawVideoData_(std::move(drawVideoData)), drawCall_([this] { DrawInData(); }) {}

TUSB_Thread::~TUSB_Thread() {
  // The loop uses the members below; it must be gone before they are. Terminate also
  // wakes a paused loop; a thread never started has nothing to wait for.
  Terminate();
  WaitFor();
}

bool TUSB_Thread::CreateHandle(const QString& dPath, OpenFailure* failure) {
  USBHandle = driver_.open(dPath.toStdString(), Access::Read, failure);
  closed_ = false;
  return USBHandle != nullptr;
}

bool TUSB_Thread::CancelAndCloseFile() {
  if (USBHandle) {
    closeResult_ = USBHandle->cancel();
    USBHandle.reset();
    closed_ = true;
    return closeResult_;
  }
  return closed_ && closeResult_;
}

void TUSB_Thread::DrawInData() {
  if (drawVideoData_) drawVideoData_(InData);
}

bool TUSB_Thread::AwaitBounded(bool accepted, Completion& done) {
  // A refused request sets no event: the wait runs its full time-out, which paces the
  // loop while the unit refuses (after an unplug, say).
  if (done.event.wait(std::chrono::milliseconds(SleepTime))) return true;
  if (!accepted) return false;
  // Still in flight: the record is about to be reused (or to go out of scope), so the
  // request must end here. cancel() returns once its completion has run.
  USBHandle->cancel();
  done.event.reset();
  return false;
}

void TUSB_Thread::ReportTransfer() {
  CompletedTransfers.fetch_add(1, std::memory_order_relaxed);
  if (LinkTap* tap = Tap.load(std::memory_order_acquire))
    tap->transferCompleted(Overlap.end.load(), Overlap.bytesReturned.load(), InData);
}

void TUSB_Thread::SetTransferSize() {
  auto record = wire::makeSetTransferSizeRecord();
  Completion done;
  const bool accepted = USBHandle && USBHandle->submit(wire::kIoctlSetTransferSize, record, done);
  AwaitBounded(accepted, done);
}

void TUSB_Thread::Execute() {
  using Clock = StreamRecovery::Clock;
  SetTransferSize();
  Overlap.clear();
  SummCount = 0;
  while (!Terminated()) {
    if (!WaitWhilePaused()) break;  // a pause holds here, between passes only
    const Clock::time_point passStart = Clock::now();
    wire::rebuildBulkInHeader(BulkINData);
    Overlap.clear();
    const bool accepted =
        USBHandle && USBHandle->submit(wire::kIoctlSendNonEp0Transfer, BulkINData, Overlap);
    Synchronize(drawCall_);  // draws the previous pass's screen while this one travels
    const bool ended = AwaitBounded(accepted, Overlap);
    std::copy_n(BulkINData.begin() + wire::kHeaderSize, screen::kTransferBytes, InData.begin());
    SummCount.fetch_add(static_cast<std::int32_t>(Overlap.bytesReturned.load()));
    if (accepted) ReportTransfer();

    const PassEnd end = !accepted         ? PassEnd::Refused
                        : !ended          ? PassEnd::NoAnswer
                        : Overlap.succeeded ? PassEnd::Screen
                                            : PassEnd::TransferFailed;
    if (end == PassEnd::Screen) {
      if (Overlap.bytesReturned == screen::kTransferBytes) ScreensReceived.fetch_add(1);
      Report(recovery_.screenArrived().lines);
      continue;
    }
    Recover(end, Clock::now());
    // A transfer that failed at once must not make the next pass follow at once: the
    // loop would spin, with a drawing on the main thread each time.
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - passStart);
    const std::chrono::milliseconds period(SleepTime);
    if (spent < period && !SleepUnlessTerminated(period - spent)) break;
  }
}

void TUSB_Thread::Recover(PassEnd end, StreamRecovery::Clock::time_point now) {
  const StreamRecovery::Decision decision = end == PassEnd::TransferFailed
                                                ? recovery_.transferFailed(Overlap.end.load(), now)
                                                : recovery_.passWithoutScreen(now);
  Report(decision.lines);
  TakeStep(decision.step);
}

void TUSB_Thread::TakeStep(StreamRecovery::Step step) {
  if (!USBHandle) return;
  switch (step) {
    case StreamRecovery::Step::None:
      return;
    case StreamRecovery::Step::ClearHalt:
      Report({recovery_.clearHaltEnded(USBHandle->clearHalt(wire::kBulkInEndpoint))});
      return;
    case StreamRecovery::Step::Reset: {
      const Recovery result = USBHandle->reset();
      Report({recovery_.resetEnded(result)});
      // A unit that was started afresh has forgotten what it was told.
      if (result == Recovery::Done) SetTransferSize();
      return;
    }
  }
}

void TUSB_Thread::Report(const QStringList& lines) {
  // Once stopping, the main thread waits in CancelUSBThread or in the link's end, where
  // the windows may be going away: a line then is dropped.
  if (!report_ || Terminated()) return;
  for (const QString& line : lines) {
    if (line.isEmpty()) continue;
    const std::function<void()> call = [this, &line] { report_(line); };
    Synchronize(call);
  }
}

}  // namespace qx
