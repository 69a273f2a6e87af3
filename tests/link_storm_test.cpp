// A storm on the simulated bus: 200 unplug and replug cycles, each under a fault that a
// second thread switches on and off while the link handles the notices, screens stream
// into the renderer and keys are sent. The link must come through without a hang,
// connected and streaming at the end, and with every log line one the link writes.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "link/protocol.h"
#include "link/usb_link.h"
#include "link/usb_thread.h"
#include "sim/sim_bus.h"
#include "sim/sim_device_source.h"
#include "sim/sim_device_watcher.h"
#include "sim/sim_driver.h"
#include "support/link_fixtures.h"
#include "view/offscreen_draw_control.h"
#include "view/tile_renderer.h"

namespace {

using namespace std::chrono_literals;
using qx::sim::SimUnit;
using qx::test::waitUntil;

constexpr int kCycles = 200;

struct Fault {
  const char* name;
  std::function<void(SimUnit&)> apply;
};

const Fault kFaults[] = {
    {"none", [](SimUnit&) {}},
    {"stall", [](SimUnit& u) { u.setStalled(true); }},
    {"refuse", [](SimUnit& u) { u.setRefusing(true); }},
    {"garbage", [](SimUnit& u) { u.setGarbage(true); }},
    {"short", [](SimUnit& u) { u.setShortScreens(1000); }},
    {"permission", [](SimUnit& u) { u.setOpenFailure(qx::OpenFailure::PermissionDenied); }},
};

void clearFaults(SimUnit& unit) {
  unit.setStalled(false);
  unit.setRefusing(false);
  unit.setGarbage(false);
  unit.setShortScreens(std::nullopt);
  unit.setOpenFailure(qx::OpenFailure::None);
}

// Every kind of line the link writes: numbered ("N:"), plain ("P:"), status ("S0:") and
// timer switches ("T:").
bool isLineTheLinkWrites(const QString& event) {
  static const QRegularExpression kinds(
      "^(N: "
      "|N:"
      "|N:USB event DBT_DEVNODES_CHANGED"
      "|N:String=  sim-1"
      "|N:Connected [01] QXC2207 devices"
      "|N:Command Handle (Good|Invalid)"
      "|N:Command = [0-9A-F]{4}h Data [0-9A-F]{4}h (OK|Bad)"
      "|N:Start USB Data Thread!"
      "|N:USB data thread Destroed!"
      "|N:No connected devices, No USB data thread!"
      "|N:Unknown Handle!"
      "|N:No data thread!"
      "|N:Can not close thread!"
      "|N:USB data thread (had work|continued|had stopped|stopped)!"
      "|P:No permission to open /dev/bus/usb/sim/001: install the udev rule .*"
      "|S0:(No connection with QXC2207!!!|QX4470 connected!!!|QX4470 not connected!!!|sim-1)"
      "|T:(on|off))$");
  return kinds.match(event).hasMatch();
}

class StormTest : public ::testing::Test {
 protected:
  StormTest() {
    view.Watch(link);
    unit->setFrameRate(200);
    renderer.DXDrawInitialize(control);
    watcher.start([this](std::uint32_t eventType) {
      link.WMDeviceChange(eventType);
      ++noticesHandled;
    });
  }
  ~StormTest() override { renderer.DXDrawFinalize(); }

  // Waits (on the storm thread) until the main thread has handled `count` notices.
  bool handled(int count) const {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (noticesHandled.load() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // One cycle: the fault goes on, the unit is pulled and plugged in again, and the fault
  // goes off again at a random moment while the link reconnects.
  bool cycle(const Fault& fault, std::mt19937& random) {
    const int before = noticesHandled.load();
    fault.apply(*unit);
    if (!bus->unplug(unit->devicePath()) || !handled(before + 1)) return false;
    if (!bus->plugIn(unit->devicePath())) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution(0, 15)(random)));
    clearFaults(*unit);
    return handled(before + 2);
  }

  std::shared_ptr<qx::sim::SimBus> bus = std::make_shared<qx::sim::SimBus>();
  std::shared_ptr<SimUnit> unit = bus->addUnit();
  qx::sim::SimulatedDriver driver{*bus};
  qx::sim::SimDeviceSource source{bus};
  qx::sim::SimDeviceWatcher watcher{bus};
  qx::test::RecordingLinkView view;
  qx::view::TileRenderer renderer;
  qx::view::OffscreenDrawControl control;
  std::atomic<int> noticesHandled{0};
  qx::UsbLink link{driver, source, [this](std::span<const std::uint8_t> in) { renderer.DrawVideoData(in, control); }};
};

TEST_F(StormTest, ComesThroughConnectedWritingOnlyItsOwnLines) {
  link.WMDeviceChange(qx::kDevNodesChanged);
  ASSERT_TRUE(waitUntil([&] { return unit->screensServed() > 3; }));

  std::atomic<bool> stormOver{false};
  std::atomic<int> cyclesDone{0};
  std::thread storm([&] {
    std::mt19937 random(4470);
    for (int i = 0; i < kCycles; ++i) {
      if (!cycle(kFaults[i % std::size(kFaults)], random)) break;
      ++cyclesDone;
    }
    // A last clean cycle, so the link's final connect meets no fault.
    cycle(kFaults[0], random);
    stormOver = true;
  });

  const std::uint16_t keys[] = {qx::wire::kKeyEnter, qx::wire::kKeyUp, qx::wire::kKeyDown, qx::wire::kKeyF1};
  int keysSent = 0;
  const bool finished = waitUntil(
      [&] {
        link.SetQXCommand(qx::wire::kCommandKey, keys[keysSent++ % std::size(keys)]);
        link.TakeSummCount();
        return stormOver.load();
      },
      240s);
  if (!finished) clearFaults(*unit);  // so that the storm thread can end and be joined
  storm.join();
  ASSERT_TRUE(finished) << "the storm did not come to an end";
  EXPECT_EQ(cyclesDone.load(), kCycles);
  int strangers = 0;
  for (const QString& event : view.events) {
    if (isLineTheLinkWrites(event)) continue;
    if (++strangers <= 5) ADD_FAILURE() << "a line of no known kind: " << event.toStdString();
  }
  EXPECT_EQ(strangers, 0);

  // Connected and streaming at the end, and keys get through.
  ASSERT_NE(link.DataThread(), nullptr);
  EXPECT_FALSE(link.DataThread()->Finished());
  const auto served = unit->screensServed();
  EXPECT_TRUE(waitUntil([&] { return unit->screensServed() > served + 3; })) << "streams again";
  EXPECT_EQ(view.status[0], "sim-1");
  view.take();
  link.SetQXCommand(qx::wire::kCommandKey, qx::wire::kKeyEnter);
  EXPECT_EQ(view.events, QStringList{"N:Command = 80EEh Data 0001h OK"});

  link.CancelUSBThread();
  EXPECT_EQ(unit->outstandingRequests(), 0u);
}

}  // namespace
