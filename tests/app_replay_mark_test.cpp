// A replay does not pass for a live unit: the program puts a mark in the main window's
// status bar only when it plays a capture; the mark names the file (without its folder)
// and the recorded time of the screen on show, counted from the capture's first event,
// follows the screens as they play, speaks Russian too, and gives way in the middle of a
// file name too long for its place.

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <array>
#include <chrono>
#include <memory>

#include "app/command_line.h"
#include "app/platforms.h"
#include "app/program.h"
#include "link/protocol.h"
#include "drawing/dx_draw.h"
#include "monitor/link_status_texts.h"
#include "panel/main_form.h"
#include "panel_test_support.h"
#include "record/capture_playback.h"
#include "record/replay_driver.h"
#include "record_export_support.h"
#include "recording_ui/replay_mark.h"
#include "support/wait_until.h"
#include "ui/interface_language.h"

namespace {

using namespace std::chrono_literals;
using qx::record::test::Screen;

// Two hours into the recorder's clock, so a mark that showed the clock's time instead of
// the recording's would say 02:00:00.
constexpr std::uint64_t kFirstEventUs = 2ull * 3600 * 1000000;

class ReplayMarkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    // A program made here keeps its settings in the test's folder, not the user's.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.filePath(QStringLiteral("config"))));
  }
  void TearDown() override { qx::app::SwitchInterfaceLanguage(qx::app::InterfaceLanguage::English); }

  // Three screens, the last 1.1 s after the first.
  QString writeCapture(const QString& name) {
    std::vector<Screen> screens;
    const std::int64_t times[] = {0, 400'000, 1'100'000};
    for (std::uint32_t n = 0; n < 3; ++n)
      screens.push_back({qx::sim::encodeScreen(qx::sim::composeTypicalScreen(n)), times[n]});
    const QString path = folder.filePath(name);
    const std::string error = qx::record::test::WriteCapture(path, screens, kFirstEventUs);
    EXPECT_TRUE(error.empty()) << error;
    return path;
  }

  static QLabel* markOf(const TMainForm& form) { return form.findChild<QLabel*>(QStringLiteral("ReplayMark")); }

  QTemporaryDir folder;
};

TEST_F(ReplayMarkTest, OnlyAReplayIsMarkedAndItsMarkFollowsTheScreensTheProgramPlays) {
  {
    qx::CommandLine demo;
    demo.demo = true;
    qx::app::Program program(qx::app::makeDemoPlatform(1), demo);
    ASSERT_TRUE(program.Start(demo));
    EXPECT_EQ(markOf(program.MainWindow()), nullptr) << "simulated units are live units";
    program.MainWindow().close();  // as the operator ends it: the data thread stops first
  }
  qx::CommandLine replay;
  replay.replayPath = writeCapture(QStringLiteral("r.qxcap"));
  qx::record::CaptureError error;
  qx::session::Platform platform =
      qx::app::makeReplayPlatform(replay.replayPath.toStdString(), false, &error);
  ASSERT_TRUE(platform.playback) << error.text();
  qx::app::Program program(std::move(platform), replay);
  ASSERT_TRUE(program.Start(replay));
  QLabel* mark = markOf(program.MainWindow());
  ASSERT_NE(mark, nullptr);
  EXPECT_TRUE(mark->isVisible());
  EXPECT_TRUE(qx::test::waitUntil([&] { return mark->text() == "Replay: r.qxcap, 00:00:01"; }))
      << mark->text().toStdString();
  program.MainWindow().close();
}

class HandPlayedReplay : public ReplayMarkTest {
 protected:
  void start(const QString& name) {
    const QString path = writeCapture(name);
    qx::record::CaptureError error;
    playback = qx::record::CapturePlayback::open(path.toStdString(), {}, &error);
    ASSERT_TRUE(playback) << error.text();
    handle = qx::record::ReplayDriver(playback, "replay").open("replay", qx::Access::Read);
    ASSERT_TRUE(handle);
    ASSERT_TRUE(qx::test::ShowActive(&form));
    new qx::app::ReplayMark(form, playback, path);
    mark = markOf(form);
    ASSERT_NE(mark, nullptr);
  }
  void TearDown() override {
    handle.reset();
    ReplayMarkTest::TearDown();
  }

  // One screen request as the data thread makes it; true when a screen came back.
  bool playOne() {
    qx::wire::rebuildBulkInHeader(record);
    done.clear();
    return handle->submit(qx::wire::kIoctlSendNonEp0Transfer, record, done) && done.event.wait(20s) &&
           done.succeeded;
  }
  bool markSays(const QString& text) {
    return qx::test::waitUntil([&] { return mark->text() == text; }, 5s);
  }

  TMainForm form;
  std::shared_ptr<qx::record::CapturePlayback> playback;
  std::unique_ptr<qx::DeviceHandle> handle;
  std::array<std::uint8_t, qx::wire::kBulkInRecordSize> record{};
  qx::Completion done;
  QLabel* mark = nullptr;
};

TEST_F(HandPlayedReplay, TheTimeIsTheRecordedTimeOfTheScreenOnShowInEitherLanguage) {
  start(QStringLiteral("r.qxcap"));
  EXPECT_TRUE(mark->isVisible());
  EXPECT_TRUE(markSays("Replay: r.qxcap, 00:00:00")) << "before the first screen";
  ASSERT_TRUE(playOne());
  ASSERT_TRUE(playOne());
  EXPECT_TRUE(markSays("Replay: r.qxcap, 00:00:00")) << mark->text().toStdString();
  ASSERT_TRUE(playOne());  // 1.1 s into the recording
  EXPECT_TRUE(markSays("Replay: r.qxcap, 00:00:01")) << mark->text().toStdString();

  form.RussainMenuClick();
  EXPECT_TRUE(markSays(QString::fromUtf16(u"Повтор: r.qxcap, 00:00:01"))) << mark->text().toStdString();
  form.InglishMenuClick();
  EXPECT_TRUE(markSays("Replay: r.qxcap, 00:00:01")) << mark->text().toStdString();
}

TEST_F(HandPlayedReplay, ALongFileNameGivesWayInItsMiddleAndTheMarkStaysInItsPanel) {
  const QString name = QStringLiteral("qx4470-20240101-120000-inspection-of-weld-17-north-side.qxcap");
  start(name);
  const QRect panel = mark->parentWidget()->rect();
  const struct {
    void (TMainForm::*choose)();
    QString replay;
  } languages[] = {{&TMainForm::InglishMenuClick, QStringLiteral("Replay: ")},
                   {&TMainForm::RussainMenuClick, QString::fromUtf16(u"Повтор: ")}};
  for (const auto& language : languages) {
    SCOPED_TRACE(language.replay.toStdString());
    (form.*language.choose)();
    ASSERT_TRUE(qx::test::waitUntil([&] { return mark->text().startsWith(language.replay); }, 5s));
    const QString text = mark->text();
    EXPECT_TRUE(text.startsWith(language.replay + "qx")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("cap, 00:00:00")) << text.toStdString();
    EXPECT_TRUE(text.contains(QChar(0x2026))) << text.toStdString();
    EXPECT_EQ(mark->toolTip(), language.replay + name + ", 00:00:00");
    EXPECT_TRUE(panel.contains(mark->geometry())) << "the mark " << mark->geometry().x() << ".."
                                                  << mark->geometry().right() << " in a panel of " << panel.width();
  }
}

// A replay played to its end says so, in the banner and in the status bar, and its rates
// read zero: it is no unit that fell silent.
TEST_F(ReplayMarkTest, AFinishedReplaySaysSoInTheBannerAndTheStatusBar) {
  qx::CommandLine replay;
  replay.replayPath = writeCapture(QStringLiteral("end.qxcap"));
  qx::record::CaptureError error;
  qx::session::Platform platform = qx::app::makeReplayPlatform(replay.replayPath.toStdString(), false, &error);
  ASSERT_TRUE(platform.playback) << error.text();
  qx::app::Program program(std::move(platform), replay);
  ASSERT_TRUE(program.Start(replay));
  TMainForm& main = program.MainWindow();
  TDXDraw& draw = main.DrawingControl();
  EXPECT_TRUE(qx::test::waitUntil([&] { return !draw.StaleReason().isEmpty(); }, 30s));
  EXPECT_EQ(draw.StaleReason(), QStringLiteral("Replay finished: the picture is the recording's last screen"));
  EXPECT_TRUE(qx::test::waitUntil([&] { return main.StatusText(qx::kStatusFrameRate) == "Replay finished"; }, 10s))
      << main.StatusText(qx::kStatusFrameRate).toStdString();
  EXPECT_EQ(main.StatusText(qx::kStatusDataRate), QStringLiteral("0 000 000 byte/s"));
  main.close();
}

}  // namespace
