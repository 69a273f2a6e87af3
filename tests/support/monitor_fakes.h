#pragma once
// Small stand-ins for the link's seams, for the link window's tests: a device source that
// holds a few hand-made units, and a driver that opens nothing.

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "link/device_source.h"
#include "link/driver.h"
#include "link/protocol.h"

namespace qx::testing {

class FakeDeviceSource : public DeviceSource {
 public:
  struct Unit {
    Device device;
    std::map<std::uint32_t, std::vector<std::uint8_t>> properties;
  };

  // Property values in the source's raw forms.
  static std::vector<std::uint8_t> Text(std::string_view text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
  }
  static std::vector<std::uint8_t> List(std::initializer_list<std::string_view> entries) {
    std::vector<std::uint8_t> bytes;
    for (std::string_view entry : entries) {
      bytes.insert(bytes.end(), entry.begin(), entry.end());
      bytes.push_back(0);
    }
    bytes.push_back(0);
    return bytes;
  }
  static std::vector<std::uint8_t> Number(std::uint32_t value) {
    std::vector<std::uint8_t> bytes(4);
    le::put32(bytes, 0, value);
    return bytes;
  }

  // A unit that discovery accepts: it carries the interface unit's hardware id.
  Unit& AddInterfaceUnit(std::uint32_t instance, const std::string& path, std::string_view name) {
    Unit unit;
    unit.device = {instance, path, "key-" + std::to_string(instance)};
    unit.properties[property::kHardwareId] = List({wire::kHardwareId});
    unit.properties[property::kPhysicalDeviceObjectName] = Text(name);
    units.push_back(std::move(unit));
    return units.back();
  }

  std::optional<std::vector<Device>> listDevices() override {
    ++listCalls;
    std::vector<Device> devices;
    for (const Unit& unit : units) devices.push_back(unit.device);
    return devices;
  }

  bool readProperty(const Device& device, std::uint32_t code, std::span<std::uint8_t> buffer) override {
    const auto unit = std::find_if(units.begin(), units.end(), [&](const Unit& u) {
      return u.device.instance == device.instance;
    });
    if (unit == units.end()) return false;
    const auto value = unit->properties.find(code);
    if (value == unit->properties.end() || value->second.size() > buffer.size()) return false;
    std::memcpy(buffer.data(), value->second.data(), value->second.size());
    return true;
  }

  std::vector<Unit> units;
  int listCalls = 0;
};

// Opens nothing: every open fails as if the unit had gone, or throws when told to.
class NullDriver : public Driver {
 public:
  std::unique_ptr<DeviceHandle> open(const std::string&, Access, OpenFailure* failure) override {
    ++openCalls;
    if (throwOnOpen) throw std::runtime_error("driver failure");
    if (failure) *failure = OpenFailure::NotFound;
    return nullptr;
  }

  bool throwOnOpen = false;
  int openCalls = 0;
};

// Opens every unit, and every handle refuses every request at once, as a driver does
// for a unit that stopped answering: a data thread starts and runs, receiving nothing.
class RefusingDriver : public Driver {
 public:
  class Handle : public DeviceHandle {
   public:
    bool submit(std::uint32_t, std::span<std::uint8_t>, Completion&) override { return false; }
    bool cancel() override { return true; }
    Recovery clearHalt(std::uint8_t) override { return Recovery::Failed; }
    Recovery reset() override { return Recovery::Failed; }
  };

  std::unique_ptr<DeviceHandle> open(const std::string&, Access, OpenFailure*) override {
    return std::make_unique<Handle>();
  }
};

}  // namespace qx::testing
