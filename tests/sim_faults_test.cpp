// Faults of the simulated unit on demand: each entry of the "Simulated unit" menu acting
// on a unit behind the whole link (simulated driver, source and watcher, the connect
// sequence, the data thread, the command channel), seen where an operator sees it: log
// lines, status texts, screens that stop and come again. Then the timed script: what it
// accepts, what it refuses and with which line, and that it plays in time order.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <memory>

#include "demo/sim_fault_menu.h"
#include "link/device_watcher.h"
#include "link/protocol.h"
#include "link/usb_link.h"
#include "sim/fault_script.h"
#include "sim/sim_bus.h"
#include "sim/sim_device_source.h"
#include "sim/sim_device_watcher.h"
#include "sim/sim_driver.h"
#include "sim/sim_faults.h"
#include "support/link_fixtures.h"
#include "ui/interface_language.h"

namespace {

using namespace std::chrono_literals;
using qx::sim::SimFault;
using qx::test::waitUntil;

// Compared verbatim with the connection status, so the exact text, including its marks, matters.
const QString kNoUnit = QStringLiteral("No connection with QXC2207!!!");

// Builds the whole link over one simulated bus. Members are constructed in the order they are
// declared, and each needs the ones above it: the driver and source need the bus, the link needs
// the driver and source, and the menu needs the injector. Reordering them would hand out
// references to members not yet built.
class SimFaultsTest : public ::testing::Test {
 protected:
  // The view watches the link from construction, before SetUp starts anything, so it records every
  // line and status from the first event.
  SimFaultsTest() { view.Watch(link); }

  void SetUp() override {
    // The frame rate is set before the link connects.
    unit->setFrameRate(100);
    // Each bus change reaches the link as a device-change message, as the platform's own
    // notifications would.
    watcher.start([this](std::uint32_t eventType) { link.WMDeviceChange(eventType); });
    // The unit was already on the bus when the watcher started, so no event announces it. This
    // hand-made device-change call runs the connect sequence once, and SetUp asserts that it
    // streams.
    link.WMDeviceChange(qx::kDevNodesChanged);
    ASSERT_TRUE(link.Pulse().streaming);
    // A failed assertion in SetUp stops the test before its body runs.
    ASSERT_TRUE(screensFlow());
  }

  // Goes through the menu entry rather than the injector, so each test also proves that the entry
  // is wired to its fault.
  void trigger(SimFault fault) { menu.Action(fault)->trigger(); }

  std::uint64_t screens() const { return link.Pulse().screensReceived; }
  // A few more screens arrive (within a bound that only proves "it did not hang").
  bool screensFlow() {
    // Waits for three more screens, not one, since one may already have been under way when the
    // count was read.
    const std::uint64_t from = screens();
    return waitUntil([&] { return link.Pulse().streaming && screens() >= from + 3; });
  }
  bool connectedTo(const QString& name) {
    // Needs both the connection status and streaming, since the status alone can show the name
    // before screens flow.
    return waitUntil([&] { return view.status[qx::kStatusConnection] == name && link.Pulse().streaming; });
  }
  bool logged(const QString& line) {
    return waitUntil([&] { return view.events.contains(line); });
  }
  // One key press: the command channel's line for it.
  QString pressEnter() {
    // The recorded lines are emptied first, so only the lines of this key press are searched.
    // value(0) gives an empty text when no command line came, which makes a following endsWith
    // check fail instead of crashing.
    view.take();
    link.SetQXCommand(qx::wire::kCommandKey, qx::wire::kKeyEnter);
    return view.take().filter(QStringLiteral("Command = ")).value(0);
  }

  // Shared, since the source, watcher and injector each hold the bus.
  std::shared_ptr<qx::sim::SimBus> bus = std::make_shared<qx::sim::SimBus>();
  std::shared_ptr<qx::sim::SimUnit> unit = bus->addUnit();
  // Taken from unit, which is declared above it and so is already built.
  const QString unitName = QString::fromStdString(unit->name());
  qx::sim::SimulatedDriver driver{*bus};
  qx::sim::SimDeviceSource source{bus};
  qx::sim::SimDeviceWatcher watcher{bus};
  qx::test::RecordingLinkView view;
  qx::UsbLink link{driver, source, {}};
  qx::sim::SimFaultInjector injector{bus};
  qx::app::SimFaultMenu menu{injector};
};

TEST_F(SimFaultsTest, UnplugEndsTheLinkAndPlugInConnectsAgain) {
  // The unplug ends the link: the status falls to kNoUnit and streaming stops. Plugging back in
  // reconnects by the device-change path alone.
  trigger(SimFault::Unplug);
  ASSERT_TRUE(waitUntil([&] { return view.status[qx::kStatusConnection] == kNoUnit; }));
  EXPECT_FALSE(link.Pulse().streaming);

  trigger(SimFault::PlugIn);
  ASSERT_TRUE(connectedTo(unitName));
  EXPECT_TRUE(screensFlow());
  // The unit answers the key again once it is reconnected.
  EXPECT_TRUE(pressEnter().endsWith(QStringLiteral("h OK")));
}

TEST_F(SimFaultsTest, StallHoldsScreensAndCommandsThenEndsByItself) {
  trigger(SimFault::Stall);
  // The count at the stall is the base for the check below, which allows at most one further
  // screen.
  const std::uint64_t atStall = screens();
  // The key waits out its full time-out: long enough to see that no screen came meanwhile.
  EXPECT_TRUE(pressEnter().endsWith(QStringLiteral("h Bad")));
  // Up to one screen is allowed, since it may have been on its way when the stall began.
  EXPECT_LE(screens(), atStall + 1);  // one screen may have been on its way already
  EXPECT_TRUE(link.Pulse().streaming);  // stalled, not gone

  // No "Back to normal": the stall lifts after its three seconds.
  EXPECT_TRUE(screensFlow());
  EXPECT_TRUE(pressEnter().endsWith(QStringLiteral("h OK")));
  // The connection status still names the unit after the stall lifts, which means no reconnection
  // happened.
  EXPECT_EQ(view.status[qx::kStatusConnection], unitName);  // no reconnection was needed
}

// A burst of bus errors fails a few passes only: the handle stays usable, the log says
// what happened in two lines, and the picture comes back without a reconnection.
TEST_F(SimFaultsTest, BusErrorsAreGotOverWithoutReconnecting) {
  // Old lines are dropped, so the filters below see only what this fault produced.
  view.take();
  trigger(SimFault::BusErrors);
  // The recovery line names the number of failed transfers, which is exactly kBusErrorBurst.
  const QString recovered =
      QStringLiteral("P:screens arrive again after %1 failed transfers").arg(qx::sim::SimFaultInjector::kBusErrorBurst);
  ASSERT_TRUE(logged(recovered));
  EXPECT_TRUE(screensFlow());
  const QStringList lines = view.take();
  // Exactly two P: lines: one for the failure and one for the recovery, with no line for each
  // failed pass.
  EXPECT_EQ(lines.filter(QStringLiteral("P:")),
            (QStringList{QStringLiteral("P:Screen transfer failed: bus error"), recovered}));
  EXPECT_TRUE(lines.filter(QStringLiteral("USB event")).isEmpty());  // no connect sequence ran
  // The burst is used up, and the unit was never reset.
  EXPECT_EQ(unit->busErrorsLeft(), 0u);
  EXPECT_EQ(unit->resets(), 0u);
}

// A halted endpoint is cleared by the link itself; no "Back to normal" is needed.
TEST_F(SimFaultsTest, AHaltedEndpointIsClearedByTheLink) {
  view.take();
  trigger(SimFault::HaltEndpoint);
  ASSERT_TRUE(logged(QStringLiteral("P:Screen transfer failed: endpoint stalled")));
  EXPECT_TRUE(screensFlow());
  EXPECT_FALSE(unit->endpointHalted());
  // The halt produces exactly one recovery line, and no USB event lines, so no connect sequence
  // ran.
  EXPECT_EQ(view.events.filter(QStringLiteral("P:screens arrive again after ")).size(), 1);
  EXPECT_TRUE(view.events.filter(QStringLiteral("USB event")).isEmpty());
}

// Four faults are set at once. BackToNormal clears the bus-error count and the halt at once, and
// screens and commands work again.
TEST_F(SimFaultsTest, BackToNormalLiftsEveryFaultOfTheUnit) {
  trigger(SimFault::RefuseRequests);
  trigger(SimFault::BusErrors);
  trigger(SimFault::HaltEndpoint);
  trigger(SimFault::Stall);
  trigger(SimFault::BackToNormal);
  EXPECT_EQ(unit->busErrorsLeft(), 0u);
  EXPECT_FALSE(unit->endpointHalted());
  EXPECT_TRUE(screensFlow());
  EXPECT_TRUE(pressEnter().endsWith(QStringLiteral("h OK")));
}

TEST_F(SimFaultsTest, RefusedRequestsFailAtOnceUntilBackToNormal) {
  trigger(SimFault::RefuseRequests);
  EXPECT_TRUE(pressEnter().endsWith(QStringLiteral("h Bad")));
  // Counted after the first refused press; across the second press at most one more screen
  // arrives.
  const std::uint64_t refused = screens();
  EXPECT_TRUE(pressEnter().endsWith(QStringLiteral("h Bad")));
  EXPECT_LE(screens(), refused + 1);

  trigger(SimFault::BackToNormal);
  EXPECT_TRUE(screensFlow());
  EXPECT_TRUE(pressEnter().endsWith(QStringLiteral("h OK")));
}

TEST_F(SimFaultsTest, DeniedPermissionIsExplainedAndBackToNormalConnectsAgain) {
  view.take();
  // With permission denied, the connect attempt fails and the log names the path. The command
  // channel then logs its N: lines for an unusable handle, and streaming stops.
  trigger(SimFault::DenyPermission);
  const QString path = QString::fromStdString(unit->devicePath());
  ASSERT_TRUE(waitUntil([&] {
    // A filter is used rather than contains, since the permission line may carry more text after
    // the path.
    return !view.events.filter(QStringLiteral("P:No permission to open ") + path).isEmpty() &&
           view.events.contains(QStringLiteral("N:Unknown Handle!"));
  }));
  EXPECT_TRUE(view.events.contains(QStringLiteral("N:Command Handle Invalid")));
  EXPECT_FALSE(link.Pulse().streaming);

  trigger(SimFault::BackToNormal);
  ASSERT_TRUE(connectedTo(unitName));
  EXPECT_TRUE(screensFlow());
}

TEST_F(SimFaultsTest, BackToNormalPlugsAnUnpluggedUnitInAgain) {
  trigger(SimFault::Unplug);
  ASSERT_TRUE(waitUntil([&] { return view.status[qx::kStatusConnection] == kNoUnit; }));
  trigger(SimFault::BackToNormal);
  ASSERT_TRUE(connectedTo(unitName));
  EXPECT_TRUE(screensFlow());
}

// A cut-off transfer leaves most of the picture as it was: the link counts it as no screen.
TEST_F(SimFaultsTest, OnlyWholeScreensCountAsArrived) {
  // Every transfer now carries half of kTransferBytes. The unit's own count shows transfers still
  // going out while the link's screen count stays within one of where it was.
  unit->setShortScreens(qx::screen::kTransferBytes / 2);
  const std::uint64_t served = unit->screensServed();
  const std::uint64_t atCut = screens();
  ASSERT_TRUE(waitUntil([&] { return unit->screensServed() >= served + 5; }));
  EXPECT_LE(screens(), atCut + 1);
  // nullopt returns the unit to full-size transfers.
  unit->setShortScreens(std::nullopt);
  EXPECT_TRUE(screensFlow());
}

// The injector acts on the first unit on the bus. Apply reports whether something changed: false
// with no unit, and false when the unit is already unplugged.
TEST(SimFaultInjector, ActsOnTheFirstUnitAndRefusesWithoutOne) {
  auto empty = std::make_shared<qx::sim::SimBus>();
  qx::sim::SimFaultInjector none(empty);
  EXPECT_FALSE(none.Apply(SimFault::Unplug));

  auto bus = std::make_shared<qx::sim::SimBus>();
  auto first = bus->addUnit();
  auto second = bus->addUnit();
  qx::sim::SimFaultInjector injector(bus);
  EXPECT_TRUE(injector.Apply(SimFault::Unplug));
  EXPECT_FALSE(first->pluggedIn());
  EXPECT_TRUE(second->pluggedIn());
  EXPECT_FALSE(injector.Apply(SimFault::Unplug));  // already out: nothing changed
  EXPECT_TRUE(injector.Apply(SimFault::PlugIn));
  EXPECT_TRUE(first->pluggedIn());
}

// Switches the interface language and delivers at once the change Qt posts to the windows.
void SwitchLanguageNow(qx::app::InterfaceLanguage language) {
  // Qt only posts the LanguageChange event, and no event loop runs here. Sending the posted events
  // delivers it at once, so the menu's texts are retranslated before they are read.
  qx::app::SwitchInterfaceLanguage(language);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

TEST(SimFaultMenu, EveryEntryHasItsOwnTextInBothLanguages) {
  // Puts the English interface back when the test leaves, so later tests see the default language.
  const auto backToEnglish = qScopeGuard([] { SwitchLanguageNow(qx::app::InterfaceLanguage::English); });
  qx::sim::SimFaultInjector injector(std::make_shared<qx::sim::SimBus>());
  qx::app::SimFaultMenu menu(injector);
  for (auto language : {qx::app::InterfaceLanguage::English, qx::app::InterfaceLanguage::Russian}) {
    SwitchLanguageNow(language);
    EXPECT_EQ(menu.title(), qx::app::SimFaultMenuTitle());
    QStringList texts;
    // Duplicates are removed before counting, so a size equal to kSimFaults.size() proves every
    // entry's text is distinct. The next check rules out an empty one.
    for (SimFault fault : qx::sim::kSimFaults) texts << menu.Action(fault)->text();
    texts.removeDuplicates();
    EXPECT_EQ(texts.size(), static_cast<qsizetype>(qx::sim::kSimFaults.size())) << texts.join(',').toStdString();
    EXPECT_FALSE(texts.contains(QString()));
  }
  SwitchLanguageNow(qx::app::InterfaceLanguage::English);
  // English is checked against the exact text; Russian only has to differ from it.
  EXPECT_EQ(menu.Action(SimFault::Stall)->text(), QStringLiteral("Stall for 3 s"));
  SwitchLanguageNow(qx::app::InterfaceLanguage::Russian);
  EXPECT_NE(menu.Action(SimFault::Stall)->text(), QStringLiteral("Stall for 3 s"));
}

// ---- the script --------------------------------------------------------------------------

struct GoodScript {
  const char* name;
  const char* text;
  // Times are in milliseconds and line numbers count from 1, counting comment and blank lines too.
  std::vector<std::tuple<int, SimFault, int>> events;  // ms, event, line
};

class GoodScripts : public ::testing::TestWithParam<GoodScript> {};

TEST_P(GoodScripts, ReadInTimeOrder) {
  const qx::sim::FaultScript script = qx::sim::ParseFaultScript(QString::fromUtf8(GetParam().text));
  ASSERT_TRUE(script.ok()) << script.error.toStdString();
  std::vector<std::tuple<int, SimFault, int>> events;
  // at is a duration whose count is compared as milliseconds.
  for (const auto& e : script.events) events.emplace_back(static_cast<int>(e.at.count()), e.fault, e.line);
  EXPECT_EQ(events, GetParam().events);
}

// Each line holds seconds after start, then one event name. A '#' starts a comment, blank lines
// are skipped, and spaces, tabs and CRLF line ends are accepted. Fractions may lack either side,
// as in .25 and 3., giving 250 and 3000 ms. Events are sorted by time, and events at the same time
// keep file order.
INSTANTIATE_TEST_SUITE_P(
    Script, GoodScripts,
    ::testing::Values(
        GoodScript{"Empty", "", {}},
        GoodScript{"OnlyCommentsAndBlanks", "# nothing yet\n\n   \n\t# indented\n", {}},
        GoodScript{"EveryEvent",
                   "0 unplug\n1 plug-in\n2 stall\n3 bus-errors\n4 halt-endpoint\n5 refuse-requests\n"
                   "6 deny-permission\n7 normal\n",
                   {{0, SimFault::Unplug, 1},
                    {1000, SimFault::PlugIn, 2},
                    {2000, SimFault::Stall, 3},
                    {3000, SimFault::BusErrors, 4},
                    {4000, SimFault::HaltEndpoint, 5},
                    {5000, SimFault::RefuseRequests, 6},
                    {6000, SimFault::DenyPermission, 7},
                    {7000, SimFault::BackToNormal, 8}}},
        GoodScript{"FractionsSpacesCommentsAndWindowsLineEnds",
                   "  2.5\tstall   # the picture freezes\r\n.25 unplug\r\n3. normal\r\n",
                   {{250, SimFault::Unplug, 2}, {2500, SimFault::Stall, 1}, {3000, SimFault::BackToNormal, 3}}},
        GoodScript{"SameTimeKeepsFileOrder", "1 unplug\n1 plug-in\n0 stall\n",
                   {{0, SimFault::Stall, 3}, {1000, SimFault::Unplug, 1}, {1000, SimFault::PlugIn, 2}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadScript {
  const char* name;
  const char* text;
  int line;
  const char* says;  // a piece of the error
};

class BadScripts : public ::testing::TestWithParam<BadScript> {};

TEST_P(BadScripts, RefusedWithTheLineNumber) {
  const qx::sim::FaultScript script = qx::sim::ParseFaultScript(QString::fromUtf8(GetParam().text));
  EXPECT_FALSE(script.ok());
  EXPECT_TRUE(script.events.empty());
  // Every error begins with "line N: ", naming the line as counted in the file.
  EXPECT_TRUE(script.error.startsWith(QStringLiteral("line %1: ").arg(GetParam().line))) << script.error.toStdString();
  EXPECT_TRUE(script.error.contains(QString::fromUtf8(GetParam().says))) << script.error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Script, BadScripts,
    ::testing::Values(BadScript{"UnknownEvent", "1 unplug\n\n2 explode\n", 3, "unknown event 'explode'"},
                      BadScript{"EventNamesAreExact", "1 Unplug\n", 1, "unknown event 'Unplug'"},
                      BadScript{"NoEvent", "# start\n5\n", 2, "expected the seconds after start and an event"},
                      BadScript{"NoTime", "unplug\n", 1, "expected the seconds after start and an event"},
                      BadScript{"TimeNotANumber", "soon unplug\n", 1, "'soon' is not a number of seconds"},
                      BadScript{"NegativeTime", "-1 unplug\n", 1, "'-1' is not a number of seconds"},
                      BadScript{"ExponentTime", "1e3 unplug\n", 1, "'1e3' is not a number of seconds"},
                      BadScript{"NotANumberTime", "nan unplug\n", 1, "'nan' is not a number of seconds"},
                      BadScript{"LaterThanADay", "86400.5 unplug\n", 1, "later than 86400 s"},
                      BadScript{"TwoEventsOnALine", "1 unplug plug-in\n", 1, "one event a line"},
                      BadScript{"FirstBadLineIsNamed", "1 stall\nx y\n2 zzz\n", 2, "'x' is not a number"}),
    [](const auto& info) { return std::string(info.param.name); });

// A script is bounded in events, and in events a second, so that it cannot hold the
// event loop (and a SIGTERM) for minutes; the error names the limit and the line.
TEST(FaultScriptLimits, TooManyEventsOrTooManyInASecondAreRefused) {
  // Makes count stall events, with event i at i × step seconds. For example, lines(11, 0.09) spans
  // 0 to 0.9 s, eleven events within one second, so it is refused. With a step of 0.1 the eleventh
  // event falls at exactly 1 s, and the script is taken.
  const auto lines = [](int count, double step) {
    QString text;
    for (int i = 0; i < count; ++i) text += QStringLiteral("%1 stall\n").arg(i * step);
    return text;
  };
  struct Case {
    const char* name;
    QString text;
    int line;             // 0: the script is taken
    const char* says;
  };
  const Case cases[] = {
      {"ten at once", lines(10, 0), 0, ""},
      {"eleven at once", lines(11, 0), 11, "more than 10 events within one second"},
      {"eleven within a second", lines(11, 0.09), 11, "more than 10 events within one second"},
      {"eleven over a second", lines(11, 0.1), 0, ""},
      {"a thousand", lines(1000, 1), 0, ""},
      {"a thousand and one", lines(1001, 1), 1001, "more than 1000 events; a script holds at most 1000"},
      {"fifty-five thousand at once", lines(55000, 0), 1001, "more than 1000 events"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qx::sim::FaultScript script = qx::sim::ParseFaultScript(c.text);
    if (c.line == 0) {
      EXPECT_TRUE(script.ok()) << script.error.toStdString();
      continue;
    }
    EXPECT_TRUE(script.events.empty());
    EXPECT_TRUE(script.error.startsWith(QStringLiteral("line %1: ").arg(c.line))) << script.error.toStdString();
    EXPECT_TRUE(script.error.contains(QLatin1String(c.says))) << script.error.toStdString();
  }
}

// An error repeats a short, printable piece of a bad line: a megabyte line or binary
// bytes would flood or garble the terminal.
TEST(FaultScriptLimits, ErrorsEchoAShortPrintableExcerpt) {
  // A line of 900 KiB must give an error shorter than 200 characters.
  const QString longLine = QString(900 * 1024, QLatin1Char('x')) + QStringLiteral(" stall\n");
  QString binary = QStringLiteral("1 ");
  // The control characters 0 to 63 are written, with the newline swapped for 1 so that they stay
  // on one line, and then a terminal escape sequence follows.
  for (int c = 0; c < 64; ++c) binary += QChar(c == 10 ? 1 : c);
  binary += QStringLiteral("\x1b[2J\n");
  for (const QString& text : {longLine, binary, QStringLiteral("\x1b]0;title\x07 unplug\n")}) {
    const qx::sim::FaultScript script = qx::sim::ParseFaultScript(text);
    ASSERT_FALSE(script.ok());
    EXPECT_LT(script.error.size(), 200) << script.error.left(300).toStdString();
    // Every character of the error is printable, so no byte of the input reaches the terminal raw.
    for (const QChar c : script.error) EXPECT_TRUE(c.isPrint()) << "character " << int(c.unicode());
  }
  EXPECT_EQ(qx::sim::InputExcerpt(QStringLiteral("abc")), QStringLiteral("abc"));
  // Tabs and DEL become '?'. Past the limit, the excerpt keeps that many characters and gives the
  // full length: "abcdef" with limit 3 becomes "abc... (6 characters)".
  EXPECT_EQ(qx::sim::InputExcerpt(QStringLiteral("a\tb\x7f"), 40), QStringLiteral("a?b?"));
  EXPECT_EQ(qx::sim::InputExcerpt(QStringLiteral("abcdef"), 3), QStringLiteral("abc... (6 characters)"));
}

TEST(FaultScriptFile, MissingUnreadableAndHugeFilesAreRefusedByName) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString missing = dir.filePath(QStringLiteral("missing.txt"));
  // File errors begin with "demo script '<path>': ". A directory is refused as well.
  EXPECT_TRUE(qx::sim::LoadFaultScript(missing).error.startsWith(QStringLiteral("demo script '%1': ").arg(missing)));
  EXPECT_FALSE(qx::sim::LoadFaultScript(dir.path()).ok());

  const QString huge = dir.filePath(QStringLiteral("huge.txt"));
  {
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray line("1 stall\n");
    // Writes lines until the file passes kMaxScriptBytes; the <= makes the last write cross the
    // limit.
    for (qint64 written = 0; written <= qx::sim::kMaxScriptBytes; written += line.size()) file.write(line);
  }
  EXPECT_TRUE(qx::sim::LoadFaultScript(huge).error.contains(QStringLiteral("larger than")));

  const QString bad = dir.filePath(QStringLiteral("bad.txt"));
  {
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("1 stall\n2 nothing\n");
  }
  // A parse error in a file gets the file prefix before the line message, and the known event
  // names from SimFaultNames are listed after it.
  EXPECT_EQ(qx::sim::LoadFaultScript(bad).error,
            QStringLiteral("demo script '%1': line 2: unknown event 'nothing' (events: %2)")
                .arg(bad, QString::fromStdString(qx::sim::SimFaultNames())));
}

TEST(FaultScriptPlayer, PlaysEveryEventInTimeOrder) {
  auto bus = std::make_shared<qx::sim::SimBus>();
  auto unit = bus->addUnit();
  QStringList heard;
  bus->addListener([&heard](const qx::sim::SimBusEvent& e) {
    heard << (e.kind == qx::sim::SimBusEvent::Kind::Plugged ? QStringLiteral("in") : QStringLiteral("out"));
  });
  qx::sim::SimFaultInjector injector(bus);
  // The events are out of file order. Sorting puts the unplug at 0 first, then the plug-in at 0.1
  // and the second unplug at 0.2.
  qx::sim::FaultScriptPlayer player(qx::sim::ParseFaultScript(QStringLiteral("0.1 plug-in\n0 unplug\n0.2 unplug\n")),
                                    injector);
  player.Start();
  // An event due at start plays inside Start itself, before any timer runs.
  EXPECT_EQ(heard, QStringList{QStringLiteral("out")});  // what is due at once plays at once
  ASSERT_TRUE(waitUntil([&] { return player.Finished(); }));
  EXPECT_EQ(heard, (QStringList{QStringLiteral("out"), QStringLiteral("in"), QStringLiteral("out")}));
  EXPECT_FALSE(unit->pluggedIn());
}

// Events due together play one an event-loop pass, so that the loop serves the windows
// and a quit between them.
TEST(FaultScriptPlayer, EventsDueTogetherLeaveTheEventLoopRunning) {
  auto bus = std::make_shared<qx::sim::SimBus>();
  bus->addUnit();
  int heard = 0;
  bus->addListener([&heard](const qx::sim::SimBusEvent&) { ++heard; });
  qx::sim::SimFaultInjector injector(bus);
  // Four events are due together. Start plays only the first one, and each of the rest waits for a
  // later event-loop pass.
  qx::sim::FaultScriptPlayer player(qx::sim::ParseFaultScript(QStringLiteral("0 unplug\n0 plug-in\n0 unplug\n0 plug-in\n")),
                                    injector);
  player.Start();
  EXPECT_EQ(heard, 1);
  ASSERT_TRUE(waitUntil([&] { return player.Finished(); }));
  EXPECT_EQ(heard, 4);
}

}  // namespace
