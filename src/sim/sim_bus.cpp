/*
 * Simulates a USB bus. SimBus keeps a list of entries, each holding a SimDevice with its property
 * map and, for instrument units, a shared SimUnit. Adding, unplugging and plugging in change
 * entries while mutex_ is held; the unit is told and listeners are notified only after the lock is
 * released, so a listener may call back into the bus. No method here removes an entry: unplugging
 * only clears attached, and device numbers come from the entry count. rawProperty turns a property
 * into bytes: NUL-terminated text, a list ended by an extra NUL, or a little-endian number.
 */
#include "sim/sim_bus.h"

#include <algorithm>
#include <cstdio>

#include "link/device_source.h"
#include "link/little_endian.h"
#include "link/protocol.h"
#include "link/usb_pnp_info.h"
#include "sim/sim_log.h"

namespace qx::sim {
namespace {

// Appears as REV_0100 in the first hardware ID.
constexpr std::uint16_t kRevision = 0x0100;
constexpr std::uint32_t kBusNumber = 1;
// Removable, surprise removal allowed: what a plug-in USB device reports.
constexpr std::uint32_t kCapabilities = 0x84;

// Four uppercase hex digits: 0x1A gives "001A".
std::string hex4(std::uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", v);
  return text;
}

// Zero-padded to three digits: 5 gives "005"; values above 999 print in full.
std::string threeDigits(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%03u", v);
  return text;
}

std::vector<std::string> hardwareIds(std::uint16_t vid, std::uint16_t pid, std::uint16_t rev) {
  // The most specific ID comes first, with the revision, followed by the same ID without it.
  const std::string base = "USB\\VID_" + hex4(vid) + "&PID_" + hex4(pid);
  return {base + "&REV_" + hex4(rev), base};
}

std::vector<std::string> compatibleIds(int cls, int subClass, int protocol) {
  char full[64], sub[48], only[32];
  // Lowercase two-digit hex: class 0xFF gives "USB\Class_ff&SubClass_00&Prot_00", followed by two
  // shorter forms.
  std::snprintf(full, sizeof full, "USB\\Class_%02x&SubClass_%02x&Prot_%02x", cls, subClass, protocol);
  std::snprintf(sub, sizeof sub, "USB\\Class_%02x&SubClass_%02x", cls, subClass);
  std::snprintf(only, sizeof only, "USB\\Class_%02x", cls);
  return {full, sub, only};
}

// The property set of a device, in the forms the udev source gives; properties that have
// no counterpart for a USB device on this platform (class GUID, driver key, filters,
// security) are absent there too.
std::map<std::uint32_t, PropertyValue> propertiesFor(const SimDevice& d, const std::string& description,
                                                     const std::string& maker, int deviceClass) {
  namespace p = qx::property;
  return {
      {p::kDeviceDesc, description},
      {p::kHardwareId, hardwareIds(d.vendorId, d.productId, d.revision)},
      {p::kCompatibleIds, compatibleIds(deviceClass, 0, 0)},
      {p::kService, std::string("usb")},
      {p::kClass, std::string("usb")},
      {p::kConfigFlags, std::uint32_t{0}},
      {p::kMfg, maker},
      {p::kFriendlyName, description + " (simulated)"},
      {p::kLocationInformation, "Port_#" + threeDigits(d.number) + ".Bus_#" + threeDigits(kBusNumber)},
      {p::kPhysicalDeviceObjectName, d.kernelName},
      {p::kCapabilities, kCapabilities},
      {p::kUiNumber, d.number},
      {p::kBusNumber, kBusNumber},
      {p::kEnumeratorName, std::string("usb")},
      // As the udev source gives them: texts, not raw numbers.
      {p::kAddress, std::to_string(d.number)},
      {p::kBusTypeGuid, std::string("usb")},
      {p::kCharacteristics, std::string("removable")},
      {p::kExclusive, std::uint32_t{0}},
  };
}

SimDevice makeDevice(std::uint32_t number, std::uint16_t vid, std::uint16_t pid, bool isUnit) {
  SimDevice d;
  d.number = number;
  // Device 3 gets the path /dev/bus/usb/sim/003.
  d.devicePath = "/dev/bus/usb/sim/" + threeDigits(number);
  d.kernelName = "sim-" + std::to_string(number);
  d.vendorId = vid;
  d.productId = pid;
  d.revision = kRevision;
  d.isUnit = isUnit;
  d.attached = true;
  return d;
}

void appendText(std::vector<std::uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> SimDevice::rawProperty(std::uint32_t code) const {
  auto it = properties.find(code);
  if (it == properties.end()) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  if (const auto* text = std::get_if<std::string>(&it->second)) {
    appendText(bytes, *text);
  } else if (const auto* list = std::get_if<std::vector<std::string>>(&it->second)) {
    for (const std::string& piece : *list) appendText(bytes, piece);
    // The extra NUL ends the list, so an empty list is a single zero byte.
    bytes.push_back(0);
  } else {
    bytes.resize(kNumberPropertyBytes);
    // Numbers fill kNumberPropertyBytes bytes, with the value written little-endian at offset 0.
    le::put32(bytes, 0, std::get<std::uint32_t>(it->second));
  }
  return bytes;
}

SimBus::SimBus() = default;

SimBus::~SimBus() = default;

std::uint32_t SimBus::attachedUnitCount() const {
  // Counts only attached units. It takes no lock, so callers must already hold mutex_, as addUnit
  // and plugIn do.
  return static_cast<std::uint32_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.unit && e.device.attached; }));
}

std::shared_ptr<SimUnit> SimBus::addUnit() {
  std::shared_ptr<SimUnit> unit;
  std::string path;
  {
    std::lock_guard lock(mutex_);
    // Only attached units count, so unplugged units do not block a new one.
    if (attachedUnitCount() >= kMaxUnits) {
      qCWarning(lcSim) << "the bus holds" << kMaxUnits << "units already";
      return nullptr;
    }
    // Numbers start at 1, and because entries stay in the list each number and path is unique.
    const auto number = static_cast<std::uint32_t>(entries_.size() + 1);
    SimDevice d = makeDevice(number, wire::kVendorId, wire::kProductId, true);
    d.properties = propertiesFor(d, "QXC2207 USB interface unit", "QX4470 simulation", 0xFF);
    unit = std::make_shared<SimUnit>(d.kernelName, d.devicePath, number);
    path = d.devicePath;
    // The entry and the caller share ownership of the unit.
    entries_.push_back({std::move(d), unit});
  }
  // notify takes mutex_ itself, so it is called after the lock has been released.
  notify({SimBusEvent::Kind::Plugged, path});
  return unit;
}

std::string SimBus::addForeignDevice(std::uint16_t vendorId, std::uint16_t productId, std::string description) {
  std::string path;
  {
    std::lock_guard lock(mutex_);
    const auto number = static_cast<std::uint32_t>(entries_.size() + 1);
    SimDevice d = makeDevice(number, vendorId, productId, false);
    // Foreign devices have no unit and do not count toward kMaxUnits.
    d.properties = propertiesFor(d, description, "Generic", 0x00);
    path = d.devicePath;
    entries_.push_back({std::move(d), nullptr});
  }
  notify({SimBusEvent::Kind::Plugged, path});
  return path;
}

bool SimBus::unplug(const std::string& devicePath) {
  std::shared_ptr<SimUnit> unit;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.device.devicePath == devicePath; });
    // Unknown paths and devices that are already unplugged return false and send no event.
    if (it == entries_.end() || !it->device.attached) return false;
    it->device.attached = false;
    unit = it->unit;
  }
  // The unit is told outside the lock, before listeners hear of the event.
  if (unit) unit->unplug();
  notify({SimBusEvent::Kind::Unplugged, devicePath});
  return true;
}

bool SimBus::plugIn(const std::string& devicePath) {
  std::shared_ptr<SimUnit> unit;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.device.devicePath == devicePath; });
    if (it == entries_.end() || it->device.attached) return false;
    // A unit cannot be plugged back in while kMaxUnits others are attached; foreign devices are
    // not limited.
    if (it->unit && attachedUnitCount() >= kMaxUnits) return false;
    it->device.attached = true;
    unit = it->unit;
  }
  if (unit) unit->plugIn();
  notify({SimBusEvent::Kind::Plugged, devicePath});
  return true;
}

std::vector<SimDevice> SimBus::attachedDevices() const {
  std::lock_guard lock(mutex_);
  std::vector<SimDevice> out;
  for (const Entry& e : entries_) {
    if (e.device.attached) out.push_back(e.device);
  }
  return out;
}

// Unlike attachedDevices, this also finds devices that are unplugged.
std::optional<SimDevice> SimBus::device(const std::string& devicePath) const {
  std::lock_guard lock(mutex_);
  for (const Entry& e : entries_) {
    if (e.device.devicePath == devicePath) return e.device;
  }
  return std::nullopt;
}

// Returns null for foreign devices and unknown paths; units that are unplugged are still returned.
std::shared_ptr<SimUnit> SimBus::unit(const std::string& devicePath) const {
  std::lock_guard lock(mutex_);
  for (const Entry& e : entries_) {
    if (e.device.devicePath == devicePath) return e.unit;
  }
  return nullptr;
}

std::vector<std::shared_ptr<SimUnit>> SimBus::units() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<SimUnit>> out;
  for (const Entry& e : entries_) {
    if (e.unit) out.push_back(e.unit);
  }
  return out;
}

int SimBus::addListener(Listener listener) {
  std::lock_guard lock(mutex_);
  // IDs only increase, so one that has been removed is never handed out again.
  const int id = nextListener_++;
  listeners_[id] = std::move(listener);
  return id;
}

void SimBus::removeListener(int id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

void SimBus::notify(const SimBusEvent& event) {
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(mutex_);
    // Listeners are copied under the lock and called outside it, so a listener may add or remove
    // listeners; one removed during a call can still receive the current event.
    for (const auto& [id, listener] : listeners_) listeners.push_back(listener);
  }
  for (const Listener& listener : listeners) listener(event);
}

}  // namespace qx::sim
