// File, "Export video...": the entry in both languages, a capture exported to a video
// off the main thread with the questions answered by the test, a cancel that leaves no
// file, and a damaged capture reported with where it is damaged.

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QImageReader>
#include <QMenu>
#include <QProcess>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QPushButton>
#include <QTemporaryDir>

#include "panel/main_form.h"
#include "recording_ui/video_export_dialog.h"
#include "panel_test_support.h"
#include "record_export_support.h"

namespace {

using qx::app::VideoExportChoice;
using qx::app::VideoExportControls;

struct Message {
  QString caption;
  QString text;
  bool error = false;
  bool progressStillThere = false;  // the progress dialog existed while the box was up
  QString written;                  // the file whose folder the box offers to open
};

class VideoExport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    action = form.findChild<QAction*>(QStringLiteral("ExportVideoMenu"));
    ASSERT_NE(action, nullptr);
    controls.SetPrompts({
        [this](QWidget*, const VideoExportChoice& proposed, const QString& current) {
          proposedCurrent = current;
          lastProposed = proposed;
          return answer;
        },
        [this](QWidget*, const qx::app::SaveRequest& request) -> std::optional<QString> {
          suffixAsked = request.defaultSuffix;
          proposedOutput = request.fileName;
          titleAsked = request.title;
          return output;
        },
        [this](QWidget*, const QString& caption, const QString& text, bool error, const QString& written) {
          const bool progress = form.findChild<QProgressDialog*>(QStringLiteral("VideoExportProgress")) != nullptr;
          messages.push_back({caption, text, error, progress, written});
        },
    });
  }

  QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

  // Chooses the entry and waits until the export has ended (a generous bound).
  bool exportAndWait() {
    action->trigger();
    return qx::test::SpinUntil([this] { return !controls.Job().IsRunning() && action->isEnabled(); }, 60000);
  }

  QTemporaryDir dir;
  TMainForm form;
  QString current;
  bool recordingNow = false;
  VideoExportControls controls{form, [this] { return current; }, [this] { return recordingNow; }};
  QAction* action = nullptr;
  std::optional<VideoExportChoice> answer;
  std::optional<QString> output;
  QString proposedCurrent;
  VideoExportChoice lastProposed;
  QString suffixAsked;
  QString proposedOutput;
  QString titleAsked;
  std::vector<Message> messages;
};

TEST_F(VideoExport, EntrySitsInTheFileMenuAndFollowsTheLanguage) {
  auto* fileMenu = form.findChild<QMenu*>(QStringLiteral("FileMenu"));
  ASSERT_NE(fileMenu, nullptr);
  EXPECT_TRUE(fileMenu->actions().contains(action));
  EXPECT_EQ(action->text(), QStringLiteral("Export video..."));
  form.RussainMenuClick();
  EXPECT_EQ(action->text(), QString::fromUtf8("Экспорт видео..."));
  form.InglishMenuClick();
  EXPECT_EQ(action->text(), QStringLiteral("Export video..."));
}

// The questions and the message of an export are made when it starts and ends: in the
// language of that moment.
TEST_F(VideoExport, QuestionsAndMessagesInTheLanguageOfTheMoment) {
  const qx::record::test::Sequence sequence = qx::record::test::MakeSequence();
  ASSERT_EQ(qx::record::test::WriteCapture(path("ru.qxcap"), sequence.screens, 0), "");
  answer = VideoExportChoice{path("ru.qxcap"), false, 1};
  output = path("ru.gif");
  form.RussainMenuClick();

  ASSERT_TRUE(exportAndWait());
  EXPECT_EQ(titleAsked, QString::fromUtf8("Сохранить видео"));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, QString::fromUtf8("Экспорт видео"));
  EXPECT_EQ(messages[0].text, QString::fromUtf8("Видео записано: ") + *output);

  form.InglishMenuClick();
  output = path("en.gif");
  ASSERT_TRUE(exportAndWait());
  EXPECT_EQ(titleAsked, QStringLiteral("Save the video"));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].caption, QStringLiteral("Export video"));
  EXPECT_EQ(messages[1].text, QStringLiteral("Video written: ") + *output);
}

TEST_F(VideoExport, ExportsTheCurrentRecordingAtTheChosenScale) {
  const qx::record::test::Sequence sequence = qx::record::test::MakeSequence();
  current = path("now.qxcap");
  ASSERT_EQ(qx::record::test::WriteCapture(current, sequence.screens, 0), "");
  answer = VideoExportChoice{current, false, 2};
  output = path("now-100%.gif");  // a name from a dialog: the '%' is no number

  ASSERT_TRUE(exportAndWait());
  EXPECT_EQ(proposedCurrent, current);
  EXPECT_EQ(suffixAsked, QStringLiteral("gif"));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_FALSE(messages[0].error) << messages[0].text.toStdString();
  EXPECT_FALSE(messages[0].progressStillThere) << "the box would open over the progress dialog";
  QImageReader gif(*output, "GIF");
  EXPECT_EQ(gif.imageCount(), static_cast<int>(sequence.screens.size()));
  EXPECT_EQ(gif.size(), QSize(640, 468));
  EXPECT_EQ(form.findChild<QProgressDialog*>(QStringLiteral("VideoExportProgress")), nullptr);

  // The next export proposes the choices made this time.
  answer.reset();
  action->trigger();
  EXPECT_EQ(lastProposed.capture, current);
  EXPECT_EQ(lastProposed.scale, 2);
}

// The recording still runs: its file has no end record yet, which the message does not
// call a fault.
TEST_F(VideoExport, TheRunningRecordingIsSaidToBeStillRecording) {
  const qx::record::test::Sequence sequence = qx::record::test::MakeSequence();
  current = path("now.qxcap");
  ASSERT_EQ(qx::record::test::WriteCapture(current, sequence.screens, 0), "");
  QFile file(current);
  ASSERT_TRUE(file.resize(file.size() - 20));  // no end record yet
  recordingNow = true;
  answer = VideoExportChoice{current, false, 1};
  output = path("now.gif");

  ASSERT_TRUE(exportAndWait());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_FALSE(messages[0].error) << messages[0].text.toStdString();
  EXPECT_TRUE(messages[0].text.contains(QStringLiteral("is still being recorded; the export holds the %1 screens")
                                            .arg(sequence.screens.size())))
      << messages[0].text.toStdString();
  EXPECT_FALSE(messages[0].text.contains("cut short")) << messages[0].text.toStdString();
}

// The compatible choice writes an MP4 in 4:2:0, which browsers play.
TEST_F(VideoExport, TheCompatibleChoiceWritesA420Mp4) {
  const qx::record::test::Sequence sequence = qx::record::test::MakeSequence();
  ASSERT_EQ(qx::record::test::WriteCapture(path("c.qxcap"), sequence.screens, 0), "");
  const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
  if (ffprobe.isEmpty()) GTEST_SKIP() << "ffprobe not found";
  for (const bool compatible : {false, true}) {
    SCOPED_TRACE(compatible ? "compatible" : "full colour");
    answer = VideoExportChoice{path("c.qxcap"), true, 2, compatible};
    output = path(compatible ? "c420.mp4" : "c444.mp4");
    messages.clear();
    ASSERT_TRUE(exportAndWait());
    QProcess probe;
    probe.start(ffprobe, {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=pix_fmt", "-of", "csv=p=0", *output});
    ASSERT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(QString::fromLatin1(probe.readAllStandardOutput()).trimmed(), compatible ? "yuv420p" : "yuv444p");
  }
}

TEST_F(VideoExport, CancelInTheProgressDialogWritesNothing) {
  std::vector<qx::record::test::Screen> screens;
  for (std::uint32_t n = 0; n < 400; ++n)
    screens.push_back({qx::sim::encodeScreen(qx::sim::composeTypicalScreen(n)), n * 40'000});
  ASSERT_EQ(qx::record::test::WriteCapture(path("long.qxcap"), screens, 0, 25), "");
  answer = VideoExportChoice{path("long.qxcap"), true, 2};
  output = path("long.mp4");
  // The first report of progress presses the dialog's Cancel button.
  QObject::connect(&controls.Job(), &qx::app::VideoExportJob::Progress, &form, [this] {
    auto* progress = form.findChild<QProgressDialog*>(QStringLiteral("VideoExportProgress"));
    if (auto* button = progress ? progress->findChild<QPushButton*>() : nullptr) button->click();
  });

  ASSERT_TRUE(exportAndWait());
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(QFile::exists(*output));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"long.qxcap"});
}

TEST_F(VideoExport, DamagedCaptureIsReportedWithItsOffset) {
  const qx::record::test::Sequence sequence = qx::record::test::MakeSequence();
  ASSERT_EQ(qx::record::test::WriteCapture(path("bad.qxcap"), sequence.screens, 0), "");
  QFile file(path("bad.qxcap"));
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  file.seek(file.size() / 2);
  file.write("\xff\xff\xff\xff", 4);
  file.close();
  answer = VideoExportChoice{path("bad.qxcap"), false, 1};
  output = path("bad.gif");

  ASSERT_TRUE(exportAndWait());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].error);
  EXPECT_TRUE(messages[0].text.contains("offset")) << messages[0].text.toStdString();
  EXPECT_FALSE(QFile::exists(*output));
  EXPECT_EQ(messages[0].written, QString()) << "a failed export has no folder to open";
  EXPECT_EQ(controls.OutputFolder(), QString());
}

// The box of a video made offers its folder; that folder, kept from an earlier run, is
// where the first video of this run is proposed.
TEST_F(VideoExport, TheVideosFolderIsOfferedAndProposedNextTime) {
  const qx::record::test::Sequence sequence = qx::record::test::MakeSequence();
  ASSERT_EQ(qx::record::test::WriteCapture(path("a.qxcap"), sequence.screens, 0), "");
  QTemporaryDir videos;
  ASSERT_TRUE(videos.isValid());
  controls.SetOutputFolder(videos.path());
  answer = VideoExportChoice{path("a.qxcap"), false, 1};
  output = QDir(videos.path()).filePath(QStringLiteral("a.gif"));

  ASSERT_TRUE(exportAndWait());
  EXPECT_EQ(proposedOutput, QDir(videos.path()).filePath(QStringLiteral("a.gif")))
      << "proposed beside the capture instead of in the kept folder";
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_FALSE(messages[0].error) << messages[0].text.toStdString();
  EXPECT_EQ(messages[0].written, *output);
  EXPECT_EQ(controls.OutputFolder(), videos.path());
}

}  // namespace
