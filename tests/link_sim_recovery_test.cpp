// The data thread on a unit that misbehaves on the bus: bus errors and a halted endpoint
// fail their passes only and the picture comes back on the same handle; a long stretch
// without screens resets the unit once; a unit that does not come back from the reset is
// left alone; a failing loop is paced by SleepTime; a drawing that throws does not stop
// the stream. The log gets a few plain lines, never one a pass.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "link/usb_thread.h"
#include "sim/sim_bus.h"
#include "sim/sim_driver.h"
#include "support/link_fixtures.h"

namespace {

using namespace std::chrono_literals;
using qx::test::waitUntil;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kSleepTimeMs = 100;  // short, so that stretches pass quickly

// Bulk-IN requests that ended with an error, counted from the unit's log.
int failedScreenRequests(const qx::sim::SimUnit& unit) {
  int n = 0;
  for (const auto& r : unit.requestLog())
    if (r.outcome == qx::sim::RequestOutcome::BusError || r.outcome == qx::sim::RequestOutcome::Stalled) ++n;
  return n;
}

// The passes a loop paced by SleepTime can make in `elapsed`, with room for the pass
// under way and for a slow machine; a loop that spins makes thousands.
int pacedBound(Clock::duration elapsed) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / kSleepTimeMs) + 3;
}

class SimRecoveryTest : public ::testing::Test {
 protected:
  SimRecoveryTest() { unit->setFrameRate(100); }
  ~SimRecoveryTest() override { stop(); }

  void start(qx::Driver& on, const std::string& path, qx::FrameSink draw = {}) {
    thread = std::make_unique<qx::TUSB_Thread>(on, draw ? std::move(draw) : [this](std::span<const std::uint8_t>) {
      ++drawings;
    });
    thread->SetReport([this](const QString& line) { lines << line; });
    ASSERT_TRUE(thread->CreateHandle(QString::fromStdString(path)));
    thread->SleepTime = kSleepTimeMs;
    thread->Start();
  }
  void start() { start(driver, unit->devicePath()); }

  void stop() {
    if (!thread) return;
    thread->Terminate();
    thread->WaitFor();
    thread->CancelAndCloseFile();
    thread.reset();
  }

  bool screensFlow(std::uint64_t more = 3) {
    const std::uint64_t before = unit->screensServed();
    return waitUntil([&] { return unit->screensServed() >= before + more; });
  }

  qx::sim::SimBus bus;
  std::shared_ptr<qx::sim::SimUnit> unit = bus.addUnit();
  qx::sim::SimulatedDriver driver{bus};
  std::unique_ptr<qx::TUSB_Thread> thread;
  QStringList lines;
  std::atomic<int> drawings{0};
};

TEST_F(SimRecoveryTest, ShortFaultsAreMendedOnTheSameHandleWithTwoLines) {
  struct Case {
    const char* name;
    std::function<void(qx::sim::SimUnit&)> apply;
    QStringList expected;
  };
  const Case cases[] = {
      {"a burst of bus errors", [](auto& u) { u.injectBusErrors(3); },
       {"Screen transfer failed: bus error", "screens arrive again after 3 failed transfers"}},
      {"one bus error", [](auto& u) { u.injectBusErrors(1); },
       {"Screen transfer failed: bus error", "screens arrive again after 1 failed transfer"}},
      {"a halted endpoint", [](auto& u) { u.setEndpointHalted(true); },
       {"Screen transfer failed: endpoint stalled", "screens arrive again after 1 failed transfer"}},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(screensFlow());
    lines.clear();
    c.apply(*unit);
    ASSERT_TRUE(waitUntil([&] { return lines.size() >= 2; })) << lines.join('\n').toStdString();
    EXPECT_TRUE(screensFlow()) << "the picture resumes without a replug";
    EXPECT_EQ(lines, c.expected);
    EXPECT_FALSE(unit->endpointHalted());
  }
  EXPECT_EQ(unit->resets(), 0u) << "short faults need no reset";
  EXPECT_FALSE(thread->Finished());
}

// A unit that stalls or refuses every request gives no bus error to report; after a
// second without a screen the log says that it does not answer, once, and once more
// when screens come back.
TEST_F(SimRecoveryTest, AUnitThatDoesNotAnswerIsSaidOnceAndAgainWhenItDoes) {
  struct Case {
    const char* name;
    std::function<void(qx::sim::SimUnit&, bool)> fault;
  };
  const Case cases[] = {
      {"stalled", [](auto& u, bool on) { u.setStalled(on); }},
      {"refusing", [](auto& u, bool on) { u.setRefusing(on); }},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(screensFlow());
    lines.clear();
    c.fault(*unit, true);
    ASSERT_TRUE(waitUntil([&] { return !lines.isEmpty(); })) << "nothing said";
    // Well past the first line: still one.
    waitUntil([] { return false; }, 3 * qx::StreamRecovery::kSilentAfter);
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(QRegularExpression("^The unit does not answer: no screen for \\d+ s$").match(lines[0]).hasMatch())
        << lines[0].toStdString();
    c.fault(*unit, false);
    ASSERT_TRUE(screensFlow());
    ASSERT_TRUE(waitUntil([&] { return lines.size() >= 2; }));
    EXPECT_EQ(lines, (QStringList{lines[0], "The unit answers again: screens arrive"}));
  }
}

// Bus errors that last beyond the reset bound: one reset, the loop paced all along, and
// the line of the recovery once the errors end.
TEST_F(SimRecoveryTest, ALongStretchResetsTheUnitOnceAndThePictureComesBack) {
  start();
  ASSERT_TRUE(screensFlow());
  lines.clear();
  unit->clearRequestLog();
  const auto faultStart = Clock::now();
  unit->injectBusErrors(1'000'000);
  ASSERT_TRUE(waitUntil([&] { return unit->resets() == 1; }));
  // Well past the reset, still failing: no second reset in the same stretch.
  waitUntil([] { return false; }, qx::StreamRecovery::kResetAfter / 2);
  const int failed = failedScreenRequests(*unit);
  EXPECT_LE(failed, pacedBound(Clock::now() - faultStart)) << "the failing loop spins";
  EXPECT_GE(failed, 10);
  EXPECT_EQ(unit->resets(), 1u);

  unit->injectBusErrors(0);
  ASSERT_TRUE(screensFlow());
  ASSERT_TRUE(waitUntil([&] { return lines.size() >= 4; }));
  ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0], "Screen transfer failed: bus error");
  EXPECT_TRUE(QRegularExpression("^No screen for 3 s after \\d+ failed transfers: resetting the unit$").match(lines[1]).hasMatch())
      << lines[1].toStdString();
  EXPECT_EQ(lines[2], "The unit was reset");
  EXPECT_TRUE(QRegularExpression("^screens arrive again after \\d+ failed transfers$").match(lines[3]).hasMatch())
      << lines[3].toStdString();
  EXPECT_EQ(unit->transferSize(qx::wire::kBulkInEndpoint), qx::wire::kBulkInTransferSize);
}

// A unit whose every screen transfer fails and which is lost in the reset.
class LostInResetHandle : public qx::DeviceHandle {
 public:
  bool submit(std::uint32_t code, std::span<std::uint8_t>, qx::Completion& done) override {
    if (gone) return false;
    if (code == qx::wire::kIoctlSendNonEp0Transfer) ++screenRequests;
    done.finish(code == qx::wire::kIoctlSetTransferSize ? qx::TransferEnd::Ok : qx::TransferEnd::BusError, 0);
    return true;
  }
  bool cancel() override { return true; }
  qx::Recovery clearHalt(std::uint8_t) override { return qx::Recovery::Done; }
  qx::Recovery reset() override {
    ++resets;
    gone = true;
    return qx::Recovery::Gone;
  }
  std::atomic<int> screenRequests{0}, resets{0};
  std::atomic<bool> gone{false};
};

class LostInResetDriver : public qx::Driver {
 public:
  std::unique_ptr<qx::DeviceHandle> open(const std::string&, qx::Access, qx::OpenFailure*) override {
    auto h = std::make_unique<LostInResetHandle>();
    handle = h.get();
    return h;
  }
  LostInResetHandle* handle = nullptr;
};

TEST_F(SimRecoveryTest, AUnitLostInTheResetIsLeftToTheConnectSequence) {
  LostInResetDriver lost;
  const auto faultStart = Clock::now();
  start(lost, "/dev/bus/usb/001/009");
  ASSERT_TRUE(waitUntil([&] { return lost.handle->resets == 1; }));
  const int failedBeforeReset = lost.handle->screenRequests;
  EXPECT_LE(failedBeforeReset, pacedBound(Clock::now() - faultStart));
  waitUntil([] { return false; }, 1s);  // the loop goes on, refused and quiet
  stop();
  EXPECT_EQ(lines, (QStringList{
                       "Screen transfer failed: bus error",
                       QStringLiteral("No screen for 3 s after %1 failed transfers: resetting the unit").arg(failedBeforeReset),
                       "The unit did not come back from the reset: handled as unplugged",
                   }));
}

TEST_F(SimRecoveryTest, ADrawingThatThrowsDoesNotStopTheStreamOrHoldTheStop) {
  std::atomic<int> calls{0};
  start(driver, unit->devicePath(), [&](std::span<const std::uint8_t>) {
    ++calls;
    throw std::runtime_error("no surface");
  });
  ASSERT_TRUE(waitUntil([&] { return calls >= 5; }));
  EXPECT_TRUE(screensFlow());
  const auto before = Clock::now();
  stop();
  EXPECT_LT(Clock::now() - before, 5s) << "did not hang";
  EXPECT_EQ(unit->outstandingRequests(), 0u);
}

}  // namespace
