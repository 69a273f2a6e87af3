#pragma once
// The device source over a simulated bus: the devices attached to it now, in the bus's
// order, with the property values the bus holds for them. Plays the part udev plays for
// real units, so discovery runs the same code in demo mode and in tests.

#include <memory>

#include "link/device_source.h"

namespace qx::sim {

class SimBus;

class SimDeviceSource : public DeviceSource {
 public:
  // Shares the bus: it stays alive as long as the source does.
  explicit SimDeviceSource(std::shared_ptr<SimBus> bus);

  // Device::instance is the device's number on the bus, Device::key its device path.
  std::optional<std::vector<Device>> listDevices() override;

  // A device unplugged since it was listed has no properties any more, as with udev.
  bool readProperty(const Device& device, std::uint32_t code,
                    std::span<std::uint8_t> buffer) override;

 private:
  std::shared_ptr<SimBus> bus_;
};

}  // namespace qx::sim
