#include "link/usb_link.h"

#include "link/usb_thread.h"

namespace qx {

UsbLink::UsbLink(Driver& driver, DeviceSource& source, LinkView& view, FrameSink drawVideoData)
    : driver_(driver), source_(source), view_(view), drawVideoData_(std::move(drawVideoData)) {}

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
