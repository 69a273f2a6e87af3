#pragma once
// The simulated USB bus: the devices attached to it, with the paths, names and property
// values a device source reports for them, and plug and unplug. Up to six QXC2207 units
// and any number of foreign devices (other vendor and product ids) may be attached.
//
// Each device gets a number when it is added (1, 2, ...) that it keeps for good:
// its device path is "/dev/bus/usb/sim/NNN" (three digits; not a real node) and its
// kernel-style name, reported as the physical device object name, is "sim-N". A device
// unplugged and plugged in again keeps both, and keeps its place in the list.
//
// Listeners hear every plug and unplug, called synchronously on the thread that plugged
// or unplugged, after the bus has changed and without the bus's lock held, so a listener
// may read the bus or change its listeners (a listener removed during a call may still
// hear that one event). Everything else is thread-safe too.
//
// Example (a device source and watcher over the bus):
//   SimBus bus;
//   auto unit = bus.addUnit();                        // "/dev/bus/usb/sim/001", "sim-1"
//   for (const SimDevice& d : bus.attachedDevices())  // what listDevices() reports
//     if (auto bytes = d.rawProperty(qx::property::kHardwareId)) ...;  // readProperty()
//   int id = bus.addListener([](const SimBusEvent& e) { /* post kDevNodesChanged */ });
//   bus.unplug(unit->devicePath());  bus.plugIn(...);  bus.removeListener(id);

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sim/sim_unit.h"

namespace qx::sim {

// A property value as the device setup service stores it.
using PropertyValue = std::variant<std::string, std::vector<std::string>, std::uint32_t>;

// A snapshot of one device on the bus.
struct SimDevice {
  std::uint32_t number = 0;  // given when added, never reused
  std::string devicePath;    // what Driver::open takes
  std::string kernelName;    // "sim-N", also the physical device object name
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint16_t revision = 0;  // bcdDevice
  bool isUnit = false;         // a QXC2207 unit (else a foreign device)
  bool attached = false;
  std::map<std::uint32_t, PropertyValue> properties;  // by qx::property code

  // The property's bytes as DeviceSource::readProperty delivers them: a text with its
  // terminating zero, a list as zero-terminated pieces closed by an empty one, a number
  // as 4 little-endian bytes. nullopt when the device has no such property.
  std::optional<std::vector<std::uint8_t>> rawProperty(std::uint32_t code) const;
};

struct SimBusEvent {
  enum class Kind { Plugged, Unplugged };
  Kind kind;
  std::string devicePath;
};

class SimBus {
 public:
  using Listener = std::function<void(const SimBusEvent&)>;
  static constexpr int kMaxUnits = 6;

  SimBus();
  // Units live while someone holds them; once the last holder lets go, handles still
  // open on a unit refuse every request.
  ~SimBus();
  SimBus(const SimBus&) = delete;
  SimBus& operator=(const SimBus&) = delete;

  // Attaches a new unit; null when kMaxUnits units are attached already.
  std::shared_ptr<SimUnit> addUnit();
  // Attaches a device that is not a unit; returns its device path.
  std::string addForeignDevice(std::uint16_t vendorId, std::uint16_t productId,
                               std::string description = "USB Mass Storage Device");

  // False when no device has that path, or it is already in that state. Unplugging a
  // unit ends its requests with failure; plugging in a unit fails when kMaxUnits units are
  // attached already.
  bool unplug(const std::string& devicePath);
  bool plugIn(const std::string& devicePath);

  std::vector<SimDevice> attachedDevices() const;  // in the order of their numbers
  std::optional<SimDevice> device(const std::string& devicePath) const;  // attached or not
  // The unit at `devicePath`, attached or not; null for a foreign or unknown path.
  std::shared_ptr<SimUnit> unit(const std::string& devicePath) const;
  std::vector<std::shared_ptr<SimUnit>> units() const;  // every unit ever added

  int addListener(Listener listener);
  void removeListener(int id);

 private:
  struct Entry {
    SimDevice device;
    std::shared_ptr<SimUnit> unit;  // null for a foreign device
  };

  std::uint32_t attachedUnitCount() const;
  void notify(const SimBusEvent& event);

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::map<int, Listener> listeners_;
  int nextListener_ = 1;
};

}  // namespace qx::sim
