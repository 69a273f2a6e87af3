/*
 * Adapts a SimBus to DeviceSource: listing snapshots the attached devices, and each property read
 * looks the device up again by path.
 */
#include "sim/sim_device_source.h"

#include <cstring>

#include "sim/sim_bus.h"

namespace qx::sim {

SimDeviceSource::SimDeviceSource(std::shared_ptr<SimBus> bus) : bus_(std::move(bus)) {}

std::optional<std::vector<DeviceSource::Device>> SimDeviceSource::listDevices() {
  std::vector<Device> devices;
  for (const SimDevice& d : bus_->attachedDevices()) {
    devices.push_back(Device{d.number, d.devicePath, d.devicePath});
  }
  return devices;
}

bool SimDeviceSource::readProperty(const Device& device, std::uint32_t code,
                                   std::span<std::uint8_t> buffer) {
  const auto current = bus_->device(device.key);
  if (!current || !current->attached) return false;
  const auto bytes = current->rawProperty(code);
  // A missing value, or one larger than the buffer, gives false with nothing written; a value that
  // fits leaves the buffer's remaining bytes untouched.
  if (!bytes || bytes->size() > buffer.size()) return false;
  std::memcpy(buffer.data(), bytes->data(), bytes->size());
  return true;
}

}  // namespace qx::sim
