// The instrument's PC keys where the operator's eyes are, on a real X server with a window
// manager (Xvfb and openbox): keys are typed through the X server with xdotool, as a
// keyboard types them, into whichever window has the focus. They press the instrument's
// keys in the main window and the "USB events" window; a menu closed by Escape or a click
// gives the keyboard back at once; a dialog keeps its own Enter and Escape, and its fields
// their keys. Run by with_openbox.sh; without xdotool the tests are skipped.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "link/device_watcher.h"
#include "link/protocol.h"
#include "monitor/link_form.h"
#include "panel/main_form.h"
#include "panel_test_support.h"
#include "session/link_session.h"
#include "share/live_share.h"
#include "share_ui/share_controls.h"
#include "share_ui/share_dialog.h"
#include "sim/sim_bus.h"
#include "sim/sim_device_source.h"
#include "sim/sim_driver.h"
#include "support/sim_platform.h"
#include "ui/window_stacking.h"

namespace qx::app {
namespace {

void Settle(int ms = 300) {
  QDeadlineTimer settle(ms);
  while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Types `keys` (xdotool's names) into the window that has the focus, serving this
// program's events meanwhile. "" when done, else what went wrong.
QString Type(const QStringList& keys) {
  QProcess xdotool;
  xdotool.setProcessChannelMode(QProcess::MergedChannels);
  // A pause between keys, as a hand makes: each key is one event of its own.
  xdotool.start("xdotool", QStringList{"key", "--delay", "150"} + keys);
  if (!xdotool.waitForStarted(10000)) return QStringLiteral("xdotool did not start");
  if (!qx::test::SpinUntil([&] { return xdotool.state() == QProcess::NotRunning; }, 30000))
    return QStringLiteral("xdotool hung");
  Settle();
  if (xdotool.exitStatus() != QProcess::NormalExit || xdotool.exitCode() != 0)
    return QStringLiteral("xdotool: ") + QString::fromLocal8Bit(xdotool.readAll());
  return QString();
}

// Clicks at a global position of the screen.
QString ClickAt(QPoint at) {
  QProcess xdotool;
  xdotool.setProcessChannelMode(QProcess::MergedChannels);
  xdotool.start("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
  if (!xdotool.waitForStarted(10000)) return QStringLiteral("xdotool did not start");
  if (!qx::test::SpinUntil([&] { return xdotool.state() == QProcess::NotRunning; }, 30000))
    return QStringLiteral("xdotool hung");
  Settle();
  return xdotool.exitCode() == 0 ? QString() : QString::fromLocal8Bit(xdotool.readAll());
}

class DesktopKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "needs xdotool";
    ASSERT_TRUE(config_.isValid());
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());  // the sharing certificate's home
    bus_ = std::make_shared<sim::SimBus>();
    session_ = std::make_unique<session::LinkSession>(qx::test::SimulatedPlatform(bus_));
    share_ = std::make_unique<share::LiveShare>(*session_);
    form_ = std::make_unique<TMainForm>();
    linkForm_ = std::make_unique<TLinkForm>(*session_);
    session_->Link().WMDeviceChange(kDevNodesChanged);  // the first connect, as the program starts it
    form_->PressKeysFrom(linkForm_.get());
    controls_ = new ShareControls(*form_, *share_);
    QObject::connect(form_.get(), &TMainForm::KeyPressed, [this](std::uint16_t bit) { sent_.push_back(bit); });
    ASSERT_TRUE(qx::test::ShowActive(form_.get()));
    Settle(600);
  }

  void TearDown() override {
    linkForm_.reset();
    form_.reset();
    share_.reset();
    session_.reset();
  }

  bool MainWindowActive() {
    form_->activateWindow();
    return QTest::qWaitForWindowActive(form_.get());
  }

  QTemporaryDir config_;
  std::shared_ptr<sim::SimBus> bus_;
  std::unique_ptr<session::LinkSession> session_;
  std::unique_ptr<share::LiveShare> share_;
  std::unique_ptr<TMainForm> form_;
  std::unique_ptr<TLinkForm> linkForm_;
  ShareControls* controls_ = nullptr;
  std::vector<std::uint16_t> sent_;
};

// After a menu, opened and closed from the keyboard, the very next key is the
// instrument's: F2 and Down both go out, and nothing before them.
TEST_F(DesktopKeysTest, AMenuClosedByEscapeGivesTheKeyboardBackAtOnce) {
  struct Case {
    const char* name;
    QStringList opening;
  };
  const Case cases[] = {
      {"Alt+F", {"alt+f"}},
      {"Alt+V, walked to the next menu", {"alt+v", "Right"}},
      {"F10", {"F10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(MainWindowActive());
    sent_.clear();
    ASSERT_EQ(Type(c.opening), "");
    ASSERT_NE(QApplication::activePopupWidget(), nullptr) << "no menu opened";
    ASSERT_EQ(Type({"Escape", "F2", "Down"}), "");
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(sent_, (std::vector<std::uint16_t>{wire::kKeyF2, wire::kKeyDown}));
  }
}

TEST_F(DesktopKeysTest, AMenuOpenedWithTheMouseGivesTheKeyboardBackWhenClosed) {
  QMenuBar* bar = form_->menuBar();
  const QPoint title = bar->mapToGlobal(bar->actionGeometry(bar->actions().constFirst()).center());
  for (const char* closing : {"Escape", "click outside"}) {
    SCOPED_TRACE(closing);
    ASSERT_TRUE(MainWindowActive());
    sent_.clear();
    ASSERT_EQ(ClickAt(title), "");
    ASSERT_NE(QApplication::activePopupWidget(), nullptr) << "no menu opened";
    if (QLatin1String(closing) == QLatin1String("Escape")) {
      ASSERT_EQ(Type({"Escape"}), "");
    } else {
      // On the tool bar's empty right end: a click that does nothing else.
      ASSERT_EQ(ClickAt(form_->mapToGlobal(QPoint(form_->width() - 5, form_->height() - 45))), "");
    }
    ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
    ASSERT_EQ(Type({"F2"}), "");
    EXPECT_EQ(sent_, (std::vector<std::uint16_t>{wire::kKeyF2}));
  }
}

// The sharing dialog is the operator's: F2, Enter and the arrows typed there stay there,
// and Escape closes it; back in the main window the keys press the instrument's again.
TEST_F(DesktopKeysTest, TheSharingDialogKeepsItsKeys) {
  controls_->ShareMenuClick();
  ShareDialog* dialog = controls_->Dialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
  auto* address = dialog->findChild<QLineEdit*>("ShareAddress");
  address->setFocus();
  Settle();
  ASSERT_EQ(Type({"F2", "Down", "Up", "Left", "End", "F3"}), "");
  EXPECT_TRUE(sent_.empty()) << "a key of the dialog reached the instrument";
  EXPECT_TRUE(dialog->isVisible());
  ASSERT_EQ(Type({"Escape"}), "");
  EXPECT_FALSE(dialog->isVisible()) << "Escape did not close the dialog";
  EXPECT_TRUE(sent_.empty()) << "Escape reached the instrument";
  ASSERT_TRUE(MainWindowActive());
  ASSERT_EQ(Type({"Escape", "F2"}), "");
  EXPECT_EQ(sent_, (std::vector<std::uint16_t>{wire::kKeyEscape, wire::kKeyF2}));
}

// The "USB events" window passes the keys on, its log's own keys aside.
TEST_F(DesktopKeysTest, TheUsbEventsWindowPressesTheInstrumentsKeys) {
  ShowInFront(linkForm_.get(), form_.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(linkForm_.get()));
  linkForm_->findChild<QPlainTextEdit*>("Memo")->setFocus();
  Settle();
  ASSERT_EQ(Type({"F1", "Escape", "F4"}), "");
  EXPECT_EQ(sent_, (std::vector<std::uint16_t>{wire::kKeyF1, wire::kKeyEscape, wire::kKeyF4}));
}

}  // namespace
}  // namespace qx::app
