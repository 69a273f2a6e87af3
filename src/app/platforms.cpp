/*
 * Builds the platforms a session runs on, each a driver, a device source and a device watcher:
 * real USB units through libusb and udev, simulated units on one shared bus, or a capture file
 * played back. The demo platform keeps its bus in keepAlive and in simulated, where SimulatedBusOf
 * finds it again. The replay platform keeps its playback alongside.
 */
#include "app/platforms.h"

#include <QLoggingCategory>
#include <algorithm>

#include "usb/libusb_driver.h"
#include "usb/udev_device_source.h"
#include "usb/udev_device_watcher.h"
#include "record/replay_device_source.h"
#include "record/replay_driver.h"
#include "sim/sim_bus.h"
#include "sim/sim_device_source.h"
#include "sim/sim_device_watcher.h"
#include "sim/sim_driver.h"

namespace qx::app {

namespace {

Q_LOGGING_CATEGORY(lcPlatform, "qx.platform")

constexpr double kDemoScreensPerSecond = 25.0;

// The simulated driver borrows its bus; this one also holds a share of it, so that the
// bus outlives the driver whatever order the platform's members go in.
class BusHoldingDriver : public qx::Driver {
 public:
  // driver_ is built from *bus_, which is already set here because bus_ is declared before
  // driver_.
  explicit BusHoldingDriver(std::shared_ptr<qx::sim::SimBus> bus) : bus_(std::move(bus)), driver_(*bus_) {}

  std::unique_ptr<qx::DeviceHandle> open(const std::string& devicePath, qx::Access access,
                                         qx::OpenFailure* failure) override {
    return driver_.open(devicePath, access, failure);
  }

 private:
  std::shared_ptr<qx::sim::SimBus> bus_;  // declared first: goes last
  qx::sim::SimulatedDriver driver_;
};

}  // namespace

session::Platform makeUsbPlatform() {
  auto driver = std::make_unique<qx::LibusbDriver>();
  // An unusable driver still goes into the platform; the problem is only logged.
  if (!driver->usable()) qCWarning(lcPlatform, "libusb is not usable: no unit can be opened");
  session::Platform platform;
  platform.driver = std::move(driver);
  platform.source = std::make_unique<qx::UdevDeviceSource>();
  platform.watcher = std::make_unique<qx::UdevDeviceWatcher>();
  return platform;
}

session::Platform makeDemoPlatform(int units) {
  auto bus = std::make_shared<qx::sim::SimBus>();
  // Example: 0 units gives 1, and any count above kMaxUnits gives kMaxUnits.
  const int count = std::clamp(units, 1, qx::sim::SimBus::kMaxUnits);
  for (int i = 0; i < count; ++i) {
    // A unit that addUnit does not return is skipped, so the bus may end up with fewer units than
    // count.
    if (auto unit = bus->addUnit()) unit->setFrameRate(kDemoScreensPerSecond);
  }
  session::Platform platform;
  platform.driver = std::make_unique<BusHoldingDriver>(bus);
  platform.source = std::make_unique<qx::sim::SimDeviceSource>(bus);
  platform.watcher = std::make_unique<qx::sim::SimDeviceWatcher>(bus);
  platform.keepAlive = bus;
  platform.simulated = bus;
  return platform;
}

std::shared_ptr<qx::sim::SimBus> SimulatedBusOf(const session::Platform& platform) {
  // any_cast on a pointer yields null instead of throwing when simulated holds another type or
  // nothing at all.
  const auto* bus = std::any_cast<std::shared_ptr<qx::sim::SimBus>>(&platform.simulated);
  return bus ? *bus : nullptr;
}

session::Platform makeReplayPlatform(const std::string& path, bool loop, qx::record::CaptureError* error) {
  session::Platform platform;
  auto playback = qx::record::CapturePlayback::open(path, {loop}, error);
  // When the file cannot be played, the platform goes back empty: no driver, source or watcher,
  // and a null playback.
  if (!playback) return platform;
  // The replay's unit answers to one path of its own, which no real device node has.
  const std::string devicePath = "replay:" + path;
  // Example: "/tmp/a.cap" gives "a.cap"; a path without a slash stays whole, since npos plus one
  // wraps to zero.
  const std::string fileName = path.substr(path.find_last_of('/') + 1);
  platform.driver = std::make_unique<qx::record::ReplayDriver>(playback, devicePath);
  platform.source = std::make_unique<qx::record::ReplayDeviceSource>(playback->header(), devicePath, fileName);
  platform.watcher = std::make_unique<qx::record::ReplayDeviceWatcher>();
  platform.playback = playback;
  platform.replayFileName = fileName;
  return platform;
}

}  // namespace qx::app
