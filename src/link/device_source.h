#pragma once
// The device-source seam: the platform's list of attached devices that the unit's driver
// could serve, with each device's path and properties. Discovery (link/usb_pnp_info.*)
// filters and records them; it is the same code for the udev source and the simulated one.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qx {

// Property codes, as the device records name the properties they hold.
namespace property {
inline constexpr std::uint32_t kDeviceDesc = 0;
inline constexpr std::uint32_t kHardwareId = 1;
inline constexpr std::uint32_t kCompatibleIds = 2;
inline constexpr std::uint32_t kService = 4;
inline constexpr std::uint32_t kClass = 7;
inline constexpr std::uint32_t kClassGuid = 8;
inline constexpr std::uint32_t kDriver = 9;
inline constexpr std::uint32_t kConfigFlags = 0x0A;
inline constexpr std::uint32_t kMfg = 0x0B;
inline constexpr std::uint32_t kFriendlyName = 0x0C;
inline constexpr std::uint32_t kLocationInformation = 0x0D;
inline constexpr std::uint32_t kPhysicalDeviceObjectName = 0x0E;
inline constexpr std::uint32_t kCapabilities = 0x0F;
inline constexpr std::uint32_t kUiNumber = 0x10;
inline constexpr std::uint32_t kUpperFilters = 0x11;
inline constexpr std::uint32_t kLowerFilters = 0x12;
inline constexpr std::uint32_t kBusTypeGuid = 0x13;
inline constexpr std::uint32_t kLegacyBusType = 0x14;
inline constexpr std::uint32_t kBusNumber = 0x15;
inline constexpr std::uint32_t kEnumeratorName = 0x16;
inline constexpr std::uint32_t kSecuritySds = 0x18;
inline constexpr std::uint32_t kDevType = 0x19;
inline constexpr std::uint32_t kExclusive = 0x1A;
inline constexpr std::uint32_t kCharacteristics = 0x1B;
inline constexpr std::uint32_t kAddress = 0x1C;
inline constexpr std::uint32_t kUiNumberDescFormat = 0x1E;
}  // namespace property

class DeviceSource {
 public:
  // One device as the source lists it.
  struct Device {
    std::uint32_t instance = 0;  // the source's own number for the device
    std::string devicePath;      // what Driver::open takes (8-bit text)
    std::string key;             // the source's handle to find the device again (e.g. syspath)
  };

  virtual ~DeviceSource() = default;

  // The devices present now, in the platform's order. nullopt when the list cannot be
  // obtained at all (discovery then yields no records).
  virtual std::optional<std::vector<Device>> listDevices() = 0;

  // Copies the raw bytes of property `code` of `device` to the start of `buffer`:
  // texts zero-terminated, string lists as zero-terminated pieces closed by an empty one,
  // numbers as 4 little-endian bytes. Returns false and leaves `buffer` untouched when the
  // device has no such property or its value (terminators included) does not fit.
  virtual bool readProperty(const Device& device, std::uint32_t code,
                            std::span<std::uint8_t> buffer) = 0;
};

}  // namespace qx
