#include "link/usb_link.h"

#include "link/usb_thread.h"

namespace qx {

namespace {
constexpr int kThroughputIntervalMs = 1000;
}

UsbLink::UsbLink(Driver& driver, DeviceSource& source, FrameSink drawVideoData, QObject* parent)
    : QObject(parent), driver_(driver), source_(source), drawVideoData_(std::move(drawVideoData)) {
  throughputTimer_.setObjectName(QStringLiteral("Timer"));
  throughputTimer_.setInterval(kThroughputIntervalMs);
  connect(&throughputTimer_, &QTimer::timeout, this, &UsbLink::MeasureThroughput);
}

UsbLink::~UsbLink() {
  // Shutdown is silent: the windows that would show a log line are going away. Commands
  // still waiting are dropped, the one in flight given up.
  commands_.reset();
  if (DataThread_) {
    DataThread_->Terminate();
    DataThread_->WaitFor();
    DataThread_.reset();
  }
  CommandHandle_.reset();
}

}  // namespace qx
