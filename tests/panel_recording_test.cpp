// The main window's recording controls: Ctrl+R starts a recording in the snapshot folder
// (asked once) and stops it, the mark shows while it runs, each end is said in the log
// (an unplug included), a file that cannot be created is said too, and the texts follow
// the language switch.

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "panel/main_form.h"
#include "recording_ui/recording_controls.h"
#include "panel_test_support.h"
#include "record/capture_reader.h"

namespace {

using namespace qx::record;

class PanelRecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    form = std::make_unique<TMainForm>();
    qx::app::SavePrompts prompts;
    prompts.AskFolder = [this](QWidget*, const QString&) -> std::optional<QString> {
      ++folderQuestions;
      return folder.path();
    };
    form->SetSavePrompts(prompts);
    controls = new qx::app::RecordingControls(
        *form, recorder, [] { return CaptureHeader{}; }, [this](const QString& line) { log << line; });
    ASSERT_TRUE(qx::test::ShowActive(form.get()));
    mark = form->findChild<QLabel*>("RecordingMark");
    recordMenu = form->findChild<QAction*>("RecordMenu");
    ASSERT_TRUE(mark && recordMenu);
  }
  void TearDown() override { form.reset(); }

  void pressCtrlR() { QTest::keyClick(form.get(), Qt::Key_R, Qt::ControlModifier); }
  void feedScreens(int count) {
    const std::vector<std::uint8_t> screen(qx::screen::kTransferBytes, 7);
    for (int i = 0; i < count; ++i) recorder.transferCompleted(qx::TransferEnd::Ok, qx::screen::kTransferBytes, screen);
  }
  QStringList captures() const { return QDir(folder.path()).entryList({"*.qxcap"}, QDir::Files, QDir::Name); }

  QTemporaryDir folder;
  CaptureRecorder recorder;  // outlives the window and its controls
  std::unique_ptr<TMainForm> form;
  qx::app::RecordingControls* controls = nullptr;
  QLabel* mark = nullptr;
  QAction* recordMenu = nullptr;
  QStringList log;
  int folderQuestions = 0;
};

TEST_F(PanelRecordingTest, CtrlRRecordsIntoTheSnapshotFolderAndStops) {
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    pressCtrlR();
    ASSERT_TRUE(controls->Recording());
    EXPECT_TRUE(mark->isVisible());
    EXPECT_TRUE(mark->text().contains("REC 00:00:0")) << mark->text().toStdString();
    EXPECT_EQ(recordMenu->text(), "Stop recording");
    feedScreens(3);
    pressCtrlR();
    EXPECT_FALSE(controls->Recording());
    EXPECT_FALSE(mark->isVisible());
    EXPECT_EQ(recordMenu->text(), "Record");
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().startsWith("Recording ended (stopped): 3 screens")) << log.last().toStdString();

    CaptureError error;
    auto reader = CaptureReader::open(controls->RecordingPath().toStdString(), &error);
    ASSERT_TRUE(reader) << error.text();
    CaptureEvent e;
    int screens = 0;
    while (reader->next(e)) ++screens;
    EXPECT_EQ(screens, 3);
    EXPECT_EQ(reader->end(), CaptureEnd::Complete);
  }
  EXPECT_EQ(folderQuestions, 1) << "the folder is asked for once";
  EXPECT_EQ(captures().size(), 2) << "a new name for each recording, in the same second too";
}

TEST_F(PanelRecordingTest, AnUnplugEndsTheRecordingAndTheLogSaysSo) {
  pressCtrlR();
  ASSERT_TRUE(controls->Recording());
  feedScreens(2);
  recorder.unitsGone();
  ASSERT_TRUE(qx::test::SpinUntil([&] { return !mark->isVisible(); }));
  EXPECT_FALSE(controls->Recording());
  EXPECT_TRUE(log.last().startsWith("Recording ended (the unit was unplugged): 2 screens")) << log.last().toStdString();
}

TEST_F(PanelRecordingTest, AFileThatCannotBeCreatedIsSaidAndNothingRuns) {
  EXPECT_FALSE(controls->StartRecording(folder.filePath("no-such-folder/x.qxcap")));
  EXPECT_FALSE(controls->Recording());
  EXPECT_FALSE(mark->isVisible());
  EXPECT_TRUE(log.last().startsWith("Cannot record to ")) << log.last().toStdString();
  EXPECT_TRUE(log.last().contains("No such file or directory"));
}

TEST_F(PanelRecordingTest, TextsFollowTheLanguageSwitch) {
  form->RussainMenuClick();
  EXPECT_EQ(recordMenu->text(), QStringLiteral("Запись"));
  ASSERT_TRUE(controls->StartRecording(folder.filePath("r.qxcap")));
  EXPECT_EQ(recordMenu->text(), QStringLiteral("Остановить запись"));
  EXPECT_TRUE(mark->text().contains(QStringLiteral("ЗАП")));
  form->InglishMenuClick();
  EXPECT_EQ(recordMenu->text(), "Stop recording");
  controls->StopRecording();
}

}  // namespace
