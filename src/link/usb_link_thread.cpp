// The data thread's life as the link window manages it: create, cancel, pause, continue.

#include "link/usb_link.h"
#include "link/usb_thread.h"

namespace qx {

void UsbLink::CreateUSBThread(const QString& devicePath) {
  if (DataThread_) CancelUSBThread();
  if (view_.SelectedUnit() < 0) {
    view_.AddMessLine(QStringLiteral("No connected devices, No USB data thread!"));
    view_.SetTimerEnabled(false);
    return;
  }
  // The replaced object has ended (cancelled above); freeing it closes its handle.
  DataThread_.reset();
  DataThread_ = std::make_unique<TUSB_Thread>(driver_, drawVideoData_);
  OpenFailure failure = OpenFailure::None;
  if (!DataThread_->CreateHandle(devicePath, &failure)) {
    view_.AddMessLine(QStringLiteral("Unknown Handle!"));
    // The connect sequence opened the command handle on the same node just before and
    // has explained a refusal already; say it once.
    if (!(lastCommandOpenFailure_ == failure && lastCommandOpenPath_ == devicePath))
      ExplainOpenFailure(devicePath, failure);
    view_.SetTimerEnabled(false);
    return;
  }
  DataThread_->SleepTime = kDataThreadSleepTimeMs;
  DataThread_->Tap = tap_;
  DataThread_->SetReport([this](const QString& line) { view_.AddPlainLine(line); });
  DataThread_->SetPriorityBelowNormal();
  DataThread_->Start();
  view_.SetStatusText(kStatusConnection, QStringLiteral("QX4470 connected!!!"));
  view_.AddMessLine(QStringLiteral("Start USB Data Thread!"));
  view_.SetTimerEnabled(true);
  view_.SetDataThreadState(DataThreadState::Running);
}

void UsbLink::CancelUSBThread() {
  if (!DataThread_) {
    view_.AddMessLine(QStringLiteral("No data thread!"));
    return;
  }
  DataThread_->Resume();  // a paused or never-started loop must run to see the stop flag
  DataThread_->Terminate();
  DataThread_->WaitFor();  // serves the thread's pending drawing meanwhile
  view_.AddMessLine(DataThread_->CancelAndCloseFile() ? QStringLiteral("USB data thread Destroed!")
                                                      : QStringLiteral("Can not close thread!"));
  view_.SetDataThreadState(DataThreadState::None);
  view_.SetStatusText(kStatusConnection, QStringLiteral("QX4470 not connected!!!"));
}

void UsbLink::SuspendUSBThread() {
  if (!DataThread_) return;
  if (DataThread_->Suspended()) {
    view_.AddMessLine(QStringLiteral("USB data thread had stopped!"));
    return;
  }
  DataThread_->Suspend();
  view_.AddMessLine(QStringLiteral("USB data thread stopped!"));
  view_.SetDataThreadState(DataThreadState::Paused);
}

void UsbLink::ResumeUSBThread() {
  if (!DataThread_) return;
  if (DataThread_->Suspended()) {
    DataThread_->Resume();
    view_.AddMessLine(QStringLiteral("USB data thread continued!"));
    view_.SetDataThreadState(DataThreadState::Running);
    return;
  }
  view_.AddMessLine(QStringLiteral("USB data thread had work!"));
}

void UsbLink::SetLinkTap(LinkTap* tap) {
  tap_ = tap;
  if (DataThread_) DataThread_->Tap = tap;
}

std::int32_t UsbLink::TakeSummCount() {
  return DataThread_ ? DataThread_->SummCount.exchange(0) : 0;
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
