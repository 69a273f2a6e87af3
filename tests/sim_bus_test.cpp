// The simulated bus: what it reports of its devices, plugging, its listeners, and what
// the simulated driver's open makes of each device.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "link/device_source.h"
#include "link/protocol.h"
#include "sim/sim_bus.h"
#include "sim/sim_driver.h"

namespace qx::sim {
namespace {

// Turns a text into the raw bytes that rawProperty returns, including any '\0' placed in the
// string.
std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Lists the device paths in the order attachedDevices reports them.
std::vector<std::string> paths(const std::vector<SimDevice>& devices) {
  std::vector<std::string> out;
  for (const SimDevice& d : devices) out.push_back(d.devicePath);
  return out;
}

// Paths number devices in the order they were added, units and foreign devices alike, so the
// foreign device takes the number between the two units. Unplugging a unit and plugging it in
// again keeps its path, and puts it back at its place in the order of adding, not at the end.
TEST(SimBus, NamesDevicesByTheirNumberAndKeepsThemAcrossReplug) {
  SimBus bus;
  auto first = bus.addUnit();
  const std::string foreign = bus.addForeignDevice(0x1234, 0x5678);
  auto second = bus.addUnit();
  EXPECT_EQ(first->devicePath(), "/dev/bus/usb/sim/001");
  EXPECT_EQ(first->name(), "sim-1");
  EXPECT_EQ(foreign, "/dev/bus/usb/sim/002");
  EXPECT_EQ(second->devicePath(), "/dev/bus/usb/sim/003");

  ASSERT_TRUE(bus.unplug(first->devicePath()));
  EXPECT_EQ(paths(bus.attachedDevices()), (std::vector<std::string>{foreign, second->devicePath()}));
  ASSERT_TRUE(bus.plugIn(first->devicePath()));
  EXPECT_EQ(paths(bus.attachedDevices()),
            (std::vector<std::string>{first->devicePath(), foreign, second->devicePath()}));
  // unit() finds units only: it gives null for a foreign device's path and the same shared object
  // for a unit's path.
  EXPECT_EQ(bus.unit(foreign), nullptr);
  EXPECT_EQ(bus.unit(second->devicePath()), second);
}

TEST(SimBus, ReportsPropertiesAsTheDeviceSourceDeliversThem) {
  SimBus bus;
  auto unit = bus.addUnit();
  const SimDevice d = *bus.device(unit->devicePath());
  EXPECT_TRUE(d.isUnit);
  EXPECT_EQ(d.vendorId, wire::kVendorId);
  EXPECT_EQ(d.productId, wire::kProductId);

  // A list: zero-terminated pieces closed by an empty one; the second piece is the id
  // that discovery filters on.
  const std::string ids = std::string("USB\\VID_BBBB&PID_4470&REV_0100") + '\0' + wire::kHardwareId + '\0' + '\0';
  // The first piece is built from the unit's vendor and product numbers with a revision, and the
  // second is wire::kHardwareId. The list ends in two '\0' characters: one closes the last piece
  // and one is the empty closing piece.
  EXPECT_EQ(d.rawProperty(property::kHardwareId), bytes(ids));
  // A text with its terminator.
  EXPECT_EQ(d.rawProperty(property::kPhysicalDeviceObjectName), bytes(std::string("sim-1") + '\0'));
  // A number: 4 little-endian bytes.
  EXPECT_EQ(d.rawProperty(property::kBusNumber), (std::vector<std::uint8_t>{1, 0, 0, 0}));
  // The address is read as a text: a number's raw bytes would print as a control character.
  EXPECT_EQ(d.rawProperty(property::kAddress), bytes(std::string("1") + '\0'));
  // What a USB device on this platform does not have.
  EXPECT_FALSE(d.rawProperty(property::kClassGuid));
  // A property the device lacks comes back as an empty optional, not as empty bytes.
  EXPECT_FALSE(d.rawProperty(property::kUpperFilters));

  // Each of these properties is a text of at least one character followed by its terminator, so
  // its size exceeds 1 and its last byte is 0.
  for (std::uint32_t code : {property::kDeviceDesc, property::kMfg, property::kFriendlyName,
                             property::kCompatibleIds, property::kLocationInformation, property::kService}) {
    const auto value = d.rawProperty(code);
    ASSERT_TRUE(value) << "property " << code;
    EXPECT_GT(value->size(), 1u);
    EXPECT_EQ(value->back(), 0);
  }
}

TEST(SimBus, ForeignDevicesCarryTheirOwnIds) {
  SimBus bus;
  const SimDevice d = *bus.device(bus.addForeignDevice(0x0BDA, 0x8153, "USB Ethernet"));
  EXPECT_FALSE(d.isUnit);
  const std::string ids = std::string("USB\\VID_0BDA&PID_8153&REV_0100") + '\0' + "USB\\VID_0BDA&PID_8153" + '\0' + '\0';
  EXPECT_EQ(d.rawProperty(property::kHardwareId), bytes(ids));
  EXPECT_EQ(d.rawProperty(property::kDeviceDesc), bytes(std::string("USB Ethernet") + '\0'));
}

// kMaxUnits bounds the attached units only. Adding one more attached unit gives null, and foreign
// devices may still be added past the limit.
TEST(SimBus, HoldsAtMostSixUnitsAtOnce) {
  SimBus bus;
  std::vector<std::shared_ptr<SimUnit>> units;
  for (int i = 0; i < SimBus::kMaxUnits; ++i) units.push_back(bus.addUnit());
  EXPECT_EQ(bus.addUnit(), nullptr);
  bus.addForeignDevice(0x1111, 0x2222);  // foreign devices do not count

  // Unplugging frees a place, so a seventh unit can be added. Plugging the first unit back in
  // would then make seven attached units, so it is refused. units() still lists all seven,
  // attached or not.
  ASSERT_TRUE(bus.unplug(units[0]->devicePath()));
  auto seventh = bus.addUnit();
  ASSERT_TRUE(seventh);
  EXPECT_FALSE(bus.plugIn(units[0]->devicePath())) << "six are attached again";
  EXPECT_EQ(bus.units().size(), 7u);
}

// A fresh unit starts plugged in, so plugIn on it reports no change. A second unplug also reports
// none, and an unknown path gives false both ways.
TEST(SimBus, PlugAndUnplugReportOnlyRealChanges) {
  SimBus bus;
  auto unit = bus.addUnit();
  EXPECT_FALSE(bus.plugIn(unit->devicePath()));
  EXPECT_TRUE(bus.unplug(unit->devicePath()));
  EXPECT_FALSE(bus.unplug(unit->devicePath()));
  EXPECT_FALSE(bus.unplug("/dev/bus/usb/sim/999"));
  EXPECT_FALSE(bus.plugIn("/dev/bus/usb/sim/999"));
  EXPECT_FALSE(unit->pluggedIn());
}

// Listeners are called on the thread that made the change, after the change is made, so
// attachedDevices() already shows the new state inside the call. Traced: addUnit gives Plugged
// with 1 attached, and the foreign device gives Plugged. The unplug on another thread gives
// Unplugged with 1 attached, which is the foreign device. The repeated unplug changes nothing, and
// the plugIn comes after removeListener, so exactly three events are heard.
TEST(SimBus, ListenersHearEveryChangeOnThePluggingThreadAfterTheChange) {
  SimBus bus;
  struct Heard {
    SimBusEvent::Kind kind;
    std::string path;
    std::thread::id thread;
    std::size_t attached;  // what the bus said during the call
  };
  std::vector<Heard> heard;
  // The id that addListener returns is what removeListener takes.
  const int id = bus.addListener([&](const SimBusEvent& e) {
    heard.push_back({e.kind, e.devicePath, std::this_thread::get_id(), bus.attachedDevices().size()});
  });
  auto unit = bus.addUnit();
  const std::string foreign = bus.addForeignDevice(0x1, 0x2);
  // join waits for the thread, so heard is complete before it is read and has no concurrent
  // writer.
  std::thread([&] { bus.unplug(unit->devicePath()); }).join();
  bus.unplug(unit->devicePath());  // no change, no event
  bus.removeListener(id);
  bus.plugIn(unit->devicePath());

  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0].kind, SimBusEvent::Kind::Plugged);
  EXPECT_EQ(heard[0].path, unit->devicePath());
  EXPECT_EQ(heard[0].thread, std::this_thread::get_id());
  EXPECT_EQ(heard[0].attached, 1u);
  EXPECT_EQ(heard[1].path, foreign);
  EXPECT_EQ(heard[2].kind, SimBusEvent::Kind::Unplugged);
  EXPECT_NE(heard[2].thread, std::this_thread::get_id());
  EXPECT_EQ(heard[2].attached, 1u);
}

// A case builds its own bus state and names the path to open, together with the failure that open
// must report.
struct OpenCase {
  const char* name;
  std::string (*prepare)(SimBus& bus);  // returns the path to open
  OpenFailure expected;
};

class DriverOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(DriverOpen, OpensUnitsAndSaysWhyNot) {
  SimBus bus;
  SimulatedDriver driver(bus);
  const std::string path = GetParam().prepare(bus);
  // Reading and writing must give the same answer for every case.
  for (Access access : {Access::Read, Access::Write}) {
    // The out-parameter starts at a value other than the expected one, so a match proves that open
    // wrote it: Busy, unless Busy is the expected value.
    OpenFailure why = GetParam().expected == OpenFailure::Busy ? OpenFailure::Other : OpenFailure::Busy;
    auto handle = driver.open(path, access, &why);
    EXPECT_EQ(why, GetParam().expected);
    EXPECT_EQ(handle != nullptr, GetParam().expected == OpenFailure::None);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverOpen,
    ::testing::Values(
        OpenCase{"AttachedUnit", [](SimBus& b) { return b.addUnit()->devicePath(); }, OpenFailure::None},
        OpenCase{"UnknownPath", [](SimBus& b) { b.addUnit(); return std::string("/dev/bus/usb/001/002"); },
                 OpenFailure::NotFound},
        OpenCase{"EmptyPath", [](SimBus&) { return std::string(); }, OpenFailure::NotFound},
        OpenCase{"UnpluggedUnit",
                 [](SimBus& b) {
                   const std::string p = b.addUnit()->devicePath();
                   b.unplug(p);
                   return p;
                 },
                 OpenFailure::NotFound},
        OpenCase{"ForeignDevice", [](SimBus& b) { return b.addForeignDevice(0x1234, 0x5678); }, OpenFailure::Other},
        OpenCase{"PermissionDenied",
                 [](SimBus& b) {
                   auto u = b.addUnit();
                   u->setOpenFailure(OpenFailure::PermissionDenied);
                   return u->devicePath();
                 },
                 OpenFailure::PermissionDenied},
        OpenCase{"Busy",
                 [](SimBus& b) {
                   auto u = b.addUnit();
                   u->setOpenFailure(OpenFailure::Busy);
                   return u->devicePath();
                 },
                 OpenFailure::Busy}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qx::sim
