// The connect sequence on device-change notices, over simulated units on a simulated bus:
// what the log shows line by line, the status text, the unit list and which unit is
// connected, at start, on plug and unplug, and for events of other kinds.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <functional>
#include <thread>

#include "discovery_recording_view.h"
#include "link/protocol.h"
#include "link/usb_link.h"
#include "link/usb_thread.h"
#include "sim/sim_bus.h"
#include "sim/sim_device_source.h"
#include "sim/sim_device_watcher.h"
#include "sim/sim_driver.h"

namespace {

using qx::test::RecordingView;
using qx::test::waitUntil;

// Connect commands (vendor request, command word 0xAAAA) that `unit` has seen.
int connectCommands(qx::sim::SimUnit& unit) {
  // Counts only requests sent as the EP0 control transfer whose value field holds the connect
  // command; a record shorter than the header is skipped before its value field is read, so a
  // short request never counts.
  int count = 0;
  for (const auto& request : unit.requestLog()) {
    if (request.ioControlCode == qx::wire::kIoctlSendEp0ControlTransfer &&
        request.record.size() >= qx::wire::kHeaderSize &&
        qx::le::get16(request.record, qx::wire::kOffValue) == qx::wire::kCommandConnect) {
      ++count;
    }
  }
  return count;
}

// One simulated bus is shared by the driver, the device source and the watcher. The link exists
// only after createLinkWindow, so a test calls that before watchTheBus or any other use of link.
class ConnectSequence : public ::testing::Test {
 protected:
  std::shared_ptr<qx::sim::SimUnit> addUnit() {
    // Each call adds one more unit; in these tests the first unit added is the one shown as
    // "sim-1" and the one connected.
    auto unit = bus->addUnit();
    unit->setFrameRate(0);  // screens at once: streaming shows up quickly
    return unit;
  }

  // What the link window does when it is created.
  void createLinkWindow() {
    // Each frame the link delivers bumps frames, which is what waitForFrames watches.
    link = std::make_unique<qx::UsbLink>(driver, source, [this](std::span<const std::uint8_t>) { ++frames; });
    view.Watch(*link);
    view.AddMessLine(QStringLiteral(" "));
    // This first notice is handled within the call: the tests read the log, the status and the
    // unit list right after createLinkWindow returns, with no waiting.
    link->WMDeviceChange(qx::kDevNodesChanged);
  }

  // Notices from the bus reach the link as the program wires them.
  void watchTheBus() {
    // Fails the test if the watcher cannot start. The callback uses link, so createLinkWindow must
    // already have run.
    ASSERT_TRUE(watcher.start([this](std::uint32_t type) {
      ++notices;
      link->WMDeviceChange(type);
    }));
  }

  bool waitForNotices(int count) {
    // The count is cumulative over the test, so a second notice is awaited with 2, not 1.
    return waitUntil([&] { return notices >= count; });
  }

  bool waitForFrames(int more) {
    // The target is relative to the frames already seen: with 5 frames counted, waitForFrames(2)
    // waits until 7.
    const int target = frames + more;
    return waitUntil([&] { return frames >= target; });
  }

  std::shared_ptr<qx::sim::SimBus> bus = std::make_shared<qx::sim::SimBus>();
  qx::sim::SimulatedDriver driver{*bus};
  qx::sim::SimDeviceSource source{bus};
  qx::sim::SimDeviceWatcher watcher{bus};
  RecordingView view;
  int frames = 0;
  int notices = 0;
  std::unique_ptr<qx::UsbLink> link;  // last: ends before the bus and the driver
};

// ---- at start --------------------------------------------------------------------------------

struct StartCase {
  // One start scenario: how many units are on the bus before the link window is created, the whole
  // log expected, and the connection status text.
  const char* name;
  int units;
  QStringList log;
  QString status;
};

class StartLog : public ConnectSequence, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartLog, ShowsTheSequenceLineByLine) {
  const StartCase& c = GetParam();
  for (int i = 0; i < c.units; ++i) addUnit();
  bus->addForeignDevice(0xF00D, 0x0001);  // never listed

  createLinkWindow();

  // The whole log is compared, from its first line, so any extra or missing line fails.
  EXPECT_EQ(view.log, c.log);
  EXPECT_EQ(view.status[qx::kStatusConnection], c.status);
  EXPECT_EQ(view.UnitItemCount(), c.units);
  // With no unit the view selects nothing, which it reports as -1.
  EXPECT_EQ(view.SelectedUnit(), c.units > 0 ? 0 : -1);
}

// Each case name becomes the test's name. Every unit found adds one "String=" line before the
// "Connected N" line, but only the first unit gets the connect command; with no unit the log ends
// after "Connected 0" with no command lines and no thread.
INSTANTIATE_TEST_SUITE_P(
    Units, StartLog,
    ::testing::Values(
        StartCase{"NoUnit", 0,
                  {"001   ", "002   ", "003  USB event DBT_DEVNODES_CHANGED", "004  No data thread!",
                   "005  ", "006  Connected 0 QXC2207 devices", "007  "},
                  "No connection with QXC2207!!!"},
        StartCase{"OneUnit", 1,
                  {"001   ", "002   ", "003  USB event DBT_DEVNODES_CHANGED", "004  No data thread!",
                   "005  String=  sim-1", "006  ", "007  Connected 1 QXC2207 devices", "008  ",
                   "009  Command Handle Good", "010  Command = AAAAh Data 0000h OK",
                   "011  Start USB Data Thread!"},
                  "sim-1"},
        StartCase{"TwoUnits", 2,
                  {"001   ", "002   ", "003  USB event DBT_DEVNODES_CHANGED", "004  No data thread!",
                   "005  String=  sim-1", "006  String=  sim-2", "007  ", "008  Connected 2 QXC2207 devices",
                   "009  ", "010  Command Handle Good", "011  Command = AAAAh Data 0000h OK",
                   "012  Start USB Data Thread!"},
                  "sim-1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectSequence, NoUnitTouchesNoHandleAndStartsNoThread) {
  createLinkWindow();
  EXPECT_FALSE(link->CommandHandleValid());
  EXPECT_EQ(link->DataThread(), nullptr);
  EXPECT_TRUE(link->SelectedDevicePath().isEmpty());
  // The device list still exists when no unit is found; it is only empty.
  ASSERT_NE(link->Devices(), nullptr);
  EXPECT_TRUE(link->Devices()->empty());
}

TEST_F(ConnectSequence, TheFirstOfTwoUnitsIsConnectedAndStreams) {
  auto first = addUnit();
  auto second = addUnit();
  createLinkWindow();

  EXPECT_EQ(link->SelectedDevicePath(), QString::fromStdString(first->devicePath()));
  EXPECT_TRUE(link->CommandHandleValid());
  // Frames arriving prove the link streams; waiting for them first means the connect command count
  // is read once the connect is done.
  ASSERT_TRUE(waitForFrames(3));
  EXPECT_EQ(connectCommands(*first), 1);
  EXPECT_GT(first->screensServed(), 0u);
  EXPECT_TRUE(second->requestLog().empty());  // listed, never spoken to
}

// ---- other events ----------------------------------------------------------------------------

struct OtherEventCase {
  // An event type that is not the devices-changed notice, with the single log line it must
  // produce.
  std::uint32_t type;
  const char* line;
};

class OtherEvent : public ConnectSequence, public ::testing::WithParamInterface<OtherEventCase> {};

// Such an event adds one line without a number: the counter stays, and the running data thread is
// neither replaced nor stopped.
TEST_P(OtherEvent, IsOneUnnumberedLineAndChangesNothingElse) {
  addUnit();
  createLinkWindow();
  const auto* thread = link->DataThread();
  const QStringList logBefore = view.log;
  const int counterBefore = view.counter;
  const auto statusBefore = view.status;

  link->WMDeviceChange(GetParam().type);

  EXPECT_EQ(view.log, logBefore + QStringList{GetParam().line});
  EXPECT_EQ(view.counter, counterBefore);
  EXPECT_EQ(view.status, statusBefore);
  EXPECT_EQ(link->DataThread(), thread);
  EXPECT_FALSE(thread->Finished());
  EXPECT_EQ(view.units, QStringList{"sim-1"});
}

// The type is printed as eight upper-case hex digits and an h, e.g. 0x8004 gives "00008004h"; zero
// and the all-ones value are the ends of the range.
INSTANTIATE_TEST_SUITE_P(Types, OtherEvent,
                         ::testing::Values(OtherEventCase{0x8000, "Other event 00008000h"},
                                           OtherEventCase{0x8004, "Other event 00008004h"},
                                           OtherEventCase{0x80000000, "Other event 80000000h"},  // no sign
                                           OtherEventCase{0xFFFFFFFF, "Other event FFFFFFFFh"},
                                           OtherEventCase{0, "Other event 00000000h"}));

// ---- notices while running -------------------------------------------------------------------

TEST_F(ConnectSequence, UnplugStopsTheStreamAndPlugConnectsAgain) {
  auto unit = addUnit();
  createLinkWindow();
  watchTheBus();
  ASSERT_TRUE(waitForFrames(2));

  // The start log for one unit ended at 011, so the lines after this mark go on from 012.
  qsizetype mark = view.log.size();
  ASSERT_TRUE(bus->unplug(unit->devicePath()));
  ASSERT_TRUE(waitForNotices(1));
  EXPECT_EQ(view.since(mark), (QStringList{"012   ", "013  USB event DBT_DEVNODES_CHANGED",
                                           "014  USB data thread had work!", "015  USB data thread Destroed!",
                                           "016  ", "017  Connected 0 QXC2207 devices", "018  "}));
  EXPECT_EQ(view.status[qx::kStatusConnection], "No connection with QXC2207!!!");
  // The stopped thread is still returned by DataThread: it is finished, not removed.
  EXPECT_TRUE(link->DataThread()->Finished());
  EXPECT_EQ(view.UnitItemCount(), 0);
  // The path of the last unit found is kept, unused, until a unit is found again.
  EXPECT_EQ(link->SelectedDevicePath(), QString::fromStdString(unit->devicePath()));

  mark = view.log.size();
  const int framesBefore = frames;
  ASSERT_TRUE(bus->plugIn(unit->devicePath()));
  ASSERT_TRUE(waitForNotices(2));
  // On a replug the old thread is reported destroyed twice: once before listing and once again
  // just before the new thread starts.
  EXPECT_EQ(view.since(mark),
            (QStringList{"019   ", "020  USB event DBT_DEVNODES_CHANGED", "021  USB data thread had work!",
                         "022  USB data thread Destroed!", "023  String=  sim-1", "024  ",
                         "025  Connected 1 QXC2207 devices", "026  ", "027  Command Handle Good",
                         "028  Command = AAAAh Data 0000h OK", "029  USB data thread Destroed!",
                         "030  Start USB Data Thread!"}));
  EXPECT_EQ(view.status[qx::kStatusConnection], "sim-1");
  // One connect command from the start and one from the replug.
  EXPECT_EQ(connectCommands(*unit), 2);
  // The frames counted after the replug must come from the new thread, so more than two are needed
  // beyond the count taken before the plug.
  EXPECT_TRUE(waitUntil([&] { return frames > framesBefore + 2; }));
}

TEST_F(ConnectSequence, ANoticeWhileStreamingStopsTheOldThreadBeforeListingAgain) {
  addUnit();
  createLinkWindow();
  watchTheBus();
  ASSERT_TRUE(waitForFrames(2));

  // Another device coming along runs the whole sequence too.
  const qsizetype mark = view.log.size();
  // This device is not one of the instrument's units, yet its notice still runs the full sequence,
  // with the same lines as a replug.
  bus->addForeignDevice(0xF00D, 0x0002);
  ASSERT_TRUE(waitForNotices(1));

  EXPECT_EQ(view.since(mark),
            (QStringList{"012   ", "013  USB event DBT_DEVNODES_CHANGED", "014  USB data thread had work!",
                         "015  USB data thread Destroed!", "016  String=  sim-1", "017  ",
                         "018  Connected 1 QXC2207 devices", "019  ", "020  Command Handle Good",
                         "021  Command = AAAAh Data 0000h OK", "022  USB data thread Destroed!",
                         "023  Start USB Data Thread!"}));
  EXPECT_EQ(view.status[qx::kStatusConnection], "sim-1");
  // The new thread is running; the old one was stopped first, as the log order shows.
  EXPECT_FALSE(link->DataThread()->Finished());
  EXPECT_TRUE(waitForFrames(2));  // the new thread streams
}

TEST_F(ConnectSequence, TheUsersChoiceIsResetToTheFirstUnit) {
  auto first = addUnit();
  auto second = addUnit();
  createLinkWindow();

  // The link keeps the first unit's path even after the user's pick.
  link->SelectUnit(1);  // the user picks the second unit: the link does not follow
  EXPECT_EQ(link->SelectedDevicePath(), QString::fromStdString(first->devicePath()));

  // A devices-changed notice lists the units again and connects to the first one, whatever had
  // been picked.
  link->WMDeviceChange(qx::kDevNodesChanged);
  EXPECT_EQ(view.SelectedUnit(), 0);
  EXPECT_EQ(view.status[qx::kStatusConnection], "sim-1");
  // Two connect commands for the first unit, from the start and from this notice; none ever for
  // the second.
  EXPECT_EQ(connectCommands(*first), 2);
  EXPECT_EQ(connectCommands(*second), 0);
}

TEST_F(ConnectSequence, NoticesFromAnotherThreadArriveOnTheMainThread) {
  addUnit();
  createLinkWindow();
  bool onMainThread = true;
  // The flag stays true only if every notice runs on the application's main thread.
  ASSERT_TRUE(watcher.start([&](std::uint32_t type) {
    onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
    ++notices;
    link->WMDeviceChange(type);
  }));
  // The plug and the unplug are both made from a thread other than the main one.
  std::thread plugger([&] {
    bus->addForeignDevice(0xF00D, 0x0003);
    bus->unplug(bus->attachedDevices().back().devicePath);
  });
  plugger.join();
  EXPECT_EQ(notices, 0);  // queued: nothing runs inside the plugging thread's call
  ASSERT_TRUE(waitForNotices(2));
  EXPECT_TRUE(onMainThread);
  // Adding and removing the foreign device leaves the same unit connected.
  EXPECT_EQ(view.status[qx::kStatusConnection], "sim-1");
}

}  // namespace
