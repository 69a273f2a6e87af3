// The "USB events" window: its layout, its creation (which connects), the log as the
// window keeps it, the buttons, the throughput tick and the trace.

#include <gtest/gtest.h>

#include "support/monitor_print.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QKeyEvent>
#include <QTimer>
#include <QToolButton>
#include <map>
#include <memory>

#include "link/device_watcher.h"
#include "link/usb_thread.h"
#include "monitor/link_form.h"
#include "monitor/link_status_texts.h"
#include "support/monitor_fakes.h"
#include "support/session_fixtures.h"
#include "support/wait_until.h"

namespace {

using qx::testing::FakeDeviceSource;
using qx::testing::NullDriver;
using qx::testing::RefusingDriver;

// The exact unnumbered line that Property writes when no unit is selected. The Property and trace
// tests compare whole log lines against it, so it must match character for character.
const QString kBadIndexLine = QStringLiteral("Неправильный индекс устройства !!!");

// Each test gets a fake device source and a NullDriver that its forms share, a map of the latest
// status-bar texts, and the sessions. The sessions are fixture members, so they are destroyed only
// after the forms, which are locals of the test body.
class LinkFormTest : public ::testing::Test {
 protected:
  // A session of its own for each form; the fixture keeps it for longer than the form.
  qx::session::LinkSession& MakeSession(qx::Driver& driver) {
    // Each call appends a session, so `sessions.back()` is always the session of the form made
    // last. `LinkTimer`, `Tick` and the tests that reach the link directly all act on that newest
    // one.
    sessions.push_back(qx::testing::MakeSession(driver, source));
    qx::session::LinkSession& session = *sessions.back();
    // The screen consumer only counts the screens delivered. It never draws.
    session.AddScreenConsumer([this](std::span<const std::uint8_t>) { ++drawings; });
    // The status bar's texts, as the program makes them of the link's events.
    auto* texts = new qx::monitor::LinkStatusTexts(session.Link(), &session.Staleness(), &session);
    // Every StatusTextChanged overwrites the entry for its panel, so `status` holds the newest
    // text of each panel. A panel that was never emitted has no entry, which is how the start test
    // knows that no data rate was ever shown.
    QObject::connect(texts, &qx::monitor::LinkStatusTexts::StatusTextChanged,
                     [this](int panel, const QString& text) { status[panel] = text; });
    return session;
  }
  // The window, then the first connect, as the program makes them.
  std::unique_ptr<TLinkForm> MakeForm(qx::Driver& driver, QWidget* parent = nullptr) {
    // The form is built before the first device change so that it is already listening. The
    // connect sequence the change triggers therefore lands in its log, numbered from 001.
    qx::session::LinkSession& session = MakeSession(driver);
    auto form = std::make_unique<TLinkForm>(session, parent);
    session.Link().WMDeviceChange(qx::kDevNodesChanged);
    return form;
  }
  // Uses the fixture's NullDriver. The tests that need the thread to start pass a RefusingDriver
  // instead.
  std::unique_ptr<TLinkForm> MakeForm() { return MakeForm(driver); }

  // The link's once-a-second throughput measure, and one tick of it.
  const QTimer* LinkTimer() const { return &sessions.back()->Link().ThroughputTimer(); }
  // Calls the throughput measure directly instead of waiting for the 1000 ms timer, so each tick
  // happens exactly when the test asks for it.
  void Tick() { sessions.back()->Link().MeasureThroughput(); }

  template <typename T>
  static T* Child(TLinkForm& form, const char* name) {
    // The lookup is by object name. A missing child records a non-fatal failure but still returns
    // null, so callers that dereference it either guard with ASSERT_NE or crash the test.
    T* child = form.findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  FakeDeviceSource source;
  NullDriver driver;
  std::map<int, QString> status;
  int drawings = 0;
  std::vector<std::unique_ptr<qx::session::LinkSession>> sessions;
};

TEST_F(LinkFormTest, LayoutAtTheGivenPlaces) {
  auto form = MakeForm();

  // The title starts with a space, and the comparison keeps it.
  EXPECT_EQ(form->windowTitle(), QStringLiteral(" USB events"));
  EXPECT_EQ(form->size(), QSize(324, 457));
  EXPECT_EQ(form->minimumSize(), form->maximumSize());  // the frame cannot be resized
  const Qt::WindowFlags flags = form->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                        Qt::WindowContextHelpButtonHint | Qt::WindowStaysOnTopHint));
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->font().pixelSize(), 11);

  struct Place {
    const char* name;
    const char* parent;
    QRect geometry;
    const char* text;
  };
  // Each geometry is relative to the named parent. A null text means only the place and the parent
  // are checked.
  const Place places[] = {
      {"Panel2", "LinkForm", {0, 0, 324, 129}, nullptr},
      {"QXCountRadioGroup", "Panel2", {1, 1, 200, 120}, "Connected QXC2207 devices"},
      {"CreateThreadButton", "Panel2", {224, 24, 75, 25}, "Create"},
      {"BitBtn1", "Panel2", {224, 48, 75, 25}, "Continue"},
      {"BitBtn2", "Panel2", {224, 72, 75, 25}, "Stop"},
      {"DestroyThreadButton", "Panel2", {224, 96, 75, 25}, "Destroy"},
      {"Memo", "LinkForm", {0, 129, 324, 288}, nullptr},
      {"Panel1", "LinkForm", {0, 417, 324, 40}, nullptr},
      {"SpeedButton1", "Panel1", {8, 11, 73, 22}, "Property"},
      {"ClearMemoBitBtn", "Panel1", {96, 11, 75, 22}, "Clear"},
      {"SpeedButton", "Panel1", {264, 11, 55, 22}, "Close"},
  };
  for (const Place& p : places) {
    auto* widget = Child<QWidget>(*form, p.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget()->objectName(), QLatin1String(p.parent)) << p.name;
    EXPECT_EQ(widget->geometry(), p.geometry) << p.name;
    if (!p.text) continue;
    QString text;
    // Buttons, labels and group boxes keep their caption in different properties, so each kind is
    // read in its own way. A group box is compared by its title.
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
    if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget)) text = group->title();
    EXPECT_EQ(text, QLatin1String(p.text)) << p.name;
  }
  // The bold label grows from its corner to its text when the font is wider than the
  // one it was laid out with, but never beyond the panel.
  auto* label = Child<QLabel>(*form, "Label1");
  // The bold label is checked by bounds rather than an exact rectangle. For example, if the text
  // is 80 px wide the label must be at least 95 px wide, and if it is 110 px wide at least 110 px,
  // with its right edge still inside Panel2.
  EXPECT_EQ(label->text(), QStringLiteral("USB data thread"));
  EXPECT_TRUE(label->font().bold());
  EXPECT_EQ(label->pos(), QPoint(208, 8));
  EXPECT_GE(label->width(), std::max(95, label->fontMetrics().horizontalAdvance(label->text())));
  EXPECT_GE(label->height(), 13);
  EXPECT_LE(label->geometry().right(), label->parentWidget()->width());
  EXPECT_TRUE(Child<QToolButton>(*form, "SpeedButton")->font().bold());

  auto* memo = Child<QPlainTextEdit>(*form, "Memo");
  // The log stays editable, wraps at the widget width, always shows a vertical scroll bar and
  // never a horizontal one.
  EXPECT_FALSE(memo->isReadOnly());
  EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(LinkFormTest, ThreadButtonsAndTimerAtStart) {
  auto form = MakeForm();
  // At start only Stop is enabled. Create, Continue and Destroy wait for a thread state that
  // enables them.
  EXPECT_FALSE(Child<QPushButton>(*form, "CreateThreadButton")->isEnabled());
  EXPECT_FALSE(Child<QPushButton>(*form, "BitBtn1")->isEnabled());
  EXPECT_TRUE(Child<QPushButton>(*form, "BitBtn2")->isEnabled());
  EXPECT_FALSE(Child<QPushButton>(*form, "DestroyThreadButton")->isEnabled());

  auto* timer = LinkTimer();
  // The interval is set to one second, but the timer is only switched on when a data thread
  // starts. With no unit, no data rate is ever emitted.
  EXPECT_EQ(timer->interval(), 1000);
  EXPECT_FALSE(timer->isActive());  // no unit: never switched on
  EXPECT_TRUE(status.find(qx::kStatusDataRate) == status.end());
}

TEST_F(LinkFormTest, TabOrderAndButtonsWithoutFocus) {
  // Two units give two radio buttons in the tab chain. Each is recorded by its text so that its
  // place in the chain can be checked.
  source.AddInterfaceUnit(1, "/dev/bus/usb/001/002", "first");
  source.AddInterfaceUnit(2, "/dev/bus/usb/001/003", "second");
  auto form = MakeForm();

  EXPECT_EQ(Child<QToolButton>(*form, "SpeedButton1")->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(Child<QToolButton>(*form, "SpeedButton")->focusPolicy(), Qt::NoFocus);
  EXPECT_TRUE(Child<QPlainTextEdit>(*form, "Memo")->tabChangesFocus());

  QStringList chain;
  QWidget* start = Child<QWidget>(*form, "Memo");
  QWidget* w = start;
  // Walks the focus chain from the log until it comes back to the log, keeping only widgets inside
  // the form that take Tab focus. Both tool buttons have NoFocus and so never appear, and Destroy
  // is expected before Continue.
  do {
    if ((w->focusPolicy() & Qt::TabFocus) && form->isAncestorOf(w)) {
      chain << (qobject_cast<QRadioButton*>(w) ? QStringLiteral("unit ") + qobject_cast<QRadioButton*>(w)->text()
                                               : w->objectName());
    }
    w = w->nextInFocusChain();
  } while (w != start);
  const QStringList expected = {QStringLiteral("Memo"), QStringLiteral("ClearMemoBitBtn"),
                                QStringLiteral("unit first"), QStringLiteral("unit second"),
                                QStringLiteral("CreateThreadButton"), QStringLiteral("DestroyThreadButton"),
                                QStringLiteral("BitBtn1"), QStringLiteral("BitBtn2")};
  EXPECT_EQ(chain, expected);
}

TEST_F(LinkFormTest, CreationWithoutUnitsLogsTheConnectSequenceAndReplacesTheDesignItems) {
  // Each numbered line is a three-digit counter followed by its text, as in "003  USB event
  // DBT_DEVNODES_CHANGED". With no units the sequence ends after seven lines, the radio group
  // keeps no buttons, nothing is selected and the driver is never opened.
  auto form = MakeForm();
  const QStringList expected = {
      QStringLiteral("001   "), QStringLiteral("002   "),
      QStringLiteral("003  USB event DBT_DEVNODES_CHANGED"), QStringLiteral("004  No data thread!"),
      QStringLiteral("005  "), QStringLiteral("006  Connected 0 QXC2207 devices"), QStringLiteral("007  "),
  };
  EXPECT_EQ(form->LogLines(), expected);
  EXPECT_EQ(status[qx::kStatusConnection], QStringLiteral("No connection with QXC2207!!!"));
  EXPECT_EQ(form->UnitItemCount(), 0);
  EXPECT_TRUE(Child<QGroupBox>(*form, "QXCountRadioGroup")->findChildren<QRadioButton*>().isEmpty());
  EXPECT_EQ(form->SelectedUnit(), -1);
  EXPECT_EQ(driver.openCalls, 0);
}

TEST_F(LinkFormTest, CreationWithAUnitListsSelectsAndNamesIt) {
  source.AddInterfaceUnit(1, "/dev/bus/usb/001/002", "QXC2207 #1");
  auto form = MakeForm();

  EXPECT_EQ(form->UnitItemCount(), 1);
  EXPECT_EQ(form->SelectedUnit(), 0);
  EXPECT_EQ(form->SelectedUnitText(), QStringLiteral("QXC2207 #1"));
  EXPECT_EQ(status[qx::kStatusConnection], QStringLiteral("QXC2207 #1"));
  const QStringList lines = form->LogLines();
  EXPECT_TRUE(lines.contains(QStringLiteral("005  String=  QXC2207 #1"))) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("009  Command Handle Invalid")));
  EXPECT_EQ(lines.last(), QStringLiteral("011  Unknown Handle!"));
  EXPECT_FALSE(LinkTimer()->isActive());
}

TEST_F(LinkFormTest, StartedThreadSwitchesTheTimerOnAndItRunsHidden) {
  source.AddInterfaceUnit(1, "/dev/bus/usb/001/002", "QXC2207 #1");
  RefusingDriver refusing;
  // With the RefusingDriver the sequence ends instead in "Start USB Data Thread!", and the timer
  // runs even though the window was never shown.
  auto form = MakeForm(refusing);
  EXPECT_EQ(form->LogLines().last(), QStringLiteral("011  Start USB Data Thread!"));
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(LinkTimer()->isActive());

  // Stop pauses the running thread; pressed again, it says so.
  auto* stop = Child<QPushButton>(*form, "BitBtn2");
  // The first Stop pauses the running thread. A second Stop finds it already paused and only says
  // so, and the button stays enabled.
  stop->click();
  EXPECT_EQ(form->LogLines().last(), QStringLiteral("012  USB data thread stopped!"));
  stop->click();
  EXPECT_EQ(form->LogLines().last(), QStringLiteral("013  USB data thread had stopped!"));
  EXPECT_TRUE(stop->isEnabled());
}

// A pause by Stop can be undone: Continue is enabled while the thread is paused, resumes
// it, and is disabled again; a replug while paused leaves nothing to continue.
TEST_F(LinkFormTest, ContinueUndoesAStopAndOnlyAStop) {
  // Continue is enabled only while a Stop holds the thread. A device change at that point replaces
  // the thread with a running one, so Continue goes back to disabled.
  source.AddInterfaceUnit(1, "/dev/bus/usb/001/002", "QXC2207 #1");
  RefusingDriver refusing;
  auto form = MakeForm(refusing);
  auto* stop = Child<QPushButton>(*form, "BitBtn2");
  auto* resume = Child<QPushButton>(*form, "BitBtn1");
  EXPECT_FALSE(resume->isEnabled());

  stop->click();
  EXPECT_EQ(form->LogLines().last(), QStringLiteral("012  USB data thread stopped!"));
  EXPECT_TRUE(resume->isEnabled());
  resume->click();
  EXPECT_EQ(form->LogLines().last(), QStringLiteral("013  USB data thread continued!"));
  EXPECT_FALSE(resume->isEnabled());
  EXPECT_TRUE(stop->isEnabled());

  stop->click();
  ASSERT_TRUE(resume->isEnabled());
  sessions.back()->Link().WMDeviceChange(qx::kDevNodesChanged);  // a new thread, running
  EXPECT_FALSE(resume->isEnabled());
  EXPECT_TRUE(form->LogLines().last().endsWith(QStringLiteral("Start USB Data Thread!")));
}

// When the timer stops (the unit gone, an open refused), the rates it showed are no
// longer measured: they read zero, not left standing.
TEST_F(LinkFormTest, RatesAreClearedWhenTheTimerStops) {
  // The unit is removed, the device change is seen, and then a thread is asked for on the removed
  // unit's path. No unit matches, so no thread is made and the timer stops. Both rates must then
  // read zero in their fixed formats, with the frame rate using the system decimal point.
  source.AddInterfaceUnit(1, "/dev/bus/usb/001/002", "QXC2207 #1");
  RefusingDriver refusing;
  auto form = MakeForm(refusing);
  ASSERT_TRUE(LinkTimer()->isActive());
  Tick();
  ASSERT_FALSE(status[qx::kStatusDataRate].isEmpty());

  source.units.clear();
  sessions.back()->Link().WMDeviceChange(qx::kDevNodesChanged);
  sessions.back()->Link().CreateUSBThread(QStringLiteral("/dev/bus/usb/001/002"));  // no unit: no thread
  EXPECT_FALSE(LinkTimer()->isActive());
  const QString point = QLocale::system().decimalPoint();
  EXPECT_EQ(status[qx::kStatusDataRate], QStringLiteral("0 000 000 byte/s"));
  EXPECT_EQ(status[qx::kStatusFrameRate], QStringLiteral("  00") + point + QStringLiteral("0 cadr/s"));
}

// The banner over a picture that is not live and the rates agree: the rates read zero
// the moment it comes, and a tick under it shows no count of the bytes before it.
TEST_F(LinkFormTest, RatesReadZeroTheMomentTheBannerComes) {
  // The NullDriver delivers no screens, so the staleness tracker freezes on its own. `waitUntil`
  // bounds that wait.
  source.AddInterfaceUnit(1, "/dev/bus/usb/001/002", "QXC2207 #1");
  auto form = MakeForm();
  qx::session::LinkSession& session = *sessions.back();
  qx::UsbLink& link = session.Link();
  ASSERT_NE(link.DataThread(), nullptr);
  const QString point = QLocale::system().decimalPoint();
  // No screen comes: the banner follows within about a second (a generous bound).
  ASSERT_TRUE(qx::test::waitUntil([&] { return session.Staleness().Frozen(); }));
  // Both rates must read zero as soon as the banner comes, before any tick.
  EXPECT_EQ(status[qx::kStatusDataRate], QStringLiteral("0 000 000 byte/s"));
  EXPECT_EQ(status[qx::kStatusFrameRate], QStringLiteral("  00") + point + QStringLiteral("0 cadr/s"));
  // A count put in while the banner stands is still shown as zero at the next tick.
  link.DataThread()->SummCount = 39936;
  Tick();
  EXPECT_EQ(status[qx::kStatusDataRate], QStringLiteral("0 000 000 byte/s"));
}

TEST_F(LinkFormTest, TickShowsTheCountSinceTheLastTickThenZero) {
  source.AddInterfaceUnit(1, "/dev/bus/usb/001/002", "QXC2207 #1");
  auto form = MakeForm();
  qx::UsbLink& link = sessions.back()->Link();
  ASSERT_NE(link.DataThread(), nullptr);  // created; its open failed
  // 30 × 39936 = 1198080 bytes in one tick. This shows as "1 198 080 byte/s" and as 30.0 frames,
  // because one frame counts as 39936 bytes.
  link.DataThread()->SummCount = 30 * 39936;

  const QString point = QLocale::system().decimalPoint();
  Tick();
  EXPECT_EQ(status[qx::kStatusDataRate], QStringLiteral("1 198 080 byte/s"));
  EXPECT_EQ(status[qx::kStatusFrameRate], QStringLiteral("  30") + point + QStringLiteral("0 cadr/s"));
  // The tick took the whole count, so the next tick has nothing and shows zeros.
  Tick();
  EXPECT_EQ(status[qx::kStatusDataRate], QStringLiteral("0 000 000 byte/s"));
  EXPECT_EQ(status[qx::kStatusFrameRate], QStringLiteral("  00") + point + QStringLiteral("0 cadr/s"));
}

TEST_F(LinkFormTest, PropertyWritesPlainLinesThatDoNotMoveTheNumbering) {
  auto empty = MakeForm();
  // With no units there is no valid index, and Property writes only the bad-index line.
  Child<QToolButton>(*empty, "SpeedButton1")->click();
  EXPECT_EQ(empty->LogLines().last(), kBadIndexLine);

  source.AddInterfaceUnit(1, "/dev/bus/usb/001/002", "first");
  source.AddInterfaceUnit(2, "/dev/bus/usb/001/003", "second");
  auto form = MakeForm();
  // Index 1 is the second unit. Property writes its header with 53 asterisks, then its path
  // (…/003) two lines later, and ends with an empty line. None of these lines is numbered.
  form->SetSelectedUnit(1);
  const qsizetype before = form->LogLines().size();
  Child<QToolButton>(*form, "SpeedButton1")->click();
  QStringList lines = form->LogLines();
  EXPECT_EQ(lines[before], QStringLiteral("УСТРОЙСТВО    - 1 ") + QString(53, QLatin1Char('*')));
  EXPECT_EQ(lines[before + 2], QStringLiteral("DevPath      /dev/bus/usb/001/003"));
  EXPECT_EQ(lines.last(), QString());

  // -1 clears the selection, so Property again writes only the bad-index line.
  form->SetSelectedUnit(-1);
  EXPECT_EQ(form->SelectedUnit(), -1);
  Child<QToolButton>(*form, "SpeedButton1")->click();
  EXPECT_EQ(form->LogLines().last(), kBadIndexLine);

  // Taken from the snapshot before the first Property, so it is the last numbered line. If it
  // reads "011  …", then "next" must come out as "012  next", because Property lines do not
  // advance the counter.
  const QString lastNumbered = lines[before - 1];
  form->AddMessLine(QStringLiteral("next"));
  EXPECT_EQ(form->LogLines().last(),
            QStringLiteral("%1  next").arg(lastNumbered.left(3).toInt() + 1, 3, 10, QLatin1Char('0')));
}

TEST_F(LinkFormTest, ClearEmptiesTheLogAndNumberingGoesOn) {
  // Seven lines from creation plus 35 more makes 42. Clear empties the log and the window, but the
  // counter goes on, so the next line is 043.
  auto form = MakeForm();  // seven numbered lines
  for (int i = 0; i < 35; ++i) form->AddMessLine(QStringLiteral("line"));
  Child<QPushButton>(*form, "ClearMemoBitBtn")->click();
  EXPECT_TRUE(form->LogLines().isEmpty());
  EXPECT_TRUE(Child<QPlainTextEdit>(*form, "Memo")->toPlainText().isEmpty());
  form->AddMessLine(QStringLiteral("after"));
  EXPECT_EQ(form->LogLines(), QStringList{QStringLiteral("043  after")});
}

TEST_F(LinkFormTest, AnEmptyLineWrittenFirstIsKept) {
  auto form = MakeForm();
  form->ClearMemoBitBtnClick();
  // Empty lines written into a cleared log are kept. The window must hold exactly one block per
  // line, three in all, with no extra empty block.
  form->AddPlainLine(QString());
  form->AddPlainLine(QString());
  form->AddPlainLine(QStringLiteral("x"));
  EXPECT_EQ(form->LogLines(), (QStringList{QString(), QString(), QStringLiteral("x")}));
  EXPECT_EQ(Child<QPlainTextEdit>(*form, "Memo")->document()->blockCount(), 3);
}

TEST_F(LinkFormTest, LogWrapsAfter501InTheWindow) {
  auto form = MakeForm();
  // Adds 494 numbered lines to the seven from creation, for 501 numbered lines, plus one plain
  // line, which makes 502.
  for (int i = 7; i < 501; ++i) form->AddMessLine(QStringLiteral("line"));
  form->AddPlainLine(QStringLiteral("plain"));
  EXPECT_EQ(form->LogLines().size(), 502);
  // Once 501 numbered lines have been written, the next numbered line clears the log, leaves the "
  // Clear messagess" line and restarts the counter at 001. Clear, by contrast, does not restart
  // it.
  form->AddMessLine(QStringLiteral("wrapped"));
  EXPECT_EQ(form->LogLines(), (QStringList{QStringLiteral(" Clear messagess"), QStringLiteral("001  wrapped")}));
}

TEST_F(LinkFormTest, CloseAndCloseBoxOnlyHideAndKeepLogAndSelection) {
  source.AddInterfaceUnit(1, "/dev/bus/usb/001/002", "first");
  source.AddInterfaceUnit(2, "/dev/bus/usb/001/003", "second");
  // Declared before the form: the form's end still emits destroyed into it.
  bool destroyed = false;
  // `destroyed` is declared above so it outlives the form. The slot still runs when the unique_ptr
  // deletes the form at the end of the test.
  auto form = MakeForm();
  QObject::connect(form.get(), &QObject::destroyed, [&destroyed] { destroyed = true; });

  form->show();
  form->SetSelectedUnit(1);
  const QStringList log = form->LogLines();

  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Escape must not hide the window. Only the Close button and the close box do.
  QApplication::sendEvent(form.get(), &escape);
  EXPECT_TRUE(form->isVisible());  // only Close and the close box hide it

  Child<QToolButton>(*form, "SpeedButton")->click();
  EXPECT_FALSE(form->isVisible());
  form->show();
  // `close()` is accepted and hides the window, but the window is not deleted. Processing events
  // afterwards gives any deferred deletion the chance to show.
  EXPECT_TRUE(form->close());
  EXPECT_FALSE(form->isVisible());
  QCoreApplication::processEvents();
  EXPECT_FALSE(destroyed);

  form->show();
  EXPECT_EQ(form->LogLines(), log);
  EXPECT_EQ(form->SelectedUnit(), 1);
  EXPECT_EQ(form->SelectedUnitText(), QStringLiteral("second"));
  // The link's device path is still the first unit's. Choosing index 1 in the window does not
  // change the device the link uses.
  EXPECT_EQ(sessions.back()->Link().SelectedDevicePath(), QStringLiteral("/dev/bus/usb/001/002"));
}

TEST_F(LinkFormTest, CentredOnTheDesktopWhenFirstShownThenStaysWhereLeft) {
  QWidget mainWindow;  // a parent off-centre must not pull the window to itself
  mainWindow.setGeometry(0, 0, 100, 100);
  // The parent sits in the screen's corner at 100×100. The window is centred on the available
  // desktop area, not on its parent.
  auto form = MakeForm(driver, &mainWindow);
  form->show();
  const QRect desktop = form->screen()->availableGeometry();
  // Centred up to the window frame, which the platform adds around the client area.
  const QSize frame = form->frameGeometry().size() - form->size();
  // Allows a distance up to the frame's added width plus height plus 2 px, because the frame the
  // platform adds moves the client centre.
  EXPECT_LE((form->geometry().center() - desktop.center()).manhattanLength(), frame.width() + frame.height() + 2);

  form->hide();
  form->move(desktop.topLeft() + QPoint(40, 30));
  form->show();
  // Later shows keep the position the user left the window at. Centring happens only on the first
  // show.
  EXPECT_EQ(form->pos(), desktop.topLeft() + QPoint(40, 30));
}

TEST_F(LinkFormTest, ShownWindowDoesNotKeepTheProgramRunningWhenTheMainWindowCloses) {
  auto form = MakeForm();
  QWidget mainWindow;
  mainWindow.show();
  form->show();

  QTimer closeMain;
  closeMain.setSingleShot(true);
  QObject::connect(&closeMain, &QTimer::timeout, &mainWindow, &QWidget::close);
  closeMain.start(0);
  QTimer hung;  // only proves that the loop did not hang
  hung.setSingleShot(true);
  // Ends the loop with code 1 after 10 s, so a loop kept alive by the shown form fails the test
  // instead of hanging it.
  QObject::connect(&hung, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  hung.start(10000);

  // Closing the only other window must end `exec` with 0. The shown form does not count as a
  // window that keeps the program running.
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_GE(form->LogLines().size(), 7);  // the log outlives the window's hiding
}

TEST_F(LinkFormTest, ButtonIsEnabledAgainWhenItsOperationFails) {
  source.AddInterfaceUnit(1, "/dev/bus/usb/001/002", "first");
  auto form = MakeForm();
  auto* create = Child<QPushButton>(*form, "CreateThreadButton");

  // The open throws, the exception reaches the caller of the click handler, and Create is enabled
  // again anyway.
  driver.throwOnOpen = true;
  EXPECT_THROW(form->CreateThreadButtonClick(), std::runtime_error);
  EXPECT_TRUE(create->isEnabled());

  auto* stop = Child<QPushButton>(*form, "BitBtn2");
  // Stop with no thread running also leaves its button enabled.
  stop->click();
  EXPECT_TRUE(stop->isEnabled());
}

TEST_F(LinkFormTest, UnitNamesAreShownAndReturnedAsTheyAre) {
  auto form = MakeForm();
  // The button shows '&' doubled so that it is displayed rather than taken as a shortcut mark.
  // SelectedUnitText still returns the name as given.
  form->AddUnitItem(QStringLiteral("A&B"));
  form->SetSelectedUnit(0);
  EXPECT_EQ(form->SelectedUnitText(), QStringLiteral("A&B"));
  auto* button = Child<QGroupBox>(*form, "QXCountRadioGroup")->findChild<QRadioButton*>();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), QStringLiteral("A&&B"));  // '&' shown, no shortcut mark
}

TEST_F(LinkFormTest, TraceCopiesEveryLogLineToStderr) {
  // Qt's own warnings also go to stderr; here they would only blur what is compared.
  const QtMessageHandler qtMessages =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  // Trace is a static switch, so it is turned off again before any assertion runs. Qt's own
  // messages are silenced while stderr is captured.
  TLinkForm::SetTrace(true);
  ::testing::internal::CaptureStderr();
  auto form = MakeForm();
  // An event code the link has no name for is logged as "Other event" with its code as eight hex
  // digits and an 'h'. It is a plain line, since the list holds it exactly, without a number.
  sessions.back()->Link().WMDeviceChange(0x8000);
  form->SpeedButton1Click();
  const std::string traced = ::testing::internal::GetCapturedStderr();
  TLinkForm::SetTrace(false);
  qInstallMessageHandler(qtMessages);

  // Stderr must equal the log joined by newlines with a final newline, so every line, numbered or
  // plain, is traced exactly once and in order.
  EXPECT_EQ(QString::fromUtf8(traced), form->LogLines().join(QLatin1Char('\n')) + QLatin1Char('\n'));
  EXPECT_TRUE(form->LogLines().contains(QStringLiteral("Other event 00008000h")));
  EXPECT_EQ(form->LogLines().last(), kBadIndexLine);
}

}  // namespace

namespace {

// "Save log..." writes each line as the log wrote it, after the date and time it was
// written; the window's own lines carry no time. A file that cannot be written is an
// error with the system's reason, and nothing stands under that name.
TEST_F(LinkFormTest, SaveLogWritesEachLineAfterItsTime) {
  // A numbered line, a plain line and a numbered empty line: the window shows none of them with a
  // time of day.
  auto form = MakeForm();
  form->AddMessLine(QStringLiteral("Command = 80EEh Data 0001h OK"));
  form->AddPlainLine(QStringLiteral("a plain line"));
  form->AddMessLine(QString());
  const QStringList shown = form->LogLines();
  ASSERT_GE(shown.size(), 3);
  for (const QString& line : shown) EXPECT_FALSE(line.contains(QRegularExpression("\\d\\d:\\d\\d:\\d\\d"))) << line.toStdString();

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("log.txt");
  // An empty result means success, and any other result is the error text.
  EXPECT_EQ(form->SaveLogTo(path), QString());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList saved = QString::fromUtf8(file.readAll()).split(u'\n');
  // Every saved line ends in a line feed, so splitting yields one more, empty, element.
  ASSERT_EQ(saved.size(), shown.size() + 1);  // each line ends in a line feed
  EXPECT_EQ(saved.last(), QString());
  for (int i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(saved[i].toStdString());
    // The stamp takes 23 characters: 10 for the date, 1 space, 8 for the time, a dot and 3 for the
    // milliseconds. Two spaces then separate it from the line exactly as shown.
    const QDateTime at = QDateTime::fromString(saved[i].left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    EXPECT_TRUE(at.isValid());
    EXPECT_LE(at, QDateTime::currentDateTime());
    EXPECT_EQ(saved[i].mid(23), QStringLiteral("  ") + shown[i]);
  }

  // Cleared, the log saves empty; onto a folder it cannot save at all.
  form->ClearMemoBitBtnClick();
  // A cleared log truncates the file to zero bytes rather than leaving the earlier content.
  EXPECT_EQ(form->SaveLogTo(path), QString());
  EXPECT_EQ(QFileInfo(path).size(), 0);
  // Saving onto an existing directory must fail with a message that names the path in native form.
  // The directory is left standing.
  const QString error = form->SaveLogTo(dir.path());
  EXPECT_TRUE(error.contains(QDir::toNativeSeparators(dir.path()))) << error.toStdString();
  EXPECT_TRUE(QFileInfo(dir.path()).isDir());
}

}  // namespace
