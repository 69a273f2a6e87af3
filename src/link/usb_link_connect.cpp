// The connection manager: on every "devices changed" notification the link is torn down,
// the units are discovered again and the first one is connected.

#include "link/device_watcher.h"
#include "link/protocol.h"
#include "link/usb_link.h"

namespace qx {

void UsbLink::WMDeviceChange(std::uint32_t eventType) {
  if (eventType != kDevNodesChanged) {
    const QString hex = QStringLiteral("%1").arg(eventType, 8, 16, QLatin1Char('0')).toUpper();
    view_.AddPlainLine(QStringLiteral("Other event ") + hex + QLatin1Char('h'));
    return;
  }
  view_.AddMessLine(QStringLiteral(" "));
  view_.AddMessLine(QStringLiteral("USB event DBT_DEVNODES_CHANGED"));
  ResumeUSBThread();  // a thread paused by hand must run to see its stop flag
  CancelUSBThread();
  RefreshDeviceList();
  if (view_.UnitItemCount() == 0) {
    view_.SetStatusText(kStatusConnection, QStringLiteral("No connection with QXC2207!!!"));
    if (tap_) tap_->unitsGone();
    return;
  }
  view_.AddMessLine(OpenCommandHandle(SelectedDevicePath_) ? QStringLiteral("Command Handle Good")
                                                           : QStringLiteral("Command Handle Invalid"));
  SetQXCommand(wire::kCommandConnect, 0);
  CreateUSBThread(SelectedDevicePath_);
  view_.SetStatusText(kStatusConnection, view_.SelectedUnitText());
}

void UsbLink::RefreshDeviceList() {
  EnumerateDevices(DeviceList_, source_);
  view_.ClearUnitItems();
  for (const auto& record : *DeviceList_) {
    view_.AddMessLine(QStringLiteral("String=  ") + record->PhysDevObjName());
    view_.AddUnitItem(record->PhysDevObjName());
  }
  // The path is read from record 0 itself: the window's item count alone does not prove
  // that the record exists.
  if (view_.UnitItemCount() > 0 && !DeviceList_->empty()) {
    view_.SetSelectedUnit(0);
    SelectedDevicePath_ = DeviceList_->front()->DevicePath();
  }
  view_.AddMessLine(QString());
  view_.AddMessLine(QStringLiteral("Connected %1 QXC2207 devices").arg(view_.UnitItemCount()));
  view_.AddMessLine(QString());
}

}  // namespace qx
