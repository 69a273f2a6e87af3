// The connect sequence on the real libudev and libusb against the emulated unit, with a
// claim of its interface that fails: busy (another program holds it) or not there yet (the
// kernel has announced the device but not configured it). The udev watcher delivers the
// notices, as in the program.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "discovery_recording_view.h"
#include "usb/libusb_driver.h"
#include "link/protocol.h"
#include "usb/udev_device_source.h"
#include "usb/udev_device_watcher.h"
#include "link/usb_link.h"
#include "support/wait_until.h"
#include "umockdev_link/emulated_unit.h"

namespace {

using namespace std::chrono_literals;
using qx::emulation::Arrival;
using qx::emulation::kNode;
using qx::test::waitUntil;

// The first notice's sequence up to the command handle: no thread to end, the unit listed.
const QStringList kUnitListed = {
    "001   ",
    "002  USB event DBT_DEVNODES_CHANGED",
    "003  No data thread!",
    "004  String=  1-1",
    "005  ",
    "006  Connected 1 QXC2207 devices",
    "007  ",
};

// The testbed starts empty: a scenario may watch for the unit's "add" before it plugs it in.
class EmulatedConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    driver = std::make_unique<qx::LibusbDriver>();
    source = std::make_unique<qx::UdevDeviceSource>();
    link = std::make_unique<qx::UsbLink>(*driver, *source, [this](std::span<const std::uint8_t>) { ++drawings; });
    view.Watch(*link);
  }

  void TearDown() override {
    link.reset();  // the data thread and both handles end before the unit's emulation
    watcher.reset();
    source.reset();
    driver.reset();
  }

  void refuseClaims(int error) {
    std::lock_guard lock(unit.mutex);
    unit.claimError = error;
  }

  // The udev watcher runs the connect sequence for every notice it delivers, as the link
  // window does.
  void watch() {
    watcher = std::make_unique<qx::UdevDeviceWatcher>();
    ASSERT_TRUE(watcher->start([this](std::uint32_t type) {
      ++notices;
      link->WMDeviceChange(type);
    }));
  }

  bool logged(const QString& text) const {
    return std::any_of(view.log.begin(), view.log.end(), [&](const QString& line) { return line.endsWith(text); });
  }
  QString logText() const { return view.log.join('\n'); }

  qx::emulation::EmulatedUnit bed{qx::emulation::EmulatedUnit::Start::Empty};
  qx::emulation::UnitState& unit = bed.state();
  std::unique_ptr<qx::LibusbDriver> driver;
  std::unique_ptr<qx::UdevDeviceSource> source;
  std::unique_ptr<qx::UdevDeviceWatcher> watcher;
  qx::test::RecordingView view;
  std::unique_ptr<qx::UsbLink> link;
  int notices = 0;
  std::atomic<int> drawings{0};
};

TEST_F(EmulatedConnect, UnitHeldByAnotherProgramIsExplainedOnceAndConnectsWhenReleased) {
  bed.plugIn();
  ASSERT_TRUE(bed.ok());
  refuseClaims(EBUSY);

  // libusb's answer to the refused claim reaches the link as a busy unit.
  qx::OpenFailure why = qx::OpenFailure::None;
  EXPECT_EQ(driver->open(kNode, qx::Access::Write, &why), nullptr);
  EXPECT_EQ(why, qx::OpenFailure::Busy);

  link->WMDeviceChange(qx::kDevNodesChanged);
  // Both the command handle and the data thread were refused; the reason is said once.
  EXPECT_EQ(view.log, (kUnitListed + QStringList{
                          QStringLiteral("Another program holds the interface of the unit at %1: close that "
                                         "program, then plug the unit in again.")
                              .arg(QString::fromLatin1(kNode)),
                          "008  Command Handle Invalid",
                          "009  Command = AAAAh Data 0000h Bad",
                          "010  Unknown Handle!",
                      }));
  EXPECT_EQ(view.status[qx::kStatusConnection], "1-1");

  // The other program lets go; the next notice connects and screens arrive.
  refuseClaims(0);
  const qsizetype mark = view.log.size();
  link->WMDeviceChange(qx::kDevNodesChanged);
  const QStringList again = view.since(mark);
  EXPECT_TRUE(again.filter(QRegularExpression("^[^0-9]")).isEmpty()) << again.join('\n').toStdString();
  EXPECT_TRUE(logged("Command Handle Good"));
  EXPECT_TRUE(logged("Start USB Data Thread!"));
  EXPECT_TRUE(waitUntil([&] { return drawings > 3; }, 10s)) << "screens arrive";
}

// udev may announce the unit ("add") before the kernel has chosen its configuration, so the
// claim finds no interface. The kernel says "bind" once the unit is configured: that notice
// must run the connect sequence again, once.
TEST_F(EmulatedConnect, UnitAnnouncedBeforeItIsConfiguredConnectsOnItsBind) {
  watch();
  bed.plugIn(Arrival::Unconfigured);
  ASSERT_TRUE(bed.ok());
  ASSERT_TRUE(waitUntil([&] { return logged("Unknown Handle!"); }, 10s)) << logText().toStdString();
  EXPECT_EQ(view.log, (kUnitListed + QStringList{
                          "008  Command Handle Invalid",
                          "009  Command = AAAAh Data 0000h Bad",
                          "010  Unknown Handle!",
                      }));
  EXPECT_EQ(notices, 1);

  // The kernel configures the unit: its interface appears, then the unit is bound.
  ASSERT_TRUE(bed.configure());
  ASSERT_TRUE(waitUntil([&] { return logged("Start USB Data Thread!"); }, 10s)) << logText().toStdString();
  // The thread the first sequence created never ran: it is woken and ended before the new one.
  EXPECT_EQ(view.since(10), (QStringList{
                                "011   ",
                                "012  USB event DBT_DEVNODES_CHANGED",
                                "013  USB data thread continued!",
                                "014  Can not close thread!",
                                "015  String=  1-1",
                                "016  ",
                                "017  Connected 1 QXC2207 devices",
                                "018  ",
                                "019  Command Handle Good",
                                "020  Command = AAAAh Data 0000h OK",
                                "021  Can not close thread!",
                                "022  Start USB Data Thread!",
                            }));
  EXPECT_EQ(view.status[qx::kStatusConnection], "1-1");
  EXPECT_TRUE(waitUntil([&] { return drawings > 3; }, 10s)) << "screens arrive";

  // The interface's own notices run nothing: one plug, at most one sequence per notice of
  // the unit itself.
  waitUntil([] { return false; }, 500ms);
  EXPECT_EQ(notices, 2);
  EXPECT_EQ(view.log.filter("USB event DBT_DEVNODES_CHANGED").size(), 2) << logText().toStdString();
}

}  // namespace

int main(int argc, char** argv) { return qx::emulation::RunTestsUnderUmockdev(argc, argv); }
