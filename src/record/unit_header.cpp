/*
 * Builds the header for a new capture: it stamps the program version, the wall-clock time in
 * milliseconds since the epoch, the unit name and the device path, and then adds the raw
 * properties of the device whose path matches. A null source, an empty path or a failed device
 * listing gives a header with no properties. readRaw finds each property's length with two fills
 * of one 16 KiB heap buffer. Properties the source reports absent are left out.
 */
#include "record/unit_header.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

namespace qx::record {

namespace {

constexpr std::size_t kLargestProperty = 16384;  // a string list, as discovery reads it

// Every code a device record may hold.
constexpr std::array<std::uint32_t, 26> kPropertyCodes = {
    property::kDeviceDesc, property::kHardwareId, property::kCompatibleIds, property::kService,
    property::kClass, property::kClassGuid, property::kDriver, property::kConfigFlags, property::kMfg,
    property::kFriendlyName, property::kLocationInformation, property::kPhysicalDeviceObjectName,
    property::kCapabilities, property::kUiNumber, property::kUpperFilters, property::kLowerFilters,
    property::kBusTypeGuid, property::kLegacyBusType, property::kBusNumber, property::kEnumeratorName,
    property::kSecuritySds, property::kDevType, property::kExclusive, property::kCharacteristics,
    property::kAddress, property::kUiNumberDescFormat};

// The source copies a value only when it fits and says nothing of its length. Reading
// it twice, into buffers filled with two different patterns, shows how far it wrote.
std::vector<std::uint8_t> readRaw(DeviceSource& source, const DeviceSource::Device& device, std::uint32_t code,
                                  bool* present) {
  auto buffer = std::make_unique<std::array<std::uint8_t, kLargestProperty>>();
  std::size_t end = 0;
  for (const std::uint8_t pattern : {std::uint8_t{0xA5}, std::uint8_t{0x5A}}) {
    buffer->fill(pattern);
    *present = source.readProperty(device, code, *buffer);
    // If either pass finds the property absent, the result is empty and `present` is false.
    if (!*present) return {};
    std::size_t written = buffer->size();
    while (written > 0 && (*buffer)[written - 1] == pattern) --written;
    // A value's last byte cannot equal both patterns, so at least one pass trims to the true end.
    // For example, a 10-byte value ending in 0xA5 trims to 9 on the first pass and stays 10 on the
    // second, and the maximum is 10.
    end = std::max(end, written);
  }
  return std::vector<std::uint8_t>(buffer->begin(), buffer->begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace

CaptureHeader makeCaptureHeader(const std::string& programVersion, DeviceSource* source,
                                const std::string& devicePath, const std::string& unitName) {
  CaptureHeader header;
  header.programVersion = programVersion;
  header.startTimeMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  header.unitName = unitName;
  header.devicePath = devicePath;
  if (!source || devicePath.empty()) return header;
  const auto devices = source->listDevices();
  if (!devices) return header;
  for (const auto& device : *devices) {
    // The comparison is exact. Only the first device with this path is read, because of the break
    // below.
    if (device.devicePath != devicePath) continue;
    for (const std::uint32_t code : kPropertyCodes) {
      bool present = false;
      auto value = readRaw(*source, device, code, &present);
      // A present property whose value is zero bytes long is still kept, with an empty value.
      if (present) header.properties.push_back(UnitProperty{code, std::move(value)});
    }
    break;
  }
  return header;
}

}  // namespace qx::record
