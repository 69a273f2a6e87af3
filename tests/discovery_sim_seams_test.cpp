// The simulated device source and watcher, and the demo platform built from them: they
// keep the promises of the seams as udev does, so the link behaves the same in demo mode.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <functional>

#include "app/platforms.h"
#include "discovery_recording_view.h"
#include "link/usb_link.h"
#include "link/usb_pnp_info.h"
#include "sim/sim_bus.h"
#include "sim/sim_device_source.h"
#include "sim/sim_device_watcher.h"

namespace {

using qx::test::waitUntil;

// ---- source -------------------------------------------------------------------------------

TEST(SimDeviceSource, ListsAttachedDevicesInBusOrderAndForgetsUnpluggedOnes) {
  // Bus order: a unit, a foreign device, then a second unit.
  auto bus = std::make_shared<qx::sim::SimBus>();
  auto first = bus->addUnit();
  const std::string foreign = bus->addForeignDevice(0xF00D, 0x0001);
  auto second = bus->addUnit();
  qx::sim::SimDeviceSource source(bus);

  auto devices = source.listDevices();
  ASSERT_TRUE(devices.has_value());
  ASSERT_EQ(devices->size(), 3u);
  EXPECT_EQ((*devices)[0].devicePath, first->devicePath());
  EXPECT_EQ((*devices)[1].devicePath, foreign);
  EXPECT_EQ((*devices)[2].devicePath, second->devicePath());

  // Unplugged after the listing: its properties are gone, as with udev.
  const qx::DeviceSource::Device listed = (*devices)[0];
  // The device is unplugged between the listing and the read of its properties.
  ASSERT_TRUE(bus->unplug(first->devicePath()));
  std::array<std::uint8_t, 64> buffer{};
  // A device kept from an earlier listing has no properties once it is gone.
  EXPECT_FALSE(source.readProperty(listed, qx::property::kPhysicalDeviceObjectName, buffer));

  // The foreign device is dropped and the unplugged unit is not listed, so the second unit is the
  // only record. It is named sim-3, not sim-2, while it was the second unit added.
  std::unique_ptr<qx::DeviceList> records;
  qx::EnumerateDevices(records, source);
  ASSERT_EQ(records->size(), 1u);
  EXPECT_EQ(records->front()->PhysDevObjName(), "sim-3");
  EXPECT_EQ(records->front()->DevicePath(), QString::fromStdString(second->devicePath()));
}

TEST(SimDeviceSource, AValueThatDoesNotFitLeavesTheBufferAlone) {
  auto bus = std::make_shared<qx::sim::SimBus>();
  bus->addUnit();
  qx::sim::SimDeviceSource source(bus);
  const auto devices = source.listDevices();
  ASSERT_EQ(devices->size(), 1u);
  std::array<std::uint8_t, 5> small;  // "sim-1" needs six bytes with its zero
  small.fill(0xEE);
  // Too small by one byte: the call fails and the fill bytes stay as they were.
  EXPECT_FALSE(source.readProperty(devices->front(), qx::property::kPhysicalDeviceObjectName, small));
  EXPECT_EQ(small, (std::array<std::uint8_t, 5>{0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
  std::array<std::uint8_t, 6> exact{};
  EXPECT_TRUE(source.readProperty(devices->front(), qx::property::kPhysicalDeviceObjectName, exact));
  EXPECT_EQ(exact, (std::array<std::uint8_t, 6>{'s', 'i', 'm', '-', '1', 0}));
}

// ---- watcher -------------------------------------------------------------------------------

TEST(SimDeviceWatcher, EveryPlugAndUnplugIsOneNoticeDeliveredLater) {
  auto bus = std::make_shared<qx::sim::SimBus>();
  qx::sim::SimDeviceWatcher watcher(bus);
  std::vector<std::uint32_t> types;
  // Each notice's type is collected; the watcher must report a successful start.
  ASSERT_TRUE(watcher.start([&](std::uint32_t type) { types.push_back(type); }));

  // Three bus events in a row: a plug, an unplug and a plug again.
  auto unit = bus->addUnit();
  ASSERT_TRUE(bus->unplug(unit->devicePath()));
  ASSERT_TRUE(bus->plugIn(unit->devicePath()));
  EXPECT_TRUE(types.empty());  // never inside the bus's call
  ASSERT_TRUE(waitUntil([&] { return types.size() >= 3; }));
  // All three arrive with the same type, kDevNodesChanged, whether a device came or went.
  EXPECT_EQ(types, (std::vector<std::uint32_t>(3, qx::kDevNodesChanged)));
}

// A notice posted while the watcher lived must not reach its listener after the watcher is
// destroyed.
TEST(SimDeviceWatcher, NoticesPendingWhenTheWatcherEndsAreDropped) {
  auto bus = std::make_shared<qx::sim::SimBus>();
  int calls = 0;
  {
    qx::sim::SimDeviceWatcher watcher(bus);
    ASSERT_TRUE(watcher.start([&](std::uint32_t) { ++calls; }));
    bus->addUnit();  // posted, not delivered yet
  }
  bus->addUnit();  // nobody listens any more
  // Both calls flush whatever is still queued, so a late delivery would show in `calls`.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(calls, 0);
}

// Starting again swaps the callback but leaves only one subscription on the bus.
TEST(SimDeviceWatcher, ASecondStartOnlyReplacesTheListener) {
  auto bus = std::make_shared<qx::sim::SimBus>();
  qx::sim::SimDeviceWatcher watcher(bus);
  int first = 0, second = 0;
  ASSERT_TRUE(watcher.start([&](std::uint32_t) { ++first; }));
  ASSERT_TRUE(watcher.start([&](std::uint32_t) { ++second; }));
  bus->addUnit();
  ASSERT_TRUE(waitUntil([&] { return second >= 1; }));
  // Flushes any further queued notice, so a second delivery would reach a listener before the
  // counts are checked.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);  // one listener on the bus, not two
}

// ---- demo platform ---------------------------------------------------------------------------

struct UnitsCase {
  // The unit count handed to makeDemoPlatform, and the number of records that should come of it.
  int asked;
  std::size_t made;
};

class DemoPlatformUnits : public ::testing::TestWithParam<UnitsCase> {};

TEST_P(DemoPlatformUnits, AttachesOneToSixUnits) {
  qx::session::Platform platform = qx::app::makeDemoPlatform(GetParam().asked);
  ASSERT_TRUE(platform.driver && platform.source && platform.watcher);
  std::unique_ptr<qx::DeviceList> records;
  qx::EnumerateDevices(records, *platform.source);
  EXPECT_EQ(records->size(), GetParam().made);
}

// Counts below one give one unit, and counts above six give six.
INSTANTIATE_TEST_SUITE_P(Counts, DemoPlatformUnits,
                         ::testing::Values(UnitsCase{1, 1}, UnitsCase{4, 4}, UnitsCase{6, 6},
                                           UnitsCase{0, 1}, UnitsCase{-3, 1}, UnitsCase{7, 6}));

// The program holds the platform until the end, but its members go in reverse order:
// the bus share first. The parts must not depend on it.
TEST(DemoPlatform, ConnectsAndStreamsWithoutItsKeepAlive) {
  qx::session::Platform platform = qx::app::makeDemoPlatform(2);
  // Drops the platform's own share of the bus before anything else runs.
  platform.keepAlive.reset();

  qx::test::RecordingView view;
  int frames = 0;
  // Each frame the link delivers is only counted here.
  auto link = std::make_unique<qx::UsbLink>(*platform.driver, *platform.source,
                                            [&](std::span<const std::uint8_t>) { ++frames; });
  view.Watch(*link);
  // Bus notices reach the link as device-change calls.
  ASSERT_TRUE(platform.watcher->start([&](std::uint32_t type) { link->WMDeviceChange(type); }));
  view.AddMessLine(QStringLiteral(" "));
  // Called directly, so the link connects without waiting for a queued notice.
  link->WMDeviceChange(qx::kDevNodesChanged);

  EXPECT_TRUE(view.log.contains("008  Connected 2 QXC2207 devices"));
  // The connection panel names the first unit.
  EXPECT_EQ(view.status[qx::kStatusConnection], "sim-1");
  EXPECT_TRUE(link->CommandHandleValid());
  ASSERT_TRUE(waitUntil([&] { return frames >= 3; }));  // paced, but it streams

  link->SetQXCommand(0x80EE, 0x0001);  // a key
  // The command's line is the newest in the log.
  EXPECT_EQ(view.log.back(), "013  Command = 80EEh Data 0001h OK");
  // The link is destroyed while the platform still exists.
  link.reset();
}

}  // namespace
