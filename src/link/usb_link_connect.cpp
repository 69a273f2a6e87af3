// The connection manager: on every "devices changed" notification the link is torn down,
// the units are discovered again and the first one is connected.

#include "link/device_watcher.h"
#include "link/protocol.h"
#include "link/usb_link.h"

namespace qx {

// Any event other than kDevNodesChanged is only logged, as eight upper-case hex digits. A
// nodes-changed event stops the data thread and rediscovers the units. If one was found, it opens
// the command handle, sends the connect command and starts a new thread.
void UsbLink::WMDeviceChange(std::uint32_t eventType) {
  if (eventType != kDevNodesChanged) {
    const QString hex = QStringLiteral("%1").arg(eventType, 8, 16, QLatin1Char('0')).toUpper();
    emit PlainLine(QStringLiteral("Other event ") + hex + QLatin1Char('h'));
    return;
  }
  emit MessLine(QStringLiteral(" "));
  emit MessLine(QStringLiteral("USB event DBT_DEVNODES_CHANGED"));
  ResumeUSBThread();  // a thread paused by hand must run to see its stop flag
  // The old thread and its read handle end before the list they came from is replaced.
  CancelUSBThread();
  RefreshDeviceList();
  if (unitNames_.isEmpty()) {
    emit ConnectionChanged(LinkConnection::NoUnit, QString());
    if (tap_) tap_->unitsGone();
    return;
  }
  // A failed open does not stop the sequence: the connect command is still sent (and logged Bad),
  // and a thread is still tried.
  emit MessLine(OpenCommandHandle(SelectedDevicePath_) ? QStringLiteral("Command Handle Good")
                                                      : QStringLiteral("Command Handle Invalid"));
  SetQXCommand(wire::kCommandConnect, 0);
  CreateUSBThread(SelectedDevicePath_);
  emit ConnectionChanged(LinkConnection::UnitConnected, SelectedUnitName());
}

void UsbLink::RefreshDeviceList() {
  EnumerateDevices(DeviceList_, source_);
  unitNames_.clear();
  selectedUnit_ = -1;
  // unitNames_ is filled in DeviceList_ order, so an index means the same unit in both.
  for (const auto& record : *DeviceList_) {
    emit MessLine(QStringLiteral("String=  ") + record->PhysDevObjName());
    unitNames_.append(record->PhysDevObjName());
  }
  emit UnitsListed(unitNames_);
  SelectFirstUnit();
  emit MessLine(QString());
  emit MessLine(QStringLiteral("Connected %1 QXC2207 devices").arg(unitNames_.size()));
  emit MessLine(QString());
}

void UsbLink::SelectFirstUnit() {
  if (unitNames_.isEmpty()) return;
  selectedUnit_ = 0;
  SelectedDevicePath_ = DeviceList_->front()->DevicePath();
  emit UnitSelected(selectedUnit_);
}

// An out-of-range index gives -1; with 3 units, 3 gives -1. Only the index changes, not
// SelectedDevicePath_.
void UsbLink::SelectUnit(int index) {
  selectedUnit_ = index >= 0 && index < unitNames_.size() ? index : -1;
  emit UnitSelected(selectedUnit_);
}

// value() yields an empty text for an index past the end.
QString UsbLink::SelectedUnitName() const { return selectedUnit_ >= 0 ? unitNames_.value(selectedUnit_) : QString(); }

}  // namespace qx
