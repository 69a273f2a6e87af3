#pragma once
// The device watcher on udev: a netlink monitor of udev's own notices for USB devices,
// read on the main thread as its socket becomes readable. Notices gather for a short
// settling time from the first one and are then delivered together: every device added
// or removed is reported as kDevNodesChanged, and so is a device bound to its driver
// (configured by the kernel, so its interface can be claimed) unless an add or remove is
// reported with it; other actions (unbind, change, ...) are not. Only USB devices are
// watched, not their interfaces, whose notices would repeat each plug.

#include <memory>

#include "link/device_watcher.h"

namespace qx {

class UdevDeviceWatcher : public DeviceWatcher {
 public:
  UdevDeviceWatcher();
  ~UdevDeviceWatcher() override;

  UdevDeviceWatcher(const UdevDeviceWatcher&) = delete;
  UdevDeviceWatcher& operator=(const UdevDeviceWatcher&) = delete;

  // Call on the main thread: the socket is watched by that thread's event loop. A second
  // start only replaces the listener.
  bool start(Listener listener) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qx
