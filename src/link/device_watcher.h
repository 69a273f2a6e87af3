#pragma once
// The device-watcher seam: tells the link window that the set of devices changed.
// The udev monitor is the real side; the simulated units have their own.

#include <cstdint>
#include <functional>

namespace qx {

// The event type of "a device was added or removed".
inline constexpr std::uint32_t kDevNodesChanged = 7;

class DeviceWatcher {
 public:
  using Listener = std::function<void(std::uint32_t eventType)>;

  virtual ~DeviceWatcher() = default;

  // `listener` is called on the main thread, once for every device added or removed,
  // and when a device announced earlier becomes ready for use, with kDevNodesChanged. Returns false when the watcher cannot watch (it then never calls).
  virtual bool start(Listener listener) = 0;
};

}  // namespace qx
