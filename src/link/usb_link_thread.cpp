// The data thread's life as the link window manages it: create, cancel, pause, continue;
// and the once-a-second measure of what it receives.

#include "link/usb_link.h"
#include "link/usb_thread.h"
#include "view/screen_format.h"

namespace qx {

void UsbLink::CreateUSBThread(const QString& devicePath) {
  if (DataThread_) CancelUSBThread();
  if (selectedUnit_ < 0) {
    emit MessLine(QStringLiteral("No connected devices, No USB data thread!"));
    SetMeasuring(false);
    return;
  }
  // The replaced object has ended (cancelled above); freeing it closes its handle.
  DataThread_.reset();
  DataThread_ = std::make_unique<TUSB_Thread>(driver_, drawVideoData_);
  OpenFailure failure = OpenFailure::None;
  if (!DataThread_->CreateHandle(devicePath, &failure)) {
    emit MessLine(QStringLiteral("Unknown Handle!"));
    // The connect sequence opened the command handle on the same node just before and
    // has explained a refusal already; say it once.
    if (!(lastCommandOpenFailure_ == failure && lastCommandOpenPath_ == devicePath))
      ExplainOpenFailure(devicePath, failure);
    SetMeasuring(false);
    return;
  }
  DataThread_->SleepTime = kDataThreadSleepTimeMs;
  DataThread_->Tap = tap_;
  DataThread_->SetReport([this](const QString& line) { emit PlainLine(line); });
  DataThread_->SetPriorityBelowNormal();
  DataThread_->Start();
  emit ConnectionChanged(LinkConnection::DataThreadStarted, SelectedUnitName());
  emit MessLine(QStringLiteral("Start USB Data Thread!"));
  SetMeasuring(true);
  SetThreadState(DataThreadState::Running);
}

void UsbLink::CancelUSBThread() {
  if (!DataThread_) {
    emit MessLine(QStringLiteral("No data thread!"));
    return;
  }
  DataThread_->Resume();  // a paused or never-started loop must run to see the stop flag
  DataThread_->Terminate();
  DataThread_->WaitFor();  // serves the thread's pending drawing meanwhile
  emit MessLine(DataThread_->CancelAndCloseFile() ? QStringLiteral("USB data thread Destroed!")
                                                 : QStringLiteral("Can not close thread!"));
  SetThreadState(DataThreadState::None);
  emit ConnectionChanged(LinkConnection::DataThreadEnded, SelectedUnitName());
}

void UsbLink::SuspendUSBThread() {
  if (!DataThread_) return;
  if (DataThread_->Suspended()) {
    emit MessLine(QStringLiteral("USB data thread had stopped!"));
    return;
  }
  DataThread_->Suspend();
  emit MessLine(QStringLiteral("USB data thread stopped!"));
  SetThreadState(DataThreadState::Paused);
}

void UsbLink::ResumeUSBThread() {
  if (!DataThread_) return;
  if (DataThread_->Suspended()) {
    DataThread_->Resume();
    emit MessLine(QStringLiteral("USB data thread continued!"));
    SetThreadState(DataThreadState::Running);
    return;
  }
  emit MessLine(QStringLiteral("USB data thread had work!"));
}

void UsbLink::SetLinkTap(LinkTap* tap) {
  tap_ = tap;
  if (DataThread_) DataThread_->Tap = tap;
}

std::int32_t UsbLink::TakeSummCount() {
  return DataThread_ ? DataThread_->SummCount.exchange(0) : 0;
}

void UsbLink::SetMeasuring(bool on) {
  // Switching on a running measure leaves its rhythm alone.
  if (!on) throughputTimer_.stop();
  else if (!throughputTimer_.isActive()) throughputTimer_.start();
  emit ThroughputMeasuring(on);
}

void UsbLink::SetThreadState(DataThreadState state) {
  threadState_ = state;
  emit DataThreadStateChanged(state);
}

void UsbLink::MeasureThroughput() {
  const std::int32_t bytes = TakeSummCount();
  // One division, so a rate that is a decimal half reads back as that half.
  emit ThroughputMeasured({bytes, bytes / static_cast<double>(screen::kTransferBytes)});
}

LinkPulse UsbLink::Pulse() const {
  // A thread whose open failed (never started), that was asked to stop, or that has ended
  // streams nothing; a paused one still counts as connected: its picture is frozen, not gone.
  const bool unitsListed = DeviceList_ && !DeviceList_->empty();
  if (!DataThread_ || !DataThread_->USBHandle || DataThread_->Terminated() || DataThread_->Finished())
    return {false, 0, false, unitsListed};
  return {true, DataThread_->ScreensReceived.load(), DataThread_->Suspended(), unitsListed};
}

}  // namespace qx
