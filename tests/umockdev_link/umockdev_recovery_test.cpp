// The link on real libusb and udev against an emulated unit whose bus misbehaves: bus
// errors (one, and a run of several kinds), a halted screen endpoint cleared with
// CLEAR_HALT, a stalled control request, and a unit wedged until it is reset. For each:
// the exact lines of the log, that the picture resumes without a replug, that the
// failing loop keeps to one pass per SleepTime, and how many warnings reach stderr.
// Figures (time to the first good screen, passes a second while failing) are printed.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "link/device_watcher.h"
#include "usb/libusb_driver.h"
#include "link/protocol.h"
#include "usb/udev_device_source.h"
#include "link/usb_link.h"
#include "link/usb_thread.h"
#include "support/link_fixtures.h"
#include "umockdev_link/emulated_unit.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qx::test::waitUntil;

constexpr int kSleepTimeMs = 500;  // what the link gives its data thread

// The qx.usb warnings, which also go on to stderr as usual.
std::mutex warningsMutex;
QStringList usbWarnings;
QtMessageHandler defaultHandler = nullptr;

void collectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtWarningMsg && context.category && std::strcmp(context.category, "qx.usb") == 0) {
    std::lock_guard lock(warningsMutex);
    usbWarnings << text;
  }
  defaultHandler(type, context, text);
}

QStringList takeWarnings() {
  std::lock_guard lock(warningsMutex);
  return std::exchange(usbWarnings, {});
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

class EmulatedLink : public ::testing::Test {
 protected:
  EmulatedLink() { view.Watch(link); }

  void SetUp() override {
    ASSERT_TRUE(bed.ok());
    link.WMDeviceChange(qx::kDevNodesChanged);
    const QStringList connected = view.take();
    ASSERT_TRUE(connected.contains("N:Start USB Data Thread!")) << connected.join('\n').toStdString();
    ASSERT_TRUE(screensDrawn(3));
    view.take();
    takeWarnings();
  }

  void TearDown() override { link.CancelUSBThread(); }

  // The drawing shows the transfer of the previous pass: its first byte is the number of
  // the screen (0 for the zero buffer of the first pass).
  bool screensDrawn(int more) {
    const int target = lastDrawn + more;
    return waitUntil([&] { return lastDrawn >= target; });
  }

  int failedScreens() {
    std::lock_guard lock(unit.mutex);
    return unit.failedScreens;
  }

  // Waits while the fault lasts and checks that the loop was paced: no more failed
  // passes than SleepTime allows in the time they took, with room for a slow machine.
  void expectPaced(Clock::time_point since) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since);
    EXPECT_LE(failedScreens(), elapsed.count() / kSleepTimeMs + 2) << "the failing loop spins";
  }

  QStringList plainLines() { return view.take().filter(QRegularExpression("^P:")).replaceInStrings(QRegularExpression("^P:"), ""); }

  qx::emulation::EmulatedUnit bed;
  qx::emulation::UnitState& unit = bed.state();
  qx::LibusbDriver driver;
  qx::UdevDeviceSource source;
  qx::test::RecordingLinkView view;
  int lastDrawn = 0;
  qx::UsbLink link{driver, source, [this](std::span<const std::uint8_t> in) { lastDrawn = in[0]; }};
};

struct ErrorRun {
  const char* name;
  std::vector<int> errors;  // errno of each failed screen transfer, in order
  QStringList lines;
  int warnings;
};

TEST_F(EmulatedLink, BusErrorsFailTheirPassesOnlyAndThePictureResumes) {
  const ErrorRun runs[] = {
      {"one EPROTO", {EPROTO}, {"Screen transfer failed: bus error", "screens arrive again after 1 failed transfer"}, 1},
      // Short enough to end well before the reset bound, even on a loaded machine.
      {"a run of four of every kind",
       {EPROTO, EILSEQ, ETIME, EOVERFLOW},
       {"Screen transfer failed: bus error", "screens arrive again after 4 failed transfers"},
       2},  // the first, then the count when a screen arrives
  };
  for (const ErrorRun& run : runs) {
    SCOPED_TRACE(run.name);
    const auto start = Clock::now();
    {
      std::lock_guard lock(unit.mutex);
      unit.failedScreens = 0;
      unit.firstError = unit.firstGoodScreenAfterError = {};
      unit.screenErrors.assign(run.errors.begin(), run.errors.end());
    }
    ASSERT_TRUE(waitUntil([&] { return failedScreens() == static_cast<int>(run.errors.size()); }));
    expectPaced(start);
    ASSERT_TRUE(screensDrawn(3)) << "the picture resumes without a replug";
    EXPECT_EQ(plainLines(), run.lines);
    const QStringList warnings = takeWarnings();
    EXPECT_EQ(warnings.size(), run.warnings) << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings.front().contains("LIBUSB_TRANSFER_ERROR")) << warnings.front().toStdString();
    std::lock_guard lock(unit.mutex);
    std::printf("figure: %s: first good screen %.3f s after the first failed transfer\n", run.name,
                seconds(unit.firstGoodScreenAfterError - unit.firstError));
  }
  std::lock_guard lock(unit.mutex);
  EXPECT_EQ(unit.resets, 0);
  EXPECT_EQ(unit.claims, 1) << "the same claim, the same handle";
}

TEST_F(EmulatedLink, AHaltedScreenEndpointIsClearedAndStreamsAgain) {
  {
    std::lock_guard lock(unit.mutex);
    unit.halted = true;
  }
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard lock(unit.mutex);
    return unit.clearHalts > 0;
  }));
  ASSERT_TRUE(screensDrawn(3));
  EXPECT_EQ(plainLines(), (QStringList{"Screen transfer failed: endpoint stalled", "screens arrive again after 1 failed transfer"}));
  const QStringList warnings = takeWarnings();
  ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
  EXPECT_TRUE(warnings.front().contains("LIBUSB_TRANSFER_STALL"));
  std::lock_guard lock(unit.mutex);
  EXPECT_EQ(unit.clearHalts, 1);
  EXPECT_EQ(unit.failedScreens, 1);
  EXPECT_EQ(unit.resets, 0);
}

TEST_F(EmulatedLink, AStalledControlRequestFailsThatCommandOnly) {
  {
    std::lock_guard lock(unit.mutex);
    unit.controlStalls = 1;
  }
  link.SetQXCommand(qx::wire::kCommandKey, qx::wire::kKeyEnter);
  link.SetQXCommand(qx::wire::kCommandKey, qx::wire::kKeyEnter);
  EXPECT_EQ(view.take(), (QStringList{"N:Command = 80EEh Data 0001h Bad", "N:Command = 80EEh Data 0001h OK"}));
  ASSERT_TRUE(screensDrawn(3)) << "the stream is not touched";
  EXPECT_TRUE(plainLines().isEmpty());
  const QStringList warnings = takeWarnings();
  ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
  EXPECT_TRUE(warnings.front().contains("LIBUSB_TRANSFER_STALL"));
}

TEST_F(EmulatedLink, AWedgedUnitIsResetOnceAndThePictureComesBack) {
  const auto start = Clock::now();
  {
    std::lock_guard lock(unit.mutex);
    unit.failedScreens = 0;
    unit.wedged = true;
  }
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard lock(unit.mutex);
    return unit.resets > 0;
  }));
  const int failedBeforeReset = failedScreens();
  expectPaced(start);
  ASSERT_TRUE(screensDrawn(3));
  const QStringList lines = plainLines();
  ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0], "Screen transfer failed: bus error");
  EXPECT_EQ(lines[1], QStringLiteral("No screen for 3 s after %1 failed transfers: resetting the unit").arg(failedBeforeReset));
  EXPECT_EQ(lines[2], "The unit was reset");
  EXPECT_EQ(lines[3], QStringLiteral("screens arrive again after %1 failed transfers").arg(failedBeforeReset));
  const QStringList warnings = takeWarnings();
  EXPECT_LE(warnings.size(), 2) << warnings.join('\n').toStdString();
  std::lock_guard lock(unit.mutex);
  EXPECT_EQ(unit.resets, 1);
  EXPECT_EQ(unit.claims, 2) << "the interface was claimed again after the reset";
  std::printf("figure: wedged unit: %d failed passes in %.2f s before the reset (%.2f a second); "
              "first good screen %.2f s after the first failed transfer\n",
              failedBeforeReset, seconds(unit.resetAt - unit.firstError),
              failedBeforeReset / seconds(unit.resetAt - unit.firstError),
              seconds(unit.firstGoodScreenAfterError - unit.firstError));
}

TEST_F(EmulatedLink, AUnitLostInItsResetIsHandledAsUnplugged) {
  {
    std::lock_guard lock(unit.mutex);
    unit.failedScreens = 0;
    unit.wedged = true;
    unit.lostInReset = true;
  }
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard lock(unit.mutex);
    return unit.resets > 0;
  }));
  const int failedBeforeReset = failedScreens();
  waitUntil([] { return false; }, 1500ms);  // refused passes, quiet
  EXPECT_EQ(plainLines(), (QStringList{
                              "Screen transfer failed: bus error",
                              QStringLiteral("No screen for 3 s after %1 failed transfers: resetting the unit").arg(failedBeforeReset),
                              "The unit did not come back from the reset: handled as unplugged",
                          }));
  {
    std::lock_guard lock(unit.mutex);
    EXPECT_EQ(unit.resets, 1);
    EXPECT_EQ(unit.failedScreens, failedBeforeReset) << "nothing reaches a unit that has gone";
  }
  // The system's notice of the unplug then ends the link as for any unplug.
  bed.unplug();
  link.WMDeviceChange(qx::kDevNodesChanged);
  const QStringList events = view.take();
  EXPECT_TRUE(events.contains("N:Connected 0 QXC2207 devices")) << events.join('\n').toStdString();
  EXPECT_TRUE(link.DataThread()->Finished());
}

}  // namespace

int main(int argc, char** argv) {
  return qx::emulation::RunTestsUnderUmockdev(argc, argv, [] { defaultHandler = qInstallMessageHandler(collectWarnings); });
}
