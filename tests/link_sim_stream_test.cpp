// The link against the simulated unit, end to end: the connect sequence, the data thread
// streaming real screens into the tile renderer, the command channel beside it, and the
// unit's faults (stall, refusal, short and garbage screens, unplug and replug, refused
// permission) driven from the test.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <chrono>
#include <set>

#include "link/device_watcher.h"
#include "link/usb_link.h"
#include "link/usb_thread.h"
#include "sim/sim_bus.h"
#include "sim/sim_driver.h"
#include "support/link_fixtures.h"
#include "view/offscreen_draw_control.h"
#include "view/tile_renderer.h"

namespace {

using namespace std::chrono_literals;
using qx::test::waitUntil;

// The bus's devices as a device source lists them.
class SimBusSource : public qx::DeviceSource {
 public:
  explicit SimBusSource(qx::sim::SimBus& bus) : bus_(bus) {}
  // Lists every attached device with its device path as both key and path, and never returns an
  // empty optional, so listing itself never fails.
  std::optional<std::vector<Device>> listDevices() override {
    std::vector<Device> out;
    for (const auto& d : bus_.attachedDevices()) out.push_back({d.number, d.devicePath, d.devicePath});
    return out;
  }
  // Finds the device by the key set in listDevices and copies its raw property into the start of
  // the buffer. It returns false if the device has gone, the property is absent or it is larger
  // than the buffer; bytes past the copied length are left as they were.
  bool readProperty(const Device& device, std::uint32_t code, std::span<std::uint8_t> buffer) override {
    const auto d = bus_.device(device.key);
    if (!d) return false;
    const auto raw = d->rawProperty(code);
    if (!raw || raw->size() > buffer.size()) return false;
    std::copy(raw->begin(), raw->end(), buffer.begin());
    return true;
  }

 private:
  // The bus must outlive this source, since only a reference is held.
  qx::sim::SimBus& bus_;
};

// The block indices a drawn buffer carries, for telling a whole screen from a zero one.
std::set<int> blockIndices(std::span<const std::uint8_t> in) {
  // Reads each block's index as a big-endian pair of bytes. A zero buffer yields the single index
  // 0, so the set has one member, while a whole screen yields kBlockCount distinct indices.
  std::set<int> out;
  for (std::size_t b = 0; b < qx::screen::kTransferBytes; b += qx::screen::kBlockSize)
    out.insert((in[b + qx::screen::kIndexHighByte] << 8) | in[b + qx::screen::kIndexLowByte]);
  return out;
}

class SimStreamTest : public ::testing::Test {
 protected:
  // Watch comes first so that the view records every line the link writes. A frame rate of 0 lets
  // the unit serve screens as fast as they are requested, and the renderer is initialized before
  // any connect can start the thread that draws into it.
  SimStreamTest() {
    view.Watch(link);
    unit->setFrameRate(0);  // unpaced: as fast as the link takes screens
    renderer.DXDrawInitialize(control);
  }
  ~SimStreamTest() override { renderer.DXDrawFinalize(); }

  // One device-change notice runs the whole connect sequence and starts the data thread. The log
  // of that sequence is then discarded, so each test checks only the lines of its own actions.
  void connect() {
    link.WMDeviceChange(qx::kDevNodesChanged);
    ASSERT_NE(link.DataThread(), nullptr);
    view.take();
  }
  QString path() const { return QString::fromStdString(unit->devicePath()); }

  qx::sim::SimBus bus;
  // Added to the bus at construction, so the unit is already attached when the first notice lists
  // devices.
  std::shared_ptr<qx::sim::SimUnit> unit = bus.addUnit();
  qx::sim::SimulatedDriver driver{bus};
  SimBusSource source{bus};
  qx::test::RecordingLinkView view;
  qx::view::TileRenderer renderer;
  qx::view::OffscreenDrawControl control;
  int drawings = 0;
  int wholeScreensDrawn = 0;
  // Declared after the counters, renderer and control that its callback uses, so they are
  // constructed before the link can call it.
  qx::UsbLink link{driver, source, [this](std::span<const std::uint8_t> in) {
                     ++drawings;
                     // Counts a drawing as a whole screen only when every block index is present,
                     // which tells a real screen from the zero buffer.
                     if (blockIndices(in).size() == static_cast<std::size_t>(qx::screen::kBlockCount))
                       ++wholeScreensDrawn;
                     renderer.DrawVideoData(in, control);
                   }};
};

TEST_F(SimStreamTest, StreamsScreensIntoTheRendererAndCountsEveryByte) {
  link.WMDeviceChange(qx::kDevNodesChanged);
  const QStringList events = view.take();
  EXPECT_TRUE(events.contains("N:Command = AAAAh Data 0000h OK")) << events.join('\n').toStdString();
  EXPECT_TRUE(events.contains("N:Start USB Data Thread!"));

  std::int64_t taken = 0;
  // The count is taken and added on every poll, so no bytes go uncounted while the renderer
  // reaches ten presentations.
  ASSERT_TRUE(waitUntil([&] {
    taken += link.TakeSummCount();
    return control.Presentations() >= 10;
  }));
  EXPECT_EQ(unit->transferSize(qx::wire::kBulkInEndpoint), qx::wire::kBulkInTransferSize);
  link.CancelUSBThread();
  // Takes what the last passes before the cancel added.
  taken += link.TakeSummCount();
  // The first pass draws the zero buffer, before any transfer has completed.
  EXPECT_EQ(wholeScreensDrawn, drawings - 1) << "every drawing but the first shows a whole screen";
  // With no fault, each served screen arrives whole. For example, 12 screens served make 12 times
  // kTransferBytes counted.
  EXPECT_EQ(taken, static_cast<std::int64_t>(unit->screensServed()) * static_cast<std::int64_t>(qx::screen::kTransferBytes));
  EXPECT_EQ(unit->outstandingRequests(), 0u);
}

TEST_F(SimStreamTest, CommandsTravelBesideTheStream) {
  connect();
  ASSERT_TRUE(waitUntil([&] { return unit->screensServed() > 3; }));
  // Clears the requests of the connect and the stream, so that only the three sends below are
  // logged as writes.
  unit->clearRequestLog();
  link.SetQXCommand(qx::wire::kCommandKey, qx::wire::kKeyEnter);
  link.SetQXMessage(2, "AB");
  link.WriteQXNumber(1, 2, 1, "12");
  EXPECT_EQ(view.take(), (QStringList{"N:Command = 80EEh Data 0001h OK", "N:Message = AB  OK 64",
                                      "N:Device Number =   12" + QString(12, ' ') + "  OK"}));
  std::vector<std::vector<std::uint8_t>> commands;
  // Keeps only the write requests, which are the sends, and leaves out the streaming reads.
  for (const auto& r : unit->requestLog())
    if (r.access == qx::Access::Write) commands.push_back(r.record);
  ASSERT_EQ(commands.size(), 3u);
  const auto enter = qx::wire::makeCommandRecord(qx::wire::kCommandKey, qx::wire::kKeyEnter);
  EXPECT_EQ(commands[0], std::vector<std::uint8_t>(enter.begin(), enter.end()));
}

struct FaultCase {
  const char* name;
  std::function<void(qx::sim::SimUnit&)> apply;
  bool bytesArrive;  // whether the fault still lets bytes through
};

TEST_F(SimStreamTest, FaultsNeverHangTheCancel) {
  // The stall and refuse faults let no bytes through, while the short and garbage faults still
  // deliver data.
  const FaultCase faults[] = {
      {"stall", [](auto& u) { u.setStalled(true); }, false},
      {"refuse", [](auto& u) { u.setRefusing(true); }, false},
      {"short screens", [](auto& u) { u.setShortScreens(1000); }, true},
      {"garbage", [](auto& u) { u.setGarbage(true); }, true},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    connect();
    ASSERT_TRUE(waitUntil([&] { return unit->screensServed() > 3; }));
    fault.apply(*unit);
    // Drops the bytes counted before the fault, so the next count covers only the time under it.
    link.TakeSummCount();
    // A predicate that is never true turns waitUntil into a fixed 1200 ms sleep.
    waitUntil([] { return false; }, 1200ms);  // a few passes under the fault
    const std::int32_t bytes = link.TakeSummCount();
    if (fault.bytesArrive) {
      EXPECT_GT(bytes, 0);
    } else {
      // A pass already under way when the fault was switched on may still complete one full
      // transfer.
      EXPECT_LE(bytes, static_cast<std::int32_t>(qx::screen::kTransferBytes)) << "at most the pass under way";
    }
    const auto start = std::chrono::steady_clock::now();
    link.CancelUSBThread();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "did not hang";
    EXPECT_EQ(view.take(), (QStringList{"N:USB data thread Destroed!", "S0:QX4470 not connected!!!"}));
    EXPECT_EQ(unit->outstandingRequests(), 0u);
    // Clears every fault so that the next iteration's connect meets a healthy unit and starts a
    // fresh thread.
    unit->setStalled(false);
    unit->setRefusing(false);
    unit->setShortScreens(std::nullopt);
    unit->setGarbage(false);
  }
}

TEST_F(SimStreamTest, ShortScreensCountWhatArrived) {
  unit->setShortScreens(1000);
  connect();
  ASSERT_TRUE(waitUntil([&] { return unit->screensServed() > 5; }));
  link.CancelUSBThread();
  // Each served screen is cut to 1000 bytes. For example, 6 screens give 6000; the count is taken
  // after the cancel, so the last pass is included.
  EXPECT_EQ(link.TakeSummCount(), static_cast<std::int32_t>(unit->screensServed() * 1000));
}

TEST_F(SimStreamTest, UnplugAndReplugReconnect) {
  connect();
  ASSERT_TRUE(waitUntil([&] { return unit->screensServed() > 3; }));
  ASSERT_TRUE(bus.unplug(unit->devicePath()));
  // The thread goes on, paced by refused requests, until the notification ends it.
  waitUntil([] { return false; }, 600ms);
  link.WMDeviceChange(qx::kDevNodesChanged);
  const QStringList unplugged = view.take();
  EXPECT_TRUE(unplugged.contains("N:USB data thread Destroed!")) << unplugged.join('\n').toStdString();
  EXPECT_EQ(unplugged.last(), "S0:No connection with QXC2207!!!");
  // The link still holds the ended thread, so the pointer is not null.
  EXPECT_TRUE(link.DataThread()->Finished());

  // Commands on the stale handle fail at once and say so.
  link.SetQXCommand(qx::wire::kCommandKey, qx::wire::kKeyEnter);
  EXPECT_EQ(view.take(), QStringList{"N:Command = 80EEh Data 0001h Bad"});

  ASSERT_TRUE(bus.plugIn(unit->devicePath()));
  // Recorded after the replug, so the wait below succeeds only on screens served by the new
  // connect.
  const auto servedBefore = unit->screensServed();
  link.WMDeviceChange(qx::kDevNodesChanged);
  const QStringList replugged = view.take();
  EXPECT_TRUE(replugged.contains("N:Command = AAAAh Data 0000h OK")) << replugged.join('\n').toStdString();
  EXPECT_TRUE(waitUntil([&] { return unit->screensServed() > servedBefore + 3; })) << "streams again";
}

// Refusals whose fix is on the user's side get one plain line per connect sequence,
// although both the command handle and the data thread fail to open the unit.
TEST_F(SimStreamTest, RefusalsTheUserCanMendGetOnePlainLine) {
  struct Case {
    qx::OpenFailure failure;
    const char* says;
  };
  const Case cases[] = {
      {qx::OpenFailure::PermissionDenied, "No permission to open "},
      {qx::OpenFailure::Busy, "Another program holds the interface of the unit at "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    unit->setOpenFailure(c.failure);
    // Two sequences show that each connect gets its own single plain line, and not only the first
    // one.
    for (int sequence = 0; sequence < 2; ++sequence) {
      link.WMDeviceChange(qx::kDevNodesChanged);
      const QStringList events = view.take();
      // Plain lines start with "P:", apart from the numbered "N:" lines, which are checked
      // separately.
      const QStringList plain = events.filter(QRegularExpression("^P:"));
      ASSERT_EQ(plain.size(), 1) << events.join('\n').toStdString();
      EXPECT_TRUE(plain.front().startsWith(QStringLiteral("P:") + c.says + path())) << plain.front().toStdString();
      EXPECT_TRUE(events.contains("N:Command Handle Invalid"));
      EXPECT_TRUE(events.contains("N:Command = AAAAh Data 0000h Bad"));
      EXPECT_TRUE(events.contains("N:Unknown Handle!"));
    }
  }
  // Once the other program lets go, the next notice connects without a word of it.
  unit->setOpenFailure(qx::OpenFailure::None);
  link.WMDeviceChange(qx::kDevNodesChanged);
  const QStringList events = view.take();
  EXPECT_TRUE(events.filter(QRegularExpression("^P:")).isEmpty());
  EXPECT_TRUE(events.contains("N:Command Handle Good"));
  EXPECT_TRUE(events.contains("N:Start USB Data Thread!"));
}

}  // namespace
