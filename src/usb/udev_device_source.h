#pragma once
// The device source on udev: the attached USB devices (not their interfaces), in udev's
// enumeration order, with their properties taken from udev and sysfs. Which udev or sysfs
// value stands for which property code is written down in one table in the .cpp.

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "link/device_source.h"

namespace qx {

class UdevDeviceSource : public DeviceSource {
 public:
  UdevDeviceSource();
  ~UdevDeviceSource() override;

  UdevDeviceSource(const UdevDeviceSource&) = delete;
  UdevDeviceSource& operator=(const UdevDeviceSource&) = delete;

  // Device::instance is the bus number in the high 16 bits and the device address in the
  // low 16 (bus 1, device 5 reads 00010005h); Device::key is the device's sysfs path.
  // A device without a device node cannot be opened and is left out.
  std::optional<std::vector<Device>> listDevices() override;

  bool readProperty(const Device& device, std::uint32_t code,
                    std::span<std::uint8_t> buffer) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qx
