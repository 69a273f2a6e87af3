// Under a window manager: the picture keeps its exact size at start, after moves and
// after each scale entry; the pixels on the X server are what Save, Snapshot and Copy
// write, live, frozen, at each scale and after Clear screen; and a window shown from the
// main window (which stays on top) is stacked above it and has the focus. Run by
// with_openbox.sh.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QProcess>
#include <QScreen>
#include <QWindow>

#include "panel/main_form.h"
#include "panel/true_scale.h"
#include "ui/save_prompts.h"
#include "ui/window_stacking.h"
#include "panel_picture_support.h"
#include "panel_test_support.h"
#include "drawing/dx_draw.h"

namespace {

// Lets the window manager answer (configure, frame, focus): events served for a while.
void LetTheWindowManagerSettle() {
  QDeadlineTimer settle(600);
  while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

QSize PictureSize(TMainForm& form) { return form.findChild<TDXDraw*>("DXDraw")->size(); }

// A window property of the root window as the ids it lists, in order.
QList<WId> RootWindowIds(const char* property) {
  QProcess xprop;
  xprop.start("xprop", {"-root", QString::fromLatin1(property)});
  if (!xprop.waitForFinished(10000)) return {};
  const QString out = QString::fromLatin1(xprop.readAllStandardOutput());
  QList<WId> ids;
  for (const QString& word : out.section(u'#', 1).split(u',', Qt::SkipEmptyParts))
    ids << WId(word.trimmed().toULongLong(nullptr, 16));
  return ids;
}

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
    ASSERT_TRUE(qx::test::ShowActive(&form));
    // A generous bound: on a loaded machine the window manager may take its time.
    ASSERT_TRUE(qx::test::SpinUntil([&] { return !form.windowHandle()->frameMargins().isNull(); }, 30000))
        << "no frame from the window manager";
    LetTheWindowManagerSettle();
  }
  TMainForm form;
};

TEST_F(DesktopTest, PictureKeepsItsExactSizeThroughMovesAndScales) {
  EXPECT_EQ(PictureSize(form), QSize(320, 234)) << "at start";
  const QSize startSize = form.size();
  form.move(form.pos() + QPoint(40, 30));
  LetTheWindowManagerSettle();
  EXPECT_EQ(form.size(), startSize) << "after a move";
  EXPECT_TRUE(form.findChild<QAction*>("ScaleMenu_one_at_one")->isChecked());

  // Near the right and bottom edges: 2:1 has to bring the window back onto the screen.
  const QRect area = form.screen()->availableGeometry();
  // The window system's frame: QWidget's own may still be the empty one of the first map.
  const auto frame = [&] { return qx::app::CurrentFrame(form); };
  form.move(area.bottomRight() - QPoint(frame().width(), frame().height()));
  LetTheWindowManagerSettle();
  for (const auto& [entry, size] : {std::pair{"ScaleMenu_two_at_one", QSize(640, 468)},
                                    {"ScaleMenu_one_at_one", QSize(320, 234)}}) {
    form.findChild<QAction*>(entry)->trigger();
    LetTheWindowManagerSettle();
    EXPECT_EQ(PictureSize(form), size) << entry;
    EXPECT_TRUE(form.findChild<QAction*>(entry)->isChecked()) << entry;
    EXPECT_TRUE(area.contains(frame())) << entry << " at " << frame().x() << "," << frame().y() << " "
                                        << frame().width() << "x" << frame().height();
  }
}

// The picture as the X server holds it: what the operator sees.
QImage PictureOnTheServer(TMainForm& form) {
  const auto* draw = form.findChild<TDXDraw*>("DXDraw");
  const QPoint at = draw->mapTo(&form, QPoint(0, 0));
  return form.screen()
      ->grabWindow(form.winId(), at.x(), at.y(), draw->width(), draw->height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

TEST_F(DesktopTest, ThePictureOnTheScreenIsThePictureSavedSnapshotAndCopied) {
  qx::test::ExportTaker exports(form);
  const auto resizeAndSettle = [this](QSize size) {
    const QSize pictureBefore = PictureSize(form);
    form.resize(size);  // the window manager is asked, as when the border is dragged
    ASSERT_TRUE(qx::test::SpinUntil([&] { return PictureSize(form) != pictureBefore; }, 30000));
  };
  for (const qx::test::PictureStep& step : qx::test::PictureSteps(form, resizeAndSettle)) {
    SCOPED_TRACE(step.name);
    step.act();
    LetTheWindowManagerSettle();
    const QImage expected = qx::test::StretchedSharp(step.expected, PictureSize(form));
    // The server has the new pixels once the window's repaint is flushed; a generous
    // bound, then the comparison says what differs.
    qx::test::SpinUntil([&] { return PictureOnTheServer(form) == expected; }, 10000);
    const QImage shown = PictureOnTheServer(form);
    EXPECT_EQ(qx::test::PictureDifference(shown, expected), "") << "on the screen";
    const qx::test::ExportTaker::Exports taken = exports.Take();
    EXPECT_EQ(qx::test::PictureDifference(taken.saved, shown), "") << "Save";
    EXPECT_EQ(qx::test::PictureDifference(taken.snapshot, shown), "") << "Snapshot";
    EXPECT_EQ(qx::test::PictureDifference(taken.copied, shown), "") << "Copy";
  }
  EXPECT_TRUE(exports.Errors().isEmpty()) << exports.Errors().join('\n').toStdString();
}

TEST_F(DesktopTest, ShownWindowIsAboveTheMainWindowAndHasTheFocus) {
  QDialog linkWindow;  // no parent widget, like the link window
  linkWindow.setWindowTitle("shown");
  linkWindow.resize(300, 400);
  for (int time = 0; time < 2; ++time) {
    qx::app::ShowInFront(&linkWindow, &form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&linkWindow)) << "time " << time;
    LetTheWindowManagerSettle();
    const QList<WId> stacking = RootWindowIds("_NET_CLIENT_LIST_STACKING");  // bottom first
    ASSERT_TRUE(stacking.contains(form.winId()) && stacking.contains(linkWindow.winId()));
    EXPECT_GT(stacking.indexOf(linkWindow.winId()), stacking.indexOf(form.winId())) << "time " << time;
    EXPECT_EQ(RootWindowIds("_NET_ACTIVE_WINDOW").value(0), linkWindow.winId());

    // The user clicks the main window, which streams on: the shown window stays above.
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    LetTheWindowManagerSettle();
    const QList<WId> after = RootWindowIds("_NET_CLIENT_LIST_STACKING");
    EXPECT_GT(after.indexOf(linkWindow.winId()), after.indexOf(form.winId()));
  }
}

// The save dialog's follow-up questions ("Create the file?", "The folder does not exist")
// come after the dialog has closed: each must open above the main window, which stays on
// top, and take the focus, or the user faces a blocked window and no question.
TEST_F(DesktopTest, TheSaveDialogsQuestionsOpenAboveTheMainWindow) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    const char* name;
    QString typed;
  };
  const Case cases[] = {
      {"a new file", dir.filePath("new.bmp")},
      {"a folder that does not exist", dir.filePath("gone/new.bmp")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool boxAbove = false, boxActive = false, boxSeen = false;
    // Types the name into the dialog, then looks at the box that follows and closes it;
    // the dialog that comes back is cancelled.
    int step = 0;
    QTimer driver;
    driver.setInterval(100);
    QObject::connect(&driver, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && step == 0) {
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText(c.typed);
        static_cast<QDialog*>(dialog)->accept();  // as the Save button does
        step = 1;
      } else if (auto* box = qobject_cast<QMessageBox*>(modal); box && step == 1) {
        LetTheWindowManagerSettle();
        const QList<WId> stacking = RootWindowIds("_NET_CLIENT_LIST_STACKING");
        boxSeen = stacking.contains(box->winId());
        boxAbove = stacking.indexOf(box->winId()) > stacking.indexOf(form.winId());
        boxActive = RootWindowIds("_NET_ACTIVE_WINDOW").value(0) == box->winId();
        box->reject();
        step = 2;
      } else if (auto* again = qobject_cast<QFileDialog*>(modal); again && step == 2) {
        again->reject();
        step = 3;
      }
    });
    driver.start();
    const std::optional<QString> path =
        qx::app::DialogPrompts().AskFileName(&form, {"Save", "NoName.bmp", "bmp", {}});
    driver.stop();
    EXPECT_FALSE(path.has_value());
    ASSERT_GE(step, 2) << "no question came";
    EXPECT_TRUE(boxSeen) << "the box is not among the managed windows";
    EXPECT_TRUE(boxAbove) << "the box is behind the main window";
    EXPECT_TRUE(boxActive) << "the box does not have the focus";
  }
}

}  // namespace
