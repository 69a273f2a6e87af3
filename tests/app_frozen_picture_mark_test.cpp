// A frozen picture is marked as such: while a unit is connected and no screen has arrived
// for a second, a banner lies over the picture on the screen, and goes with the next
// screen. The banner is the screen's only: the back buffer, Save and Copy never hold it.
// Time is driven by hand through the mark's clock.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <chrono>
#include <vector>

#include "panel/frozen_picture_mark.h"
#include "panel/main_form.h"
#include "panel_test_support.h"
#include "drawing/dx_draw.h"
#include "session/live_picture_watch.h"
#include "session/stale_picture.h"
#include "ui/interface_language.h"

namespace {

using namespace std::chrono_literals;
using qx::LinkPulse;
using qx::app::InterfaceLanguage;
using qx::session::LivePictureWatch;

// ---- the rule -----------------------------------------------------------------------------

struct Reading {
  int ms;        // since the start of the case
  bool streaming;
  std::uint64_t screens;
  bool frozen;   // expected after this reading
};

struct WatchCase {
  const char* name;
  std::vector<Reading> readings;
};

class WatchCases : public ::testing::TestWithParam<WatchCase> {};

TEST_P(WatchCases, FrozenAfterOneSecondWithoutAScreen) {
  LivePictureWatch watch;
  const auto start = std::chrono::steady_clock::time_point{} + 1h;
  for (const Reading& r : GetParam().readings) {
    watch.Observe({r.streaming, r.screens}, start + std::chrono::milliseconds(r.ms));
    EXPECT_EQ(watch.Frozen(), r.frozen) << "at " << r.ms << " ms";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Watch, WatchCases,
    ::testing::Values(
        // No unit, never one: the blank picture is no live picture either.
        WatchCase{"NoUnitIsMarkedAfterASecond", {{0, false, 0, false}, {999, false, 0, false}, {1000, false, 0, true}}},
        WatchCase{"ScreensKeepItLive", {{0, true, 0, false}, {600, true, 10, false}, {1200, true, 20, false},
                                        {1800, true, 30, false}}},
        WatchCase{"OneSecondWithoutAScreen", {{0, true, 5, false}, {999, true, 5, false}, {1000, true, 5, true}}},
        WatchCase{"TheNextScreenEndsIt", {{0, true, 5, false}, {1500, true, 5, true}, {1540, true, 6, false},
                                          {2539, true, 6, false}, {2540, true, 6, true}}},
        WatchCase{"AConnectionWithoutAnyScreen", {{0, true, 0, false}, {1000, true, 0, true}}},
        // Pulled out while frozen: the last picture stays, and so does its mark.
        WatchCase{"DisconnectedStaysMarked", {{0, true, 5, false}, {1200, true, 5, true}, {1300, false, 0, true}}},
        // A new connection is no screen; its first screen is.
        WatchCase{"ANewConnectionIsNoScreenItsFirstScreenIs",
                  {{0, true, 50, false}, {1500, true, 50, true}, {1600, false, 0, true}, {2000, true, 0, true},
                   {2100, true, 1, false}, {3099, true, 1, false}, {3100, true, 1, true}}},
        WatchCase{"AThreadReplacedUnderWayIsNoScreen", {{0, true, 50, false}, {900, true, 2, false},
                                                        {999, true, 2, false}, {1000, true, 2, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LivePictureWatch, RemembersTheLastScreenAcrossConnections) {
  LivePictureWatch watch;
  const auto start = std::chrono::steady_clock::time_point{} + 1h;
  watch.Observe({true, 0}, start);
  EXPECT_FALSE(watch.LastScreen());
  watch.Observe({true, 1}, start + 40ms);
  watch.Observe({false, 0}, start + 80ms);
  watch.Observe({true, 0}, start + 120ms);
  EXPECT_EQ(watch.LastScreen(), start + 40ms);
}

TEST(FrozenPictureText, SaysSinceWhenInTheInterfaceLanguage) {
  const auto backToEnglish = qScopeGuard([] { qx::app::SwitchInterfaceLanguage(InterfaceLanguage::English); });
  qx::app::SwitchInterfaceLanguage(InterfaceLanguage::English);
  EXPECT_EQ(qx::app::FrozenPictureText(QTime(7, 5, 9)), QStringLiteral("No live picture since 07:05:09"));
  EXPECT_EQ(qx::app::FrozenPictureText(std::nullopt), QStringLiteral("No live picture"));
  qx::app::SwitchInterfaceLanguage(InterfaceLanguage::Russian);
  EXPECT_EQ(qx::app::FrozenPictureText(QTime(7, 5, 9)), QString::fromUtf16(u"Нет живой картинки с 07:05:09"));
}

// ---- on the main window ---------------------------------------------------------------------

class FrozenMarkOnWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qx::test::ShowActive(&form));
    ASSERT_TRUE(form.DrawingControl().CanDraw());
    paintPicture();
    livePicture = shown();
    liveExport = form.ExportedPicture();
  }

  // Stripes, so that any pixel a banner leaves in the back buffer would show.
  void paintPicture() {
    qx::view::Surface& back = form.DrawingControl().BackBuffer();
    for (int y = 0; y < back.Height(); ++y)
      back.FillRect(QRect(0, y, back.Width(), 1), y % 2 ? 0x0000FF : 0x00FF00);
    form.DrawingControl().Flip();
  }

  QImage shown() {
    QCoreApplication::processEvents();
    return form.DrawingControl().grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  void advance(std::chrono::milliseconds by) {
    now += by;
    stale.Poll();
  }

  void freeze() {
    pulse = {true, 7};
    advance(0ms);
    advance(1000ms);
    ASSERT_TRUE(mark.Shown());
  }

  TMainForm form;
  LinkPulse pulse;
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1h;
  const QTime wallAtStart{12, 0, 0};
  qx::session::StalePicture stale{
      [this] { return pulse; }, nullptr,
      {[this] { return now; },
       [this] {
         return wallAtStart.addMSecs(static_cast<int>(
             std::chrono::duration_cast<std::chrono::milliseconds>(now - (std::chrono::steady_clock::time_point{} + 1h))
                 .count()));
       }}};
  qx::app::FrozenPictureMark mark{form.DrawingControl(), stale};
  QImage livePicture;
  QImage liveExport;
};

TEST_F(FrozenMarkOnWindow, ShownOverThePictureAfterASecondAndGoneWithTheNextScreen) {
  pulse = {true, 7};
  advance(0ms);
  advance(990ms);
  EXPECT_TRUE(form.DrawingControl().StaleMark().isEmpty());
  EXPECT_EQ(shown(), livePicture);

  pulse.screensReceived = 8;  // a screen at 12:00:00.990
  advance(0ms);
  advance(1000ms);
  EXPECT_EQ(form.DrawingControl().StaleMark(), QStringLiteral("No live picture since 12:00:00"));
  const QImage marked = shown();
  ASSERT_EQ(marked.size(), livePicture.size());
  // A banner across the top; the rest of the picture as it was.
  EXPECT_NE(marked.copy(0, 0, marked.width(), 12), livePicture.copy(0, 0, marked.width(), 12));
  const int below = marked.height() / 2;
  EXPECT_EQ(marked.copy(0, below, marked.width(), marked.height() - below),
            livePicture.copy(0, below, marked.width(), marked.height() - below));

  pulse.screensReceived = 9;
  advance(40ms);
  EXPECT_TRUE(form.DrawingControl().StaleMark().isEmpty());
  EXPECT_EQ(shown(), livePicture);
}

TEST_F(FrozenMarkOnWindow, NeverInTheBackBufferTheSavedFileOrTheCopy) {
  freeze();
  EXPECT_FALSE(shown() == livePicture);

  EXPECT_EQ(form.ExportedPicture(), liveExport);
  const qx::view::Surface& back = form.DrawingControl().BackBuffer();
  for (int y = 0; y < back.Height(); ++y) {
    const std::uint32_t stripe = y % 2 ? 0x0000FF : 0x00FF00;
    ASSERT_EQ(back.Pixel(0, y) & 0xFFFFFF, stripe);
    ASSERT_EQ(back.Pixel(back.Width() - 1, y) & 0xFFFFFF, stripe);
  }

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("frozen.bmp"));
  qx::app::SavePrompts prompts;
  prompts.AskFileName = [&file](QWidget*, const qx::app::SaveRequest&) { return std::optional<QString>(file); };
  form.SetSavePrompts(prompts);
  form.SaveMenuClick();
  EXPECT_EQ(QImage(file).convertToFormat(QImage::Format_RGB32), liveExport.convertToFormat(QImage::Format_RGB32));

  form.CopyToClipBoardClick();
  EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
            liveExport.convertToFormat(QImage::Format_RGB32));
}

TEST_F(FrozenMarkOnWindow, FollowsTheLanguageSwitch) {
  freeze();
  form.RussainMenuClick();
  EXPECT_EQ(form.DrawingControl().StaleMark(), QString::fromUtf16(u"Нет живой картинки с 12:00:00"));
  form.InglishMenuClick();
  EXPECT_EQ(form.DrawingControl().StaleMark(), QStringLiteral("No live picture since 12:00:00"));
}

// The banner is drawn for the control's width: after a change of scale it still spans
// the whole picture.
TEST_F(FrozenMarkOnWindow, SpansThePictureAfterAChangeOfScale) {
  freeze();
  const QSize before = form.DrawingControl().size();
  form.ScaleMenu_two_at_oneClick();
  ASSERT_TRUE(qx::test::SpinUntil([&] { return form.DrawingControl().width() > before.width(); }));
  const QImage marked = shown();
  const QRgb right = marked.pixel(marked.width() - 2, 2);
  const QRgb left = marked.pixel(1, 2);
  EXPECT_EQ(right, left);
  EXPECT_GT(qRed(right), 120);
  EXPECT_LT(qGreen(right), 60);
}

// In a replay the banner gives the capture's own time of the last screen, not the time of
// day at which it was shown.
TEST_F(FrozenMarkOnWindow, InAReplaySaysTheCapturesTime) {
  stale.SetScreenTime([] { return QTime(0, 1, 23); });
  freeze();
  EXPECT_EQ(form.DrawingControl().StaleMark(), QStringLiteral("No live picture since 00:01:23"));
}

// The mark says why the picture is not live, and the reason follows the link while the
// mark stays: a unit that sends nothing, a pause, a unit that cannot be opened, none.
TEST_F(FrozenMarkOnWindow, SaysWhyAndStaysWhenTheUnitGoes) {
  struct Case {
    LinkPulse pulse;
    const char* reason;
  };
  const Case cases[] = {
      {{true, 7, false, true}, "The unit sends no screens: see the USB events window"},
      {{true, 7, true, true}, "Paused: Continue in the USB events window"},
      {{false, 0, false, true}, "The unit cannot be read: see the USB events window"},
      {{false, 0, false, false},
       "No QXC2207 unit: plug it in (man qx4470 says how to allow access), or try qx4470 --demo"},
  };
  freeze();
  for (const Case& c : cases) {
    pulse = c.pulse;
    advance(200ms);
    EXPECT_EQ(form.DrawingControl().StaleMark(), QStringLiteral("No live picture since 12:00:00")) << c.reason;
    EXPECT_EQ(form.DrawingControl().StaleReason(), QString::fromUtf8(c.reason));
  }
  const QImage marked = shown();
  EXPECT_NE(marked, livePicture);
  // The reason's line lies under the title, still on the banner's red.
  const QRgb underTitle = marked.pixel(1, marked.height() / 9 + 4);
  EXPECT_GT(qRed(underTitle), 120);
  EXPECT_LT(qGreen(underTitle), 60);
}

// A replay that has played its last screen says so, not that a unit fell silent; in
// Russian too.
TEST_F(FrozenMarkOnWindow, AFinishedReplaySaysSo) {
  bool ended = false;
  stale.SetEndedCheck([&ended] { return ended; });
  pulse = {true, 7, false, true};
  freeze();
  EXPECT_EQ(form.DrawingControl().StaleReason(), QStringLiteral("The unit sends no screens: see the USB events window"));
  ended = true;
  advance(200ms);
  EXPECT_TRUE(stale.Ended());
  EXPECT_EQ(form.DrawingControl().StaleReason(),
            QStringLiteral("Replay finished: the picture is the recording's last screen"));
  form.RussainMenuClick();
  EXPECT_EQ(form.DrawingControl().StaleReason(),
            QString::fromUtf16(u"Повтор окончен: на картинке последний экран записи"));
  form.InglishMenuClick();
}

}  // namespace
