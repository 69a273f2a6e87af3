// Keys on a unit that does not answer: they wait in the link's command queue, in the order
// they were pressed, while the window goes on answering; each key comes back when its own
// command has ended, with the log line and the tap's record of today. The queue is
// bounded, and a session that ends or a unit that goes with keys still waiting neither
// hangs nor leaves a key dead.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "link/command_queue.h"
#include "link/device_watcher.h"
#include "link/link_tap.h"
#include "link/protocol.h"
#include "panel/main_form.h"
#include "session/link_session.h"
#include "sim/sim_bus.h"
#include "sim/sim_faults.h"
#include "support/sim_platform.h"
#include "support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using qx::test::waitUntil;

// The commands the tap was handed, as their log lines.
class SentLines : public qx::LinkTap {
 public:
  void transferCompleted(qx::TransferEnd, std::uint32_t, std::span<const std::uint8_t>) override {}
  void recordSent(qx::SentRecord, std::span<const std::uint8_t>, bool, std::uint32_t, const QString& line) override {
    lines.append(line);
  }
  void unitsGone() override {}
  QStringList lines;
};

// The longest the main thread's event loop went without serving a 10 ms timer.
class LoopWatch {
 public:
  LoopWatch() {
    timer_.setInterval(10);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      longest_ = std::max(longest_, since_.restart());
    });
    since_.start();
    timer_.start();
  }
  qint64 LongestGapMs() const { return longest_; }

 private:
  QTimer timer_;
  QElapsedTimer since_;
  qint64 longest_ = 0;
};

class CommandQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus->addUnit()->setFrameRate(50);
    session = std::make_unique<qx::session::LinkSession>(qx::test::SimulatedPlatform(bus), &tap);
    QObject::connect(session.get(), &qx::session::LinkSession::MessLineAdded,
                     [this](const QString& line) { log.append(line); });
    QObject::connect(session.get(), &qx::session::LinkSession::PlainLineAdded,
                     [this](const QString& line) { log.append(line); });
    session->Link().WMDeviceChange(qx::kDevNodesChanged);
    ASSERT_TRUE(waitUntil([&] { return session->Pulse().streaming && session->Pulse().screensReceived > 2; }));
    QObject::connect(&form, &TMainForm::KeyPressed, session.get(), &qx::session::LinkSession::PressKey);
    form.show();
    // The window's first paint (its key pictures drawn) is behind it before anything is timed.
    const auto painted = std::chrono::steady_clock::now() + 500ms;
    waitUntil([&] { return std::chrono::steady_clock::now() > painted; });
  }

  QStringList CommandLines() const { return log.filter(QStringLiteral("Command = 80EEh")); }
  QAbstractButton* Key(const char* name) { return form.findChild<QAbstractButton*>(QString::fromLatin1(name)); }

  std::shared_ptr<qx::sim::SimBus> bus = std::make_shared<qx::sim::SimBus>();
  qx::sim::SimFaultInjector faults{bus};
  SentLines tap;
  QStringList log;
  TMainForm form;
  std::unique_ptr<qx::session::LinkSession> session;
};

TEST_F(CommandQueueTest, KeysOnAStalledUnitWaitInOrderWhileTheWindowAnswers) {
  ASSERT_TRUE(faults.Apply(qx::sim::SimFault::Stall));
  LoopWatch watch;
  // Two: each waits out its full second, and the stall lifts after three.
  const char* const pressed[] = {"Enter_BitBtn", "F1_BitBtn"};
  for (const char* name : pressed) Key(name)->click();
  // Each key is dead until its own command has ended, however long the unit keeps quiet.
  for (const char* name : pressed) EXPECT_FALSE(Key(name)->isEnabled()) << name;
  ASSERT_TRUE(waitUntil([&] { return CommandLines().size() == 1; }));
  EXPECT_TRUE(Key("Enter_BitBtn")->isEnabled());
  EXPECT_FALSE(Key("F1_BitBtn")->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return CommandLines().size() == 2; }));
  for (const char* name : pressed) EXPECT_TRUE(Key(name)->isEnabled()) << name;

  const QStringList expected = {QStringLiteral("Command = 80EEh Data 0001h Bad"),
                                QStringLiteral("Command = 80EEh Data 0100h Bad")};
  EXPECT_EQ(CommandLines(), expected);
  EXPECT_EQ(tap.lines.filter(QStringLiteral("Command = 80EEh")), expected);
  // Two sends of a full second each went by; the window never waited for one.
  std::printf("longest gap of the event loop: %lld ms\n", static_cast<long long>(watch.LongestGapMs()));
  EXPECT_LT(watch.LongestGapMs(), 50);

  // When the stall is over, keys reach the unit again, through the same queue.
  ASSERT_TRUE(waitUntil([&] { return session->Pulse().streaming && !session->Staleness().Frozen(); }));
  ASSERT_TRUE(waitUntil([&] {
    if (Key("Enter_BitBtn")->isEnabled()) Key("Enter_BitBtn")->click();
    return CommandLines().constLast() == QStringLiteral("Command = 80EEh Data 0001h OK");
  }));
}

TEST_F(CommandQueueTest, KeysPastTheBoundAreRefusedAndTheSessionEndsWithoutWaitingForTheRest) {
  ASSERT_TRUE(faults.Apply(qx::sim::SimFault::Stall));
  int ended = 0;
  const auto ticket = [&ended] { return qx::CommandTicket(nullptr, [&ended](void*) { ++ended; }); };
  const int pressed = static_cast<int>(qx::CommandQueue::kMaxWaiting) + 2;
  for (int i = 0; i < pressed; ++i) session->PressKey(qx::wire::kKeyEnter, ticket());
  // The two past the bound are said and come back at once: their keys are usable again.
  EXPECT_EQ(ended, 2);
  EXPECT_EQ(log.filter(QStringLiteral("not sent: 32 commands are waiting for the unit")).size(), 2);

  // Ending the session gives up the command in flight and drops those waiting: no
  // waiting out the unit, no key left dead.
  QElapsedTimer ending;
  ending.start();
  session.reset();
  EXPECT_LT(ending.elapsed(), 5000);  // far less than the 32 seconds of the commands dropped
  EXPECT_EQ(ended, pressed);
}

TEST_F(CommandQueueTest, KeysWaitingWhenTheUnitGoesEndBad) {
  ASSERT_TRUE(faults.Apply(qx::sim::SimFault::Stall));
  for (const char* name : {"Enter_BitBtn", "F1_BitBtn", "F2_BitBtn"}) Key(name)->click();
  ASSERT_TRUE(faults.Apply(qx::sim::SimFault::Unplug));
  session->Link().WMDeviceChange(qx::kDevNodesChanged);  // the notice a watcher would give
  ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("Connected 0 QXC2207 devices")); }));
  ASSERT_TRUE(waitUntil([&] { return CommandLines().size() == 3; }));
  for (const QString& line : CommandLines()) EXPECT_TRUE(line.endsWith(QStringLiteral("h Bad"))) << line.toStdString();
  for (const char* name : {"Enter_BitBtn", "F1_BitBtn", "F2_BitBtn"}) EXPECT_TRUE(Key(name)->isEnabled()) << name;
}

}  // namespace
