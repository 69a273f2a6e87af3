// Discovery over any device source: which devices become records, in which order, and
// what the bounded readers make of values that are missing or do not fit.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "link/usb_pnp_info.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The bytes of `s` followed by one zero byte, as a text property is stored: "sim-1" becomes six
// bytes.
Bytes text(const std::string& s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return b;
}

// Each entry is followed by its own zero, and one more zero ends the list. {"a", "b"} gives a, 0,
// b, 0, 0, five bytes. An empty vector gives the lone closing zero.
Bytes list(const std::vector<std::string>& entries) {
  Bytes b;
  for (const auto& e : entries) {
    b.insert(b.end(), e.begin(), e.end());
    b.push_back(0);
  }
  b.push_back(0);
  return b;
}

// Four bytes, least significant first: 0x01020304 gives 04 03 02 01.
Bytes number(std::uint32_t v) {
  return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// Devices whose property bytes are given as they are; it keeps the source's promise:
// a value that does not fit leaves the buffer untouched.
class TableSource : public qx::DeviceSource {
 public:
  // A listed device and the raw bytes of each of its properties, keyed by property code.
  struct Entry {
    Device device;
    std::map<std::uint32_t, Bytes> properties;
  };

  // Every call is counted, failing ones included. While `unavailable` is set, the source answers
  // as one that cannot list at all, with no value rather than an empty list.
  std::optional<std::vector<Device>> listDevices() override {
    ++listings;
    if (unavailable) return std::nullopt;
    std::vector<Device> devices;
    for (const auto& e : entries) devices.push_back(e.device);
    return devices;
  }

  // Each code is recorded in `asked` before it is looked up, so codes the device lacks are counted
  // too. An unknown device, a missing code or a value longer than the buffer returns false and
  // writes nothing. A shorter value fills only the front of the buffer.
  bool readProperty(const Device& device, std::uint32_t code, std::span<std::uint8_t> buffer) override {
    asked[device.key].insert(code);
    for (const auto& e : entries) {
      if (e.device.key != device.key) continue;
      const auto it = e.properties.find(code);
      if (it == e.properties.end() || it->second.size() > buffer.size()) return false;
      std::memcpy(buffer.data(), it->second.data(), it->second.size());
      return true;
    }
    return false;
  }

  // The object name is always set from `name` and overrides one given in `more`. Hardware ids are
  // set only when some are given, so an empty vector leaves that property missing. Instances count
  // from 1 in the order of adding, and the third device's path ends in "/003". The name is also
  // the device's key, which `asked` is indexed by.
  void add(const std::string& name, std::vector<std::string> hardwareIds,
           std::map<std::uint32_t, Bytes> more = {}) {
    more[qx::property::kPhysicalDeviceObjectName] = text(name);
    if (!hardwareIds.empty()) more[qx::property::kHardwareId] = list(hardwareIds);
    const auto instance = static_cast<std::uint32_t>(entries.size() + 1);
    entries.push_back({Device{instance, "/dev/bus/usb/001/00" + std::to_string(instance), name}, std::move(more)});
  }

  std::vector<Entry> entries;
  bool unavailable = false;
  int listings = 0;
  std::map<std::string, std::set<std::uint32_t>> asked;  // property codes read, by device
};

// The object names of the records, in the list's order.
QStringList names(const qx::DeviceList& records) {
  QStringList out;
  for (const auto& r : records) out << r->PhysDevObjName();
  return out;
}

// ---- the filter ------------------------------------------------------------------------------

struct FilterCase {
  const char* name;
  std::vector<std::string> hardwareIds;
  // Whether the one device should become a record.
  bool kept;
};

class HardwareIdFilter : public ::testing::TestWithParam<FilterCase> {};

// One device per case. The filter's verdict shows as a record count of 1 or 0, and the list itself
// must exist even when it is empty.
TEST_P(HardwareIdFilter, KeepsOnlyWholeMatchesOfTheUnitsId) {
  TableSource source;
  source.add("unit", GetParam().hardwareIds);
  std::unique_ptr<qx::DeviceList> records;
  qx::EnumerateDevices(records, source);
  ASSERT_NE(records, nullptr);
  EXPECT_EQ(records->size(), GetParam().kept ? 1u : 0u);
}

// Only the unit's id, whole and in either case, keeps a device. It may come after other ids in the
// list. Any extra text before or after it, another product or another vendor does not count. The
// case names become the test names.
INSTANTIATE_TEST_SUITE_P(
    Ids, HardwareIdFilter,
    ::testing::Values(
        FilterCase{"Exact", {"USB\\VID_BBBB&PID_4470"}, true},
        FilterCase{"LowerCase", {"usb\\vid_bbbb&pid_4470"}, true},
        FilterCase{"RevisionFirstThenExact", {"USB\\VID_BBBB&PID_4470&REV_0100", "USB\\VID_BBBB&PID_4470"}, true},
        FilterCase{"OnlyWithRevisionSuffix", {"USB\\VID_BBBB&PID_4470&REV_0100"}, false},
        FilterCase{"OnlyWithOtherSuffixes", {"USB\\VID_BBBB&PID_44701", "USB\\VID_BBBB&PID_4470 "}, false},
        FilterCase{"OtherProduct", {"USB\\VID_BBBB&PID_4471"}, false},
        FilterCase{"OtherVendor", {"USB\\VID_F00D&PID_4470"}, false},
        FilterCase{"LeadingBlank", {" USB\\VID_BBBB&PID_4470"}, false},
        FilterCase{"NoIds", {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the list ----------------------------------------------------------------------------------

TEST(EnumerateDevices, KeepsTheSourcesOrderAndDropsForeignDevices) {
  TableSource source;
  // The kept records stay in the order added (1-4 before 1-2), not in name order.
  source.add("1-4", {"USB\\VID_BBBB&PID_4470"});
  source.add("1-1", {"USB\\VID_F00D&PID_0001"});
  source.add("1-2", {"usb\\vid_bbbb&pid_4470"});
  std::unique_ptr<qx::DeviceList> records;
  qx::EnumerateDevices(records, source);
  ASSERT_NE(records, nullptr);
  EXPECT_EQ(names(*records), (QStringList{"1-4", "1-2"}));
  // Record 1 is the third device added, so its instance is 3 and its path ends in 003.
  EXPECT_EQ((*records)[1]->DevicePath(), "/dev/bus/usb/001/003");
  EXPECT_EQ((*records)[1]->DeviceID(), 3u);
}

// A machine has dozens of USB devices, and some properties are slow to get (the node's
// owner name may come from a directory service): only units are worth a whole record.
TEST(EnumerateDevices, ForeignDevicesAreAskedOnlyForTheirHardwareIds) {
  TableSource source;
  source.add("1-1", {"USB\\VID_F00D&PID_0001"});
  source.add("1-2", {"USB\\VID_BBBB&PID_4470"});
  source.add("1-3", {});
  std::unique_ptr<qx::DeviceList> records;
  qx::EnumerateDevices(records, source);
  ASSERT_EQ(names(*records), QStringList{"1-2"});
  // Both the foreign device and the one with no ids are read for exactly one code, the hardware
  // id, and for nothing more.
  const std::set<std::uint32_t> onlyTheIds{qx::property::kHardwareId};
  EXPECT_EQ(source.asked["1-1"], onlyTheIds);
  EXPECT_EQ(source.asked["1-3"], onlyTheIds);
  EXPECT_TRUE(source.asked["1-2"].contains(qx::property::kSecuritySds)) << "a unit's record is whole";
  // A unit's record is expected to read 26 distinct property codes.
  EXPECT_EQ(source.asked["1-2"].size(), 26u);
}

TEST(EnumerateDevices, ASourceThatCannotListLeavesAnEmptyListInPlaceOfTheOld) {
  TableSource source;
  source.add("1-1", {"USB\\VID_BBBB&PID_4470"});
  std::unique_ptr<qx::DeviceList> records;
  qx::EnumerateDevices(records, source);
  ASSERT_EQ(records->size(), 1u);

  // The second enumeration reuses the pointer that already holds one record.
  source.unavailable = true;
  qx::EnumerateDevices(records, source);
  ASSERT_NE(records, nullptr);
  EXPECT_TRUE(records->empty());
}

// ---- the bounded readers ---------------------------------------------------------------------

TEST(PropertyReaders, ValuesThatDoNotFitReadAsEmpty) {
  const std::string longest(qx::kTextPropertyBytes - 1, 'a');  // with its zero: exactly 257
  // A list of exactly 16384 bytes: 16 entries, their zeros and the empty entry that ends it.
  std::vector<std::string> fullList(16, std::string(1022, 'b'));
  fullList.back() += std::string(15, 'b');
  ASSERT_EQ(list(fullList).size(), qx::kListPropertyBytes);
  // One byte more on the last entry gives 16 385 bytes, one over the limit.
  std::vector<std::string> overfullList = fullList;
  overfullList.back() += 'b';

  TableSource source;
  source.add("fits", {"USB\\VID_BBBB&PID_4470"},
             {{qx::property::kDeviceDesc, text(longest)},
              {qx::property::kCompatibleIds, list(fullList)},
              {qx::property::kBusNumber, number(0x01020304)}});
  // Every value is exactly one byte too large: the text with its zero, the list, and a five-byte
  // number where four are read.
  source.add("too-long", {"USB\\VID_BBBB&PID_4470"},
             {{qx::property::kDeviceDesc, text(longest + 'a')},
              {qx::property::kCompatibleIds, list(overfullList)},
              {qx::property::kBusNumber, Bytes{1, 2, 3, 4, 5}}});
  // Only the object name and the hardware ids are present; every other property is missing.
  source.add("missing", {"USB\\VID_BBBB&PID_4470"});

  std::unique_ptr<qx::DeviceList> records;
  qx::EnumerateDevices(records, source);
  ASSERT_EQ(records->size(), 3u);
  const auto& fits = *(*records)[0];
  EXPECT_EQ(fits.DeviceDescr(), QString::fromStdString(longest));
  EXPECT_EQ(fits.CompatibleIDs().size(), 16);
  EXPECT_EQ(fits.BusNumber(), 0x01020304u);

  // The device with values too long and the one without them read alike. Mfg and UINumber were
  // given to no device at all.
  for (int i : {1, 2}) {
    const auto& r = *(*records)[i];
    SCOPED_TRACE(r.PhysDevObjName().toStdString());
    EXPECT_EQ(r.DeviceDescr(), "");
    EXPECT_TRUE(r.CompatibleIDs().isEmpty());
    EXPECT_EQ(r.BusNumber(), 0u);
    EXPECT_EQ(r.Mfg(), "");
    EXPECT_EQ(r.UINumber(), 0u);
  }
}

TEST(PropertyReaders, ListsKeepOrderAndDuplicatesAndStopAtTheEmptyEntry) {
  TableSource source;
  // The bytes are b,0,a,0,b,0,0, and then c,0,0 after the list's end.
  Bytes ids = list({"b", "a", "b"});
  ids.insert(ids.end(), {'c', 0, 0});  // after the end: not part of the list
  source.add("unit", {"USB\\VID_BBBB&PID_4470"}, {{qx::property::kCompatibleIds, ids}});
  std::unique_ptr<qx::DeviceList> records;
  qx::EnumerateDevices(records, source);
  ASSERT_EQ(records->size(), 1u);
  EXPECT_EQ(records->front()->CompatibleIDs(), (QStringList{"b", "a", "b"}));
}

}  // namespace
