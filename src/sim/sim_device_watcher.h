#pragma once
// The device watcher over a simulated bus: every plug and unplug on the bus, from
// whichever thread did it, reaches the listener as kDevNodesChanged on the thread that
// started the watcher (the main thread), later, through its event loop, as udev's
// notices do.

#include <memory>

#include "link/device_watcher.h"

namespace qx::sim {

class SimBus;

class SimDeviceWatcher : public DeviceWatcher {
 public:
  explicit SimDeviceWatcher(std::shared_ptr<SimBus> bus);
  ~SimDeviceWatcher() override;  // notices not yet delivered are dropped

  SimDeviceWatcher(const SimDeviceWatcher&) = delete;
  SimDeviceWatcher& operator=(const SimDeviceWatcher&) = delete;

  // Call on the thread whose event loop is to deliver. A second start only replaces the
  // listener.
  bool start(Listener listener) override;

 private:
  struct Relay;
  std::shared_ptr<SimBus> bus_;
  std::shared_ptr<Relay> relay_;
  int listenerId_ = 0;
};

}  // namespace qx::sim
