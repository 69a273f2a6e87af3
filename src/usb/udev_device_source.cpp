/*
 * Reads the attached USB devices and their properties from udev and sysfs, and encodes each
 * property as the bytes a device-record reader expects. listDevices enumerates usb_device entries
 * that have a device node and caches each udev device under its sysfs path. readProperty looks the
 * code up in kPropertySources, takes the device from that cache (or from its sysfs path), runs the
 * code's reader to get a text, list or number, and copies the encoded bytes into the caller's
 * buffer. Every listing empties the cache. The udev context is created on first need and kept.
 * Owner and group names are cached for the whole process.
 */
#include "usb/udev_device_source.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

#include "link/little_endian.h"
#include "link/usb_pnp_info.h"
#include "usb/udev_handles.h"

namespace qx {

using namespace udev_handles;

namespace {

using Text = std::string;
using List = std::vector<std::string>;
using Number = std::uint32_t;
using Value = std::variant<Text, List, Number>;
using MaybeValue = std::optional<Value>;

// ---- reading udev values, each checked: udev hands over whatever sysfs holds -----------

std::optional<std::string> sysattr(udev_device* dev, const char* name) {
  // A null result means the attribute is absent. An attribute that exists but is empty comes back
  // as an empty string, so callers test for emptiness themselves where that matters.
  const char* value = udev_device_get_sysattr_value(dev, name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// An empty property counts as absent here, unlike sysattr.
std::optional<std::string> udevProperty(udev_device* dev, const char* name) {
  const char* value = udev_device_get_property_value(dev, name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> nonEmpty(const char* value) {
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

// A whole string of digits in `base` that fits `maxValue`; anything else is no number.
std::optional<std::uint32_t> parseNumber(std::string_view text, int base, std::uint32_t maxValue) {
  // All of the text must parse, and the value must be within maxValue. In base 16, "1234" gives
  // 0x1234, "12345" exceeds 0xFFFF, "12x" stops at 'x' so ptr != end, and a value beyond 32 bits
  // sets ec. Each of those gives no number.
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || ec != std::errc() || ptr != end || value > maxValue) return std::nullopt;
  return value;
}

// Callers cap values at 0xFFFF or 0xFF, so %04X and %02X in the id patterns always print exactly
// four or two digits.
std::optional<std::uint32_t> hexAttr(udev_device* dev, const char* name, std::uint32_t maxValue) {
  const auto text = sysattr(dev, name);
  return text ? parseNumber(*text, 16, maxValue) : std::nullopt;
}

std::optional<std::uint32_t> decimalAttr(udev_device* dev, const char* name) {
  const auto text = sysattr(dev, name);
  return text ? parseNumber(*text, 10, UINT32_MAX) : std::nullopt;
}

template <typename... Args>
std::string format(const char* pattern, Args... args) {
  // snprintf truncates anything past 63 characters. The longest id built here,
  // "USB\VID_xxxx&PID_xxxx&REV_xxxx", is 30 characters.
  std::array<char, 64> out{};
  std::snprintf(out.data(), out.size(), pattern, args...);
  return out.data();
}

// Present but empty text stays a value. It then encodes as a single 0 byte rather than reading as
// missing.
MaybeValue textOrNone(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  return Value(std::move(*text));
}

// ---- one source per property code ----------------------------------------------------

MaybeValue hardwareIds(udev_device* dev) {
  // The most specific id comes first. For vid 0x1234, pid 0x5678, rev 0x0100 the list is
  // "USB\VID_1234&PID_5678&REV_0100", then "USB\VID_1234&PID_5678".
  const auto vid = hexAttr(dev, "idVendor", 0xFFFF);
  const auto pid = hexAttr(dev, "idProduct", 0xFFFF);
  if (!vid || !pid) return std::nullopt;
  List ids;
  if (const auto rev = hexAttr(dev, "bcdDevice", 0xFFFF)) {
    ids.push_back(format("USB\\VID_%04X&PID_%04X&REV_%04X", *vid, *pid, *rev));
  }
  ids.push_back(format("USB\\VID_%04X&PID_%04X", *vid, *pid));
  return ids;
}

MaybeValue compatibleIds(udev_device* dev) {
  // The most specific id comes first, and each missing attribute drops the ids that need it. For
  // class 0xff, subclass 0x01 and no protocol the list is "USB\Class_ff&SubClass_01", then
  // "USB\Class_ff".
  const auto cls = hexAttr(dev, "bDeviceClass", 0xFF);
  if (!cls) return std::nullopt;
  List ids;
  const auto sub = hexAttr(dev, "bDeviceSubClass", 0xFF);
  const auto prot = hexAttr(dev, "bDeviceProtocol", 0xFF);
  if (sub && prot) ids.push_back(format("USB\\Class_%02x&SubClass_%02x&Prot_%02x", *cls, *sub, *prot));
  if (sub) ids.push_back(format("USB\\Class_%02x&SubClass_%02x", *cls, *sub));
  ids.push_back(format("USB\\Class_%02x", *cls));
  return ids;
}

MaybeValue deviceDescription(udev_device* dev) {
  // An empty product string falls through to the hardware database, just like a missing one.
  if (auto product = sysattr(dev, "product"); product && !product->empty()) return Value(*product);
  return textOrNone(udevProperty(dev, "ID_MODEL_FROM_DATABASE"));
}

MaybeValue manufacturer(udev_device* dev) {
  if (auto mfg = sysattr(dev, "manufacturer"); mfg && !mfg->empty()) return Value(*mfg);
  return textOrNone(udevProperty(dev, "ID_VENDOR_FROM_DATABASE"));
}

MaybeValue friendlyName(udev_device* dev) {
  return textOrNone(udevProperty(dev, "ID_MODEL_FROM_DATABASE"));
}

// There is no value when no driver is bound, because udev_device_get_driver returns null.
MaybeValue service(udev_device* dev) { return textOrNone(nonEmpty(udev_device_get_driver(dev))); }

MaybeValue subsystem(udev_device* dev) { return textOrNone(nonEmpty(udev_device_get_subsystem(dev))); }

MaybeValue busName(udev_device* dev) {
  if (auto bus = udevProperty(dev, "ID_BUS")) return Value(*bus);
  return subsystem(dev);
}

MaybeValue configFlags(udev_device* dev) {
  // Only the exact text "0" gives 1. "1" or any other text gives 0, and a missing attribute gives
  // no value.
  constexpr Number kDisabled = 0x1;
  const auto authorized = sysattr(dev, "authorized");
  if (!authorized) return std::nullopt;
  return Value(*authorized == "0" ? kDisabled : Number{0});
}

MaybeValue capabilities(udev_device* dev) {
  constexpr Number kRemovable = 0x04;
  constexpr Number kUniqueId = 0x10;
  constexpr Number kSurpriseRemovalOk = 0x80;
  // Any USB device can be pulled out while in use; the host copes.
  Number bits = kSurpriseRemovalOk;
  // Comparing the optional with a literal is false when the attribute is absent, so the bit is
  // only set on an exact match.
  if (sysattr(dev, "removable") == "removable") bits |= kRemovable;
  if (const auto serial = sysattr(dev, "serial"); serial && !serial->empty()) bits |= kUniqueId;
  return bits;
}

MaybeValue portOnHub(udev_device* dev) {
  // Only the part after the last dot is parsed. Devpath "1.2" gives port 2, and "3", which has no
  // dot, gives 3. A part that is not all digits gives no value.
  const auto devpath = sysattr(dev, "devpath");
  if (!devpath) return std::nullopt;
  const auto dot = devpath->rfind('.');
  const std::string_view last = dot == std::string::npos
                                    ? std::string_view(*devpath)
                                    : std::string_view(*devpath).substr(dot + 1);
  const auto port = parseNumber(last, 10, UINT32_MAX);
  if (!port) return std::nullopt;
  return Value(*port);
}

MaybeValue location(udev_device* dev) { return textOrNone(udevProperty(dev, "ID_PATH")); }

MaybeValue kernelName(udev_device* dev) { return textOrNone(nonEmpty(udev_device_get_sysname(dev))); }

MaybeValue busNumber(udev_device* dev) {
  const auto bus = decimalAttr(dev, "busnum");
  if (!bus) return std::nullopt;
  return Value(*bus);
}

MaybeValue removableText(udev_device* dev) { return textOrNone(sysattr(dev, "removable")); }

MaybeValue addressText(udev_device* dev) {
  // The address is parsed as a number first, so only clean decimal text reaches the record: "05"
  // becomes "5".
  const auto address = decimalAttr(dev, "devnum");
  if (!address) return std::nullopt;
  return Value(std::to_string(*address));
}

// Owner and group names of device nodes, each looked up once per run: a lookup may ask a
// directory service over the network, and discovery runs on the main thread at every
// device change. Nodes carry few distinct ids; the bound only keeps a strange machine
// from growing the table without end.
class NameCache {
 public:
  // The map is checked and filled under the lock, but the lookup runs without it. Two threads may
  // look up the same id at once: each returns its own result, and emplace keeps whichever name was
  // stored first. When the table is full it is emptied whole rather than losing one entry.
  std::string get(unsigned id, std::string (*lookup)(unsigned)) {
    {
      std::lock_guard lock(mutex_);
      if (const auto it = names_.find(id); it != names_.end()) return it->second;
    }
    std::string name = lookup(id);  // not under the lock: it may take long
    std::lock_guard lock(mutex_);
    if (names_.size() >= kMaxNames) names_.clear();
    names_.emplace(id, name);
    return name;
  }

 private:
  static constexpr std::size_t kMaxNames = 64;
  std::mutex mutex_;
  std::map<unsigned, std::string> names_;
};

std::string lookUpUserName(unsigned uid) {
  // A 1024-byte scratch buffer holds the entry's strings. If the entry does not fit, or no user
  // has this id, found stays null or the call fails, and the numeric id is returned as text
  // instead.
  std::array<char, 1024> scratch;
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(static_cast<uid_t>(uid), &entry, scratch.data(), scratch.size(), &found) == 0 && found)
    return found->pw_name;
  return std::to_string(uid);
}

std::string lookUpGroupName(unsigned gid) {
  std::array<char, 1024> scratch;
  group entry;
  group* found = nullptr;
  if (getgrgid_r(static_cast<gid_t>(gid), &entry, scratch.data(), scratch.size(), &found) == 0 && found)
    return found->gr_name;
  return std::to_string(gid);
}

std::string userName(uid_t uid) {
  // The cache is a function-local static, constructed once even with several threads calling.
  // Users and groups have separate caches because the same number can name both a uid and a gid.
  static NameCache users;
  return users.get(uid, lookUpUserName);
}

std::string groupName(gid_t gid) {
  static NameCache groups;
  return groups.get(gid, lookUpGroupName);
}

// Who may open the device node, as a directory listing shows it: "crw-rw-r-- root plugdev".
MaybeValue nodeAccess(udev_device* dev) {
  // stat follows the node path. If there is no node or stat fails, there is no value.
  const char* node = udev_device_get_devnode(dev);
  struct stat st {};
  if (!node || ::stat(node, &st) != 0) return std::nullopt;
  std::string mode = S_ISCHR(st.st_mode) ? "c" : S_ISBLK(st.st_mode) ? "b" : "-";
  const char* letters = "rwxrwxrwx";
  // Bit 0 tests 0400 (owner read) and bit 8 tests 0001 (others execute). A character device with
  // mode 0664 reads "crw-rw-r--". Setuid, setgid and sticky bits are not shown.
  for (int bit = 0; bit < 9; ++bit) mode += (st.st_mode & (0400 >> bit)) ? letters[bit] : '-';
  return Value(mode + ' ' + userName(st.st_uid) + ' ' + groupName(st.st_gid));
}

// This is the reader for codes with no Linux counterpart. readProperty then returns false for
// them.
MaybeValue none(udev_device*) { return std::nullopt; }

// ---- the mapping ------------------------------------------------------------------------

struct PropertySource {
  std::uint32_t code;
  // Returns no value when the device lacks what the property is built from.
  MaybeValue (*read)(udev_device*);
  const char* origin;  // where the value comes from on Linux, and why
};

// Every property code of a device record and the udev or sysfs value that means the same
// on Linux. "none": Linux has no such thing; the record then holds the empty text, the
// empty list or 0.
constexpr std::array kPropertySources{
    PropertySource{property::kDeviceDesc, deviceDescription,
                   "sysfs product (the device's own product string); the hardware database's "
                   "model name (ID_MODEL_FROM_DATABASE) when the device has none"},
    PropertySource{property::kHardwareId, hardwareIds,
                   "\"USB\\VID_vvvv&PID_pppp&REV_rrrr\" then \"USB\\VID_vvvv&PID_pppp\" from sysfs "
                   "idVendor, idProduct, bcdDevice in upper-case hex; without bcdDevice only the "
                   "second; nothing when idVendor or idProduct is missing or not hex"},
    PropertySource{property::kCompatibleIds, compatibleIds,
                   "\"USB\\Class_cc&SubClass_ss&Prot_pp\", \"USB\\Class_cc&SubClass_ss\", "
                   "\"USB\\Class_cc\" from sysfs bDeviceClass, bDeviceSubClass, bDeviceProtocol, "
                   "two lower-case hex digits each, the form class ids are usually written in"},
    PropertySource{property::kService, service,
                   "the kernel driver bound to the device (\"usb\" for a configured device)"},
    PropertySource{property::kClass, subsystem, "the udev subsystem, \"usb\""},
    PropertySource{property::kClassGuid, none, "none: Linux has no device setup classes"},
    PropertySource{property::kDriver, none, "none: Linux keeps no per-device driver key"},
    PropertySource{property::kConfigFlags, configFlags,
                   "0x1 (disabled) when sysfs authorized is 0, else 0"},
    PropertySource{property::kMfg, manufacturer,
                   "sysfs manufacturer; the hardware database's vendor name "
                   "(ID_VENDOR_FROM_DATABASE) when the device has none"},
    PropertySource{property::kFriendlyName, friendlyName,
                   "the hardware database's model name (ID_MODEL_FROM_DATABASE)"},
    PropertySource{property::kLocationInformation, location,
                   "udev ID_PATH, the device's place in the machine (\"pci-0000:00:14.0-usb-0:1.2\")"},
    PropertySource{property::kPhysicalDeviceObjectName, kernelName,
                   "the kernel's device name (\"1-1.2\": bus 1, port 1, then port 2), "
                   "unique among attached devices, so the unit list tells two units apart"},
    PropertySource{property::kCapabilities, capabilities,
                   "0x80 (surprise removal is fine) for every USB device, | 0x04 when sysfs "
                   "removable is \"removable\", | 0x10 (unique id) when the device has a serial"},
    PropertySource{property::kUiNumber, portOnHub,
                   "the port number on the parent hub: the last number of sysfs devpath"},
    PropertySource{property::kUpperFilters, none, "none: Linux stacks no filter drivers"},
    PropertySource{property::kLowerFilters, none, "none: Linux stacks no filter drivers"},
    PropertySource{property::kBusTypeGuid, busName,
                   "udev ID_BUS, else the subsystem: the bus's name as text (\"usb\") in place of "
                   "a bus-type GUID, whose raw bytes would read as noise"},
    PropertySource{property::kLegacyBusType, none, "none: no legacy bus type on Linux"},
    PropertySource{property::kBusNumber, busNumber, "sysfs busnum"},
    PropertySource{property::kEnumeratorName, subsystem,
                   "the udev subsystem, \"usb\": the bus that found the device"},
    PropertySource{property::kSecuritySds, nodeAccess,
                   "type, mode, owner and group of the device node as a listing shows them "
                   "(\"crw-rw-r-- root plugdev\"): who may open the unit"},
    PropertySource{property::kDevType, none, "none: no device object types on Linux"},
    PropertySource{property::kExclusive, none, "none: Linux keeps no exclusive-open flag"},
    PropertySource{property::kCharacteristics, removableText,
                   "sysfs removable as text (\"removable\", \"fixed\", \"unknown\") in place of "
                   "characteristic bits, whose raw bytes would read as noise"},
    PropertySource{property::kAddress, addressText,
                   "sysfs devnum, the device's address on its bus, as decimal text (\"5\") in "
                   "place of a number, whose raw bytes would read as noise"},
    PropertySource{property::kUiNumberDescFormat, none, "none: no display format on Linux"},
};

// A linear scan over the 26 table entries, in table order, where the first matching code wins. An
// unknown code gives null, and readProperty reports failure.
const PropertySource* findSource(std::uint32_t code) {
  for (const auto& source : kPropertySources) {
    if (source.code == code) return &source;
  }
  return nullptr;
}

// ---- the bytes a reader expects --------------------------------------------------------

struct Encoder {
  std::vector<std::uint8_t> operator()(const Text& text) const {
    // The text's bytes followed by one terminating 0. "usb" becomes the 4 bytes u s b 0, and empty
    // text becomes a single 0.
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
  }
  std::vector<std::uint8_t> operator()(const List& list) const {
    // Each entry ends in 0, and one more 0 ends the list. ["AB", "C"] becomes A B 0 C 0 0.
    std::vector<std::uint8_t> bytes;
    for (const auto& entry : list) {
      // An empty entry would end the list early for every reader; it carries nothing.
      if (entry.empty()) continue;
      bytes.insert(bytes.end(), entry.begin(), entry.end());
      bytes.push_back(0);
    }
    bytes.push_back(0);
    return bytes;
  }
  std::vector<std::uint8_t> operator()(Number number) const {
    // The vector starts zero-filled. put32 writes the number little-endian at offset 0, so 0x80
    // begins 80 00 00 00.
    std::vector<std::uint8_t> bytes(kNumberPropertyBytes);
    le::put32(bytes, 0, number);
    return bytes;
  }
};

// True only for a list with no entries. Empty text or the number 0 still count as values.
bool isEmptyList(const Value& value) {
  const auto* list = std::get_if<List>(&value);
  return list && list->empty();
}

}  // namespace

struct UdevDeviceSource::Impl {
  // Created by ensureContext on first need, then kept for the object's lifetime.
  UdevPtr context;
  // The devices of the last listing, kept so that reading 26 properties does not look each
  // device up again; a device that went away meanwhile simply reads as missing values.
  std::map<std::string, DevicePtr> listed;

  // If udev_new fails, the warning is logged and context stays null, so the next call tries again.
  udev* ensureContext() {
    if (!context) {
      context.reset(udev_new());
      if (!context) qCWarning(lcUdev, "Could not create a udev context");
    }
    return context.get();
  }

  // A device not seen in the last listing is built from its sysfs path and added to the cache as
  // well. Returned pointers stay valid only until the next listDevices empties the cache.
  udev_device* find(const std::string& syspath) {
    if (const auto it = listed.find(syspath); it != listed.end()) return it->second.get();
    udev* ctx = ensureContext();
    if (!ctx) return nullptr;
    DevicePtr dev(udev_device_new_from_syspath(ctx, syspath.c_str()));
    if (!dev) return nullptr;
    return listed.emplace(syspath, std::move(dev)).first->second.get();
  }
};

UdevDeviceSource::UdevDeviceSource() : impl_(std::make_unique<Impl>()) {}

UdevDeviceSource::~UdevDeviceSource() = default;

std::optional<std::vector<DeviceSource::Device>> UdevDeviceSource::listDevices() {
  // Cleared first, so devices gone since the last listing are released and later reads look them
  // up afresh.
  impl_->listed.clear();
  udev* ctx = impl_->ensureContext();
  // No list at all (nullopt) means udev itself failed. An empty vector means no devices are
  // attached.
  if (!ctx) return std::nullopt;
  EnumeratePtr enumerate(udev_enumerate_new(ctx));
  if (!enumerate) {
    qCWarning(lcUdev, "Could not start a udev enumeration");
    return std::nullopt;
  }
  // Both matches together keep whole devices and leave out their interfaces, which share the usb
  // subsystem.
  udev_enumerate_add_match_subsystem(enumerate.get(), "usb");
  udev_enumerate_add_match_property(enumerate.get(), "DEVTYPE", "usb_device");
  // A negative result is a negated errno value.
  if (const int r = udev_enumerate_scan_devices(enumerate.get()); r < 0) {
    qCWarning(lcUdev, "Could not list the USB devices: %s", std::strerror(-r));
    return std::nullopt;
  }

  std::vector<Device> devices;
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
    const char* syspath = udev_list_entry_get_name(entry);
    if (!syspath) continue;
    // The device may have gone between the scan and now: it is then simply not listed.
    DevicePtr dev(udev_device_new_from_syspath(ctx, syspath));
    if (!dev) continue;
    const char* devtype = udev_device_get_devtype(dev.get());
    const char* node = udev_device_get_devnode(dev.get());
    // Devtype is checked again on the device itself, and a device without a node is skipped
    // because it cannot be opened.
    if (!devtype || std::strcmp(devtype, "usb_device") != 0 || !node || !*node) continue;
    // A missing or unparsable busnum or devnum counts as 0. Each is masked to 16 bits: bus 3,
    // address 17 gives 0x00030011.
    const std::uint32_t bus = decimalAttr(dev.get(), "busnum").value_or(0);
    const std::uint32_t address = decimalAttr(dev.get(), "devnum").value_or(0);
    devices.push_back(Device{((bus & 0xFFFF) << 16) | (address & 0xFFFF), node, syspath});
    // If a sysfs path occurs twice, the first cached device is kept.
    impl_->listed.emplace(syspath, std::move(dev));
  }
  return devices;
}

// Returns false, leaving buffer untouched, for an unknown code, a device that cannot be found, an
// absent value, an empty list, or encoded bytes longer than buffer. On success only the first
// bytes.size() bytes are written. For example, hardware ids for vid 0x1234, pid 0x5678, rev 0x0100
// take 31 + 22 + 1 = 54 bytes, so a 48-byte buffer gets false.
bool UdevDeviceSource::readProperty(const Device& device, std::uint32_t code,
                                    std::span<std::uint8_t> buffer) {
  const PropertySource* source = findSource(code);
  if (!source) return false;
  // device.key is the sysfs path listDevices stored, so this usually hits the cache filled by the
  // last listing.
  udev_device* dev = impl_->find(device.key);
  if (!dev) return false;
  const MaybeValue value = source->read(dev);
  if (!value || isEmptyList(*value)) return false;
  const std::vector<std::uint8_t> bytes = std::visit(Encoder{}, *value);
  if (bytes.size() > buffer.size()) return false;
  std::memcpy(buffer.data(), bytes.data(), bytes.size());
  return true;
}

}  // namespace qx
