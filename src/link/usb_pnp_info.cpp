/*
 * Reads device properties through DeviceSource into fixed buffers and decodes them as text, lists
 * of texts or 32-bit numbers, building one TUSBPnPInfo record per device from these reads.
 * EnumerateDevices asks the source for its devices and keeps only those whose hardware ids name
 * the unit. It reads the hardware id of each device first, so a full record is built only for a
 * match. Each reader's buffer bounds what it can return.
 */
#include "link/usb_pnp_info.h"

#include <array>
#include <cstring>

#include "link/protocol.h"

namespace qx {

namespace {

// Bytes up to the first zero (or the whole span), in the local 8-bit encoding.
QString decodePiece(const std::uint8_t* begin, std::size_t maxBytes) {
  // The search stops at maxBytes, so an unterminated buffer of 257 bytes decodes as all 257 bytes.
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(begin, 0, maxBytes));
  const std::size_t length = end ? static_cast<std::size_t>(end - begin) : maxBytes;
  return QString::fromLocal8Bit(reinterpret_cast<const char*>(begin), static_cast<qsizetype>(length));
}

}  // namespace

QString GetRegistryPropertyString(DeviceSource& source, const DeviceSource::Device& device,
                                  std::uint32_t prop) {
  std::array<std::uint8_t, kTextPropertyBytes> buffer;
  buffer[0] = 0;  // a missing or oversized value leaves this, the empty text
  // The reader's result is ignored: whatever the buffer holds afterwards is decoded.
  source.readProperty(device, prop, buffer);
  return decodePiece(buffer.data(), buffer.size());
}

QStringList GetRegistryPropertyStringList(DeviceSource& source, const DeviceSource::Device& device,
                                          std::uint32_t prop) {
  // On the heap: 16 KiB is more than a stack frame of the main thread should carry.
  auto buffer = std::make_unique<std::array<std::uint8_t, kListPropertyBytes>>();
  (*buffer)[0] = 0;
  source.readProperty(device, prop, *buffer);
  QStringList list;
  std::size_t pos = 0;
  // A list is texts separated by single zeros and ended by an empty text. For "A\0BC\0\0", pos 0
  // yields "A" and moves to 2, pos 2 yields "BC" and moves to 5, where the zero stops the loop.
  while (pos < buffer->size() && (*buffer)[pos] != 0) {
    const std::uint8_t* piece = buffer->data() + pos;
    const std::size_t room = buffer->size() - pos;
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(piece, 0, room));
    const std::size_t length = end ? static_cast<std::size_t>(end - piece) : room;
    list.append(QString::fromLocal8Bit(reinterpret_cast<const char*>(piece), static_cast<qsizetype>(length)));
    // With no terminator, length equals room, so pos passes the end and the bound ends the loop.
    pos += length + 1;
  }
  return list;
}

std::uint32_t GetRegistryPropertyDWord(DeviceSource& source, const DeviceSource::Device& device,
                                       std::uint32_t prop) {
  // Zero-filled, so a read that writes nothing yields 0.
  std::array<std::uint8_t, kNumberPropertyBytes> buffer{};
  source.readProperty(device, prop, buffer);
  // The four bytes are taken as a little-endian 32-bit value.
  return le::get32(buffer, 0);
}

// Each field costs one property read, in declaration order. Only the id and the path come from the
// device itself, without a read.
TUSBPnPInfo::TUSBPnPInfo(DeviceSource& source, const DeviceSource::Device& device)
    : FDeviceID(device.instance),
      FDevicePath(QString::fromLocal8Bit(device.devicePath.c_str())),
      FCapabilities(GetRegistryPropertyDWord(source, device, property::kCapabilities)),
      FClassDescr(GetRegistryPropertyString(source, device, property::kClass)),
      FClassGUID(GetRegistryPropertyString(source, device, property::kClassGuid)),
      FCompatibleIDs(GetRegistryPropertyStringList(source, device, property::kCompatibleIds)),
      FConfigFlags(GetRegistryPropertyDWord(source, device, property::kConfigFlags)),
      FDeviceDescr(GetRegistryPropertyString(source, device, property::kDeviceDesc)),
      FDriver(GetRegistryPropertyString(source, device, property::kDriver)),
      FFriendlyName(GetRegistryPropertyString(source, device, property::kFriendlyName)),
      FHardwareID(GetRegistryPropertyStringList(source, device, property::kHardwareId)),
      FLowerFilters(GetRegistryPropertyStringList(source, device, property::kLowerFilters)),
      FMfg(GetRegistryPropertyString(source, device, property::kMfg)),
      FUpperFilters(GetRegistryPropertyStringList(source, device, property::kUpperFilters)),
      FAddress(GetRegistryPropertyString(source, device, property::kAddress)),
      FBusNumber(GetRegistryPropertyDWord(source, device, property::kBusNumber)),
      FBusType(GetRegistryPropertyString(source, device, property::kBusTypeGuid)),
      FCharacteristics(GetRegistryPropertyString(source, device, property::kCharacteristics)),
      FDevType(GetRegistryPropertyDWord(source, device, property::kDevType)),
      FEnumeratorName(GetRegistryPropertyString(source, device, property::kEnumeratorName)),
      FExclusive(GetRegistryPropertyDWord(source, device, property::kExclusive)),
      FLegacyBusType(GetRegistryPropertyDWord(source, device, property::kLegacyBusType)),
      FLocationInfo(GetRegistryPropertyString(source, device, property::kLocationInformation)),
      FPhysDevObjName(GetRegistryPropertyString(source, device, property::kPhysicalDeviceObjectName)),
      FSecuritySDS(GetRegistryPropertyString(source, device, property::kSecuritySds)),
      FService(GetRegistryPropertyString(source, device, property::kService)),
      FUINumber(GetRegistryPropertyDWord(source, device, property::kUiNumber)),
      FUINumberFormat(GetRegistryPropertyString(source, device, property::kUiNumberDescFormat)) {}

namespace {

bool namesTheUnit(const QStringList& hardwareIds) {
  // Only each id is upper-cased; wanted is compared exactly as it stands. The whole string must
  // match, so an id that merely begins with wanted is no match.
  const QString wanted = QString::fromLatin1(wire::kHardwareId);
  for (const QString& id : hardwareIds) {
    if (id.toUpper() == wanted) return true;
  }
  return false;
}

}  // namespace

bool TUSBPnPInfo::IsQXC2207() const { return namesTheUnit(FHardwareID); }

void EnumerateDevices(std::unique_ptr<DeviceList>& list, DeviceSource& source) {
  // The old list and its records are freed before the new list exists.
  list.reset();
  list = std::make_unique<DeviceList>();
  const auto devices = source.listDevices();
  // When the source lists nothing, list stays the empty new list.
  if (!devices) return;
  for (const auto& device : *devices) {
    // The machine's other devices (hubs, keyboards, disks) cost one property read each:
    // a whole record asks for every property, some of which are slow to get (the node's
    // owner name may come from a directory service), and discovery runs on the main
    // thread at every device change.
    if (!namesTheUnit(GetRegistryPropertyStringList(source, device, property::kHardwareId))) continue;
    // The record reads the hardware id again, and 412 checks that second read, so a device is kept
    // only if both reads name the unit.
    auto record = std::make_unique<TUSBPnPInfo>(source, device);
    if (record->IsQXC2207()) list->push_back(std::move(record));
  }
}

}  // namespace qx
