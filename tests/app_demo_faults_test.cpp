// Demo mode's fault menu is there only in demo mode, sits above the link window's panels
// without covering them, follows the language switch, and the script plays on the
// simulated unit once the event loop runs.

#include <gtest/gtest.h>

#include <QFrame>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <memory>

#include "link/device_watcher.h"
#include "demo/demo_faults.h"
#include "app/platforms.h"
#include "panel/main_form.h"
#include "monitor/link_form.h"
#include "session/link_session.h"
#include "sim/sim_bus.h"
#include "support/wait_until.h"

namespace {

struct Windows {
  explicit Windows(bool simulatedBusVisible) {
    qx::session::Platform platform = qx::app::makeDemoPlatform(1);
    bus = qx::app::SimulatedBusOf(platform);
    if (!simulatedBusVisible) platform.simulated.reset();  // as on real units
    session = std::make_unique<qx::session::LinkSession>(std::move(platform));
    link = std::make_unique<TLinkForm>(*session);
    session->Link().WMDeviceChange(qx::kDevNodesChanged);  // the first connect, as the program starts it
  }
  ~Windows() { link.reset(); }

  // Attaches the faults as the program does.
  void AttachDemoFaults(const qx::sim::FaultScript& script) {
    qx::app::AttachDemoFaults(qx::app::SimulatedBusOf(session->platform()), script, *link);
  }

  std::shared_ptr<qx::sim::SimBus> bus;
  std::unique_ptr<qx::session::LinkSession> session;
  TMainForm main;
  std::unique_ptr<TLinkForm> link;
};

TEST(DemoFaults, NoMenuOnRealUnits) {
  Windows windows(false);
  windows.AttachDemoFaults(qx::sim::ParseFaultScript(QStringLiteral("0 unplug")));
  EXPECT_EQ(windows.link->findChild<QMenuBar*>(), nullptr);
  EXPECT_EQ(windows.link->size(), QSize(324, 457));
  QCoreApplication::processEvents();
  EXPECT_TRUE(windows.bus->units().front()->pluggedIn());  // no script plays either
}

TEST(DemoFaults, MenuAboveThePanelsInTheInterfaceLanguage) {
  Windows windows(true);
  windows.AttachDemoFaults({});
  auto* bar = windows.link->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->actions().size(), 1);
  QMenu* menu = bar->actions().front()->menu();
  EXPECT_EQ(menu->title(), QStringLiteral("Simulated unit"));

  // The panels keep their layout, moved down by the bar; the window grows by as much.
  const int barHeight = bar->height();
  EXPECT_GT(barHeight, 0);
  EXPECT_EQ(windows.link->size(), QSize(324, 457 + barHeight));
  EXPECT_EQ(windows.link->findChild<QFrame*>(QStringLiteral("Panel2"))->geometry(), QRect(0, barHeight, 324, 129));
  EXPECT_EQ(windows.link->findChild<QPlainTextEdit*>(QStringLiteral("Memo"))->geometry().top(), 129 + barHeight);
  EXPECT_EQ(windows.link->findChild<QFrame*>(QStringLiteral("Panel1"))->geometry(), QRect(0, 417 + barHeight, 324, 40));

  // The link window hears of the switch from the event loop.
  windows.main.RussainMenuClick();
  EXPECT_TRUE(qx::test::waitUntil([&] { return menu->title() == QString::fromUtf16(u"Имитатор блока"); }))
      << menu->title().toStdString();
  windows.main.InglishMenuClick();
  EXPECT_TRUE(qx::test::waitUntil([&] { return menu->title() == QStringLiteral("Simulated unit"); }))
      << menu->title().toStdString();
}

TEST(DemoFaults, TheScriptPlaysOnceTheEventLoopRuns) {
  Windows windows(true);
  windows.AttachDemoFaults(qx::sim::ParseFaultScript(QStringLiteral("0 unplug\n")));
  const auto unit = windows.bus->units().front();
  EXPECT_TRUE(unit->pluggedIn());
  EXPECT_TRUE(qx::test::waitUntil([&] { return !unit->pluggedIn(); }));
}

}  // namespace
