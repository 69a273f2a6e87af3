/*
 * Builds the replay's property table from the capture header, then answers property reads from it
 * for the one listed device, whose key, path and name are all devicePath_.
 */
#include "record/replay_device_source.h"

#include <cstring>

#include "link/protocol.h"

namespace qx::record {

namespace {

// Appends `terminators` zero bytes; the hardware id gets two.
std::vector<std::uint8_t> zeroTerminated(const std::string& text, int terminators = 1) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.insert(bytes.end(), static_cast<std::size_t>(terminators), 0);
  return bytes;
}

}  // namespace

ReplayDeviceSource::ReplayDeviceSource(const CaptureHeader& header, std::string devicePath,
                                       const std::string& fallbackName)
    : devicePath_(std::move(devicePath)) {
  for (const UnitProperty& p : header.properties) properties_[p.code] = p.value;
  // Discovery lists only devices whose hardware ids name the unit, under their object
  // name: make sure both are there.
  properties_[property::kHardwareId] = zeroTerminated(wire::kHardwareId, 2);
  // The hardware id is always replaced. An object name the header kept stays, and only a missing
  // one falls back to the header's unit name or to fallbackName.
  if (!properties_.count(property::kPhysicalDeviceObjectName))
    properties_[property::kPhysicalDeviceObjectName] =
        zeroTerminated(header.unitName.empty() ? fallbackName : header.unitName);
}

std::optional<std::vector<DeviceSource::Device>> ReplayDeviceSource::listDevices() {
  return std::vector<Device>{Device{0, devicePath_, devicePath_}};
}

bool ReplayDeviceSource::readProperty(const Device& device, std::uint32_t code, std::span<std::uint8_t> buffer) {
  if (device.key != devicePath_) return false;
  const auto found = properties_.find(code);
  // A value longer than the buffer fails instead of being cut; a shorter one fills only its own
  // length.
  if (found == properties_.end() || found->second.size() > buffer.size()) return false;
  std::memcpy(buffer.data(), found->second.data(), found->second.size());
  return true;
}

}  // namespace qx::record
