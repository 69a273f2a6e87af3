// The data thread and the command channel as the link window drives them: every log
// line, status text and timer switch in order, and no hang whatever the unit does.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <chrono>
#include <mutex>

#include "link/device_watcher.h"
#include "link/usb_link.h"
#include "link/usb_thread.h"
#include "support/link_fixtures.h"

namespace {

using namespace std::chrono_literals;
using qx::test::FakeUnit;
using qx::test::waitUntil;

// The log line of the number "12": two blanks, the text, twelve blanks, the outcome.
QString numberLine(const QString& outcome) {
  return QStringLiteral("Device Number =   12") + QString(12, ' ') + outcome;
}

const QString kUnitName = QString::fromLatin1(qx::test::FakeUnitSource::kName);

class UsbLinkTest : public ::testing::Test {
 protected:
  UsbLinkTest() { view.Watch(link); }

  // Connects the fake unit the way the program does at start, then forgets the log and
  // the requests of the connect.
  void connect() {
    link.WMDeviceChange(qx::kDevNodesChanged);
    ASSERT_NE(link.DataThread(), nullptr);
    view.take();
    takeSentOnceTheThreadRuns();
  }
  // The data thread sends its transfer-size request on its own thread, some time after
  // the connect sequence has returned; the requests of a connect are complete only once
  // it has arrived, and a send checked before then could find it among its own.
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> takeSentOnceTheThreadRuns() {
    EXPECT_TRUE(waitUntil([&] {
      std::lock_guard lock(unit.mutex);
      return std::any_of(unit.sent.begin(), unit.sent.end(),
                         [](const auto& request) { return request.first == qx::wire::kIoctlSetTransferSize; });
    })) << "the data thread never set the transfer size";
    return unit.takeSent();
  }
  // Lists the fake unit and selects it, as discovery does, then forgets the log of it.
  void selectUnit() {
    link.RefreshDeviceList();
    ASSERT_EQ(view.units, QStringList{kUnitName});
    ASSERT_EQ(view.selected, 0);
    view.take();
  }
  bool threadStreaming() {
    return waitUntil([&] { return unit.bulkInSubmits > 2; });
  }

  FakeUnit unit;
  qx::test::FakeDriver driver{unit};
  qx::test::FakeUnitSource source{unit};
  qx::test::RecordingLinkView view;
  std::vector<std::uint8_t> drawn;  // byte 0 of each drawn buffer, on the main thread
  qx::UsbLink link{driver, source, [this](std::span<const std::uint8_t> in) { drawn.push_back(in[0]); }};
};

TEST_F(UsbLinkTest, StartWithOneUnitConnectsIt) {
  link.WMDeviceChange(qx::kDevNodesChanged);
  EXPECT_EQ(view.take(), (QStringList{
                             "N: ",
                             "N:USB event DBT_DEVNODES_CHANGED",
                             "N:No data thread!",
                             "N:String=  " + kUnitName,
                             "N:",
                             "N:Connected 1 QXC2207 devices",
                             "N:",
                             "N:Command Handle Good",
                             "N:Command = AAAAh Data 0000h OK",
                             "S0:QX4470 connected!!!",
                             "N:Start USB Data Thread!",
                             "T:on",
                             "S0:" + kUnitName,
                         }));
  const auto sent = takeSentOnceTheThreadRuns();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].first, qx::wire::kIoctlSendEp0ControlTransfer) << "the connect command first";
  EXPECT_EQ(sent[1].first, qx::wire::kIoctlSetTransferSize);
  EXPECT_TRUE(threadStreaming());
  EXPECT_EQ(link.DataThread()->SleepTime, 500u);

  // The next notification replaces both handles; the replaced ones are closed.
  link.WMDeviceChange(qx::kDevNodesChanged);
  EXPECT_EQ(unit.openHandles, 2);
}

TEST_F(UsbLinkTest, ThreadStatesAndTheirLines) {
  link.CancelUSBThread();
  link.SuspendUSBThread();  // no thread: silent
  link.ResumeUSBThread();
  EXPECT_EQ(view.take(), QStringList{"N:No data thread!"});

  connect();
  struct Step {
    const char* name;
    std::function<void()> action;
    QStringList lines;
  };
  const std::vector<Step> steps = {
      {"suspend", [&] { link.SuspendUSBThread(); }, {"N:USB data thread stopped!"}},
      {"suspend again", [&] { link.SuspendUSBThread(); }, {"N:USB data thread had stopped!"}},
      {"resume", [&] { link.ResumeUSBThread(); }, {"N:USB data thread continued!"}},
      {"resume again", [&] { link.ResumeUSBThread(); }, {"N:USB data thread had work!"}},
      {"suspend before cancel", [&] { link.SuspendUSBThread(); }, {"N:USB data thread stopped!"}},
      {"cancel a paused thread",
       [&] { link.CancelUSBThread(); },
       {"N:USB data thread Destroed!", "S0:QX4470 not connected!!!"}},
      {"cancel the ended thread again",
       [&] { link.CancelUSBThread(); },
       {"N:USB data thread Destroed!", "S0:QX4470 not connected!!!"}},
      {"resume the ended thread", [&] { link.ResumeUSBThread(); }, {"N:USB data thread had work!"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.action();
    EXPECT_EQ(view.take(), step.lines);
  }
  EXPECT_TRUE(link.DataThread()->Finished());
  EXPECT_EQ(unit.openHandles, 1) << "only the command handle stays open";
}

TEST_F(UsbLinkTest, CreateWhileRunningCancelsTheOldThreadFirstAndFreesIt) {
  connect();
  ASSERT_TRUE(threadStreaming());
  link.CreateUSBThread(QString::fromStdString(unit.path));
  EXPECT_EQ(view.take(), (QStringList{"N:USB data thread Destroed!", "S0:QX4470 not connected!!!",
                                      "S0:QX4470 connected!!!", "N:Start USB Data Thread!", "T:on"}));
  EXPECT_EQ(unit.openHandles, 2) << "the replaced thread's handle is closed";
}

TEST_F(UsbLinkTest, CreateRefusesWithoutASelectedUnit) {
  link.CreateUSBThread(QString::fromStdString(unit.path));
  EXPECT_EQ(view.take(), (QStringList{"N:No connected devices, No USB data thread!", "T:off"}));
  EXPECT_EQ(link.DataThread(), nullptr);
}

TEST_F(UsbLinkTest, UnitThatCannotBeOpenedLeavesACreatedThread) {
  selectUnit();
  link.CreateUSBThread(QStringLiteral("/dev/bus/usb/009/009"));
  EXPECT_EQ(view.take(), (QStringList{"N:Unknown Handle!", "T:off"}));
  ASSERT_NE(link.DataThread(), nullptr);
  EXPECT_TRUE(link.DataThread()->Suspended()) << "created, never started";
  EXPECT_EQ(link.DataThread()->SleepTime, 0u);

  // The cancel starts it; with no handle and SleepTime 0 it ends at once.
  link.CancelUSBThread();
  EXPECT_EQ(view.take(), (QStringList{"N:Can not close thread!", "S0:QX4470 not connected!!!"}));
  EXPECT_TRUE(link.DataThread()->Finished());
}

TEST_F(UsbLinkTest, RefusedPermissionIsExplainedOnceWithoutANumber) {
  unit.permissionDenied = true;
  link.WMDeviceChange(qx::kDevNodesChanged);
  const QStringList events = view.take();
  const QStringList plain = events.filter(QRegularExpression("^P:"));
  ASSERT_EQ(plain.size(), 1) << events.join('\n').toStdString();
  EXPECT_TRUE(plain.front().contains(QString::fromStdString(unit.path)));
  EXPECT_TRUE(plain.front().contains("man qx4470, section ACCESS TO THE UNIT"));
  // The numbered lines stay as they are for any failed open.
  const QStringList numbered = events.filter(QRegularExpression("^N:"));
  EXPECT_TRUE(numbered.contains("N:Command Handle Invalid"));
  EXPECT_TRUE(numbered.contains("N:Command = AAAAh Data 0000h Bad"));
  EXPECT_TRUE(numbered.contains("N:Unknown Handle!"));
  EXPECT_EQ(events.last(), "S0:" + kUnitName);
  EXPECT_FALSE(view.timerEnabled);
}

TEST_F(UsbLinkTest, OtherOpenFailuresAreNotExplained) {
  selectUnit();
  link.CreateUSBThread(QStringLiteral("/dev/bus/usb/009/009"));
  EXPECT_TRUE(view.take().filter(QRegularExpression("^P:")).isEmpty());
}

TEST_F(UsbLinkTest, StalledUnitDoesNotHoldTheCancel) {
  connect();
  ASSERT_TRUE(threadStreaming());
  unit.behaviour = FakeUnit::Behaviour::Stall;
  ASSERT_TRUE(waitUntil([&] { return unit.bulkInSubmits > 5; }, 10s));  // a few stalled passes
  const auto start = std::chrono::steady_clock::now();
  link.CancelUSBThread();
  // About SleepTime plus one drawing; the bound only proves that it did not hang.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(view.take(), (QStringList{"N:USB data thread Destroed!", "S0:QX4470 not connected!!!"}));
  EXPECT_EQ(unit.overlappingSubmits, 0) << "a stalled request was still in flight when its record was reused";
}

TEST_F(UsbLinkTest, RefusingUnitPacesTheLoop) {
  unit.behaviour = FakeUnit::Behaviour::Refuse;
  link.WMDeviceChange(qx::kDevNodesChanged);  // every request refused, the transfer size too
  ASSERT_NE(link.DataThread(), nullptr);
  // Every refused request is followed by the full 500 ms wait: over 1.5 s of wall time the
  // loop makes a handful of passes, where an unpaced loop would make thousands.
  const auto until = std::chrono::steady_clock::now() + 1500ms;
  waitUntil([&] { return std::chrono::steady_clock::now() > until; });
  EXPECT_GE(unit.refused, 2);
  EXPECT_LE(unit.refused, 6);
  EXPECT_LE(drawn.size(), 6u);
  EXPECT_EQ(link.TakeSummCount(), 0) << "refused requests return no bytes";
}

TEST_F(UsbLinkTest, UnplugMidStreamThenNotificationEndsTheThreadCleanly) {
  connect();
  ASSERT_TRUE(threadStreaming());
  unit.unplugged = true;
  ASSERT_TRUE(waitUntil([&] { return unit.refused > 0; }));
  link.WMDeviceChange(qx::kDevNodesChanged);
  EXPECT_EQ(view.take(), (QStringList{
                             "N: ",
                             "N:USB event DBT_DEVNODES_CHANGED",
                             "N:USB data thread had work!",
                             "N:USB data thread Destroed!",
                             "S0:QX4470 not connected!!!",
                             "N:",
                             "N:Connected 0 QXC2207 devices",
                             "N:",
                             "S0:No connection with QXC2207!!!",
                         }));
  EXPECT_TRUE(link.DataThread()->Finished());

  // Plugged in again: the next notification connects again and sends the connect command.
  unit.unplugged = false;
  unit.takeSent();
  link.WMDeviceChange(qx::kDevNodesChanged);
  const QStringList events = view.take();
  EXPECT_TRUE(events.contains("N:Command = AAAAh Data 0000h OK"));
  EXPECT_TRUE(events.contains("N:Start USB Data Thread!"));
  const auto sent = takeSentOnceTheThreadRuns();
  ASSERT_EQ(sent.size(), 2u) << "one connect command, one transfer size";
  EXPECT_EQ(sent[0].first, qx::wire::kIoctlSendEp0ControlTransfer);
}

TEST_F(UsbLinkTest, FirstPassDrawsTheZeroBufferAndEachLaterPassThePreviousTransfer) {
  connect();
  ASSERT_TRUE(waitUntil([&] { return drawn.size() >= 4; }));
  link.CancelUSBThread();
  // Screen k carries k in every byte; pass k draws what pass k-1 received.
  for (std::size_t pass = 0; pass < drawn.size(); ++pass) EXPECT_EQ(drawn[pass], pass) << "pass " << pass;
}

TEST_F(UsbLinkTest, SummCountAddsOncePerPassAndIsTakenWithoutLoss) {
  connect();
  std::int64_t taken = 0;
  for (int i = 0; i < 50; ++i) {
    taken += link.TakeSummCount();
    waitUntil([] { return false; }, 2ms);
  }
  link.CancelUSBThread();
  taken += link.TakeSummCount();
  EXPECT_GT(unit.screensServed, 0);
  EXPECT_EQ(taken, std::int64_t{unit.screensServed} * static_cast<std::int64_t>(qx::screen::kTransferBytes));
  EXPECT_EQ(link.TakeSummCount(), 0);
}

struct SendCase {
  const char* name;
  std::function<void(qx::UsbLink&)> send;
  QString line;
  std::uint32_t code;
  std::size_t recordSize;
};

TEST_F(UsbLinkTest, EachSendLogsOneLineAndSendsOneRecord) {
  connect();
  const std::string long30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  const std::vector<SendCase> cases = {
      {"Enter key", [](auto& l) { l.SetQXCommand(0x80EE, 0x0001); }, "Command = 80EEh Data 0001h OK",
       qx::wire::kIoctlSendEp0ControlTransfer, 46},
      {"four digits", [](auto& l) { l.SetQXCommand(0x000A, 0); }, "Command = 000Ah Data 0000h OK",
       qx::wire::kIoctlSendEp0ControlTransfer, 46},
      {"message", [](auto& l) { l.SetQXMessage(2, "AB"); }, "Message = AB  OK 64",
       qx::wire::kIoctlSendNonEp0Transfer, 102},
      {"long message is cut to 29", [&](auto& l) { l.SetQXMessage(2, QByteArray::fromStdString(long30)); },
       "Message = ABCDEFGHIJKLMNOPQRSTUVWXYZ012  OK 64", qx::wire::kIoctlSendNonEp0Transfer, 102},
      {"number", [](auto& l) { l.WriteQXNumber(1, 2, 1, "12"); }, numberLine("  OK"),
       qx::wire::kIoctlSendNonEp0Transfer, 102},
      {"number over 14 characters", [](auto& l) { l.WriteQXNumber(1, 2, 1, "123456789012345"); },
       "Device Number =   OK", qx::wire::kIoctlSendNonEp0Transfer, 102},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.send(link);
    EXPECT_EQ(view.take(), QStringList{"N:" + c.line});
    const auto sent = unit.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, c.code);
    EXPECT_EQ(sent[0].second.size(), c.recordSize);
  }
}

TEST_F(UsbLinkTest, SendsWithoutACommandHandleFailAtOnce) {
  link.SetQXCommand(0x80EE, 0x0001);
  link.SetQXMessage(2, "AB");
  link.WriteQXNumber(1, 2, 1, "12");
  EXPECT_EQ(view.take(), (QStringList{"N:Command = 80EEh Data 0001h Bad", "N:Message = AB  Bad",
                                      "N:" + numberLine("  Bad")}));
}

TEST_F(UsbLinkTest, CommandThatNeverEndsIsCancelledAndLoggedAsFailed) {
  connect();
  unit.stallCommands = true;
  const auto start = std::chrono::steady_clock::now();
  link.SetQXCommand(0x80EE, 0x0001);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // one bounded wait, not a hang
  EXPECT_EQ(view.take(), QStringList{"N:Command = 80EEh Data 0001h Bad"});
  unit.stallCommands = false;
  link.SetQXCommand(0x80EE, 0x0002);  // the handle still works afterwards
  EXPECT_EQ(view.take(), QStringList{"N:Command = 80EEh Data 0002h OK"});
}

TEST_F(UsbLinkTest, DestructionStopsARunningThreadSilently) {
  auto local = std::make_unique<qx::UsbLink>(driver, source, [](std::span<const std::uint8_t>) {});
  view.Watch(*local);
  local->WMDeviceChange(qx::kDevNodesChanged);
  ASSERT_TRUE(threadStreaming());
  view.take();
  local.reset();
  EXPECT_TRUE(view.take().isEmpty());
  EXPECT_EQ(unit.openHandles, 0);
}

}  // namespace
