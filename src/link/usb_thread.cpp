#include "link/usb_thread.h"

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

void TUSB_Thread::AwaitBounded(bool accepted, Completion& done) {
  // A refused request sets no event: the wait runs its full time-out, which paces the
  // loop while the unit refuses (after an unplug, say).
  if (done.event.wait(std::chrono::milliseconds(SleepTime))) return;
  if (!accepted) return;
  // Still in flight: the record is about to be reused (or to go out of scope), so the
  // request must end here. cancel() returns once its completion has run.
  USBHandle->cancel();
  done.event.reset();
}

void TUSB_Thread::ReportTransfer() {
  CompletedTransfers.fetch_add(1, std::memory_order_relaxed);
  if (LinkTap* tap = Tap.load(std::memory_order_acquire))
    tap->transferCompleted(Overlap.succeeded.load(), Overlap.bytesReturned.load(), InData);
}

void TUSB_Thread::SetTransferSize() {
  auto record = wire::makeSetTransferSizeRecord();
  Completion done;
  const bool accepted = USBHandle && USBHandle->submit(wire::kIoctlSetTransferSize, record, done);
  AwaitBounded(accepted, done);
}

void TUSB_Thread::Execute() {
  SetTransferSize();
  Overlap.clear();
  SummCount = 0;
  while (!Terminated()) {
    if (!WaitWhilePaused()) break;  // a pause holds here, between passes only
    wire::rebuildBulkInHeader(BulkINData);
    Overlap.clear();
    const bool accepted =
        USBHandle && USBHandle->submit(wire::kIoctlSendNonEp0Transfer, BulkINData, Overlap);
    Synchronize(drawCall_);  // draws the previous pass's screen while this one travels
    AwaitBounded(accepted, Overlap);
    std::copy_n(BulkINData.begin() + wire::kHeaderSize, wire::kScreenBytes, InData.begin());
    SummCount.fetch_add(static_cast<std::int32_t>(Overlap.bytesReturned.load()));
    if (accepted) ReportTransfer();
  }
}

}  // namespace qx
