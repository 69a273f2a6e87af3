// The main window's recording controls: Ctrl+R starts a recording in the snapshot folder
// (asked once) and stops it, the mark shows while it runs, each end is said in the log
// (an unplug included), a file that cannot be created is said too, and the texts follow
// the language switch. A recording that ends by itself (unplug, full disk, slow disk) is
// said in the status bar and a box over the window as well, and so is one started from
// the window that cannot start.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <mutex>
#include <set>

#include "files/file_name.h"
#include "panel/main_form.h"
#include "recording_ui/recording_controls.h"
#include "panel_test_support.h"
#include "support/wait_until.h"
#include "record/capture_reader.h"
#include "record/capture_writer.h"
#include "record/whole_file.h"

namespace {

using namespace qx::record;

// A disk in the file's place. It takes the file's header, then fills up (every later
// write fails), or stalls (every later write waits until it is let go); or it refuses
// the header itself.
struct TestDisk {
  enum class Mode { Full, Stalls, RefusesAll };
  Mode mode = Mode::Full;
  std::mutex mutex;
  std::condition_variable wake;
  bool letGo = false;

  void release() {
    std::lock_guard lock(mutex);
    letGo = true;
    wake.notify_all();
  }
};

class TestDiskSink : public CaptureSink {
 public:
  explicit TestDiskSink(TestDisk& disk) : disk_(disk) {}
  bool write(std::span<const std::uint8_t>) override {
    const bool header = writes_++ == 0;
    if (disk_.mode == TestDisk::Mode::RefusesAll || (disk_.mode == TestDisk::Mode::Full && !header)) return false;
    if (disk_.mode == TestDisk::Mode::Stalls && !header) {
      std::unique_lock lock(disk_.mutex);
      disk_.wake.wait(lock, [this] { return disk_.letGo; });
    }
    return true;
  }
  bool sync() override { return true; }
  std::string errorText() const override { return "No space left on device"; }

 private:
  TestDisk& disk_;
  int writes_ = 0;
};

struct Box {
  QWidget* parent;
  QString caption;
  QString text;
};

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
    qx::app::RecordingPrompts recordingPrompts;  // no replace question: an existing file is kept
    recordingPrompts.ShowError = [this](QWidget* parent, const QString& caption, const QString& text) {
      boxes.push_back({parent, caption, text});
    };
    controls->SetPrompts(recordingPrompts);
    ASSERT_TRUE(qx::test::ShowActive(form.get()));
    mark = form->findChild<QLabel*>("RecordingMark");
    recordMenu = form->findChild<QAction*>("RecordMenu");
    ASSERT_TRUE(mark && recordMenu);
  }
  void TearDown() override {
    disk.release();  // a stalled write must not hold the recorder's thread for ever
    form.reset();
    qx::app::SwitchInterfaceLanguage(qx::app::InterfaceLanguage::English);
  }

  void writeToTestDisk(TestDisk::Mode mode) {
    disk.mode = mode;
    controls->SetSinkOpener(
        [this](const QString&, ExistingFile, std::string*) -> std::unique_ptr<CaptureSink> { return std::make_unique<TestDiskSink>(disk); });
  }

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
  TestDisk disk;
  std::vector<Box> boxes;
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
  // Said at once, then counted once the file is closed.
  ASSERT_TRUE(qx::test::SpinUntil([&] { return log.size() >= 2 && !controls->Recording() && log.last().contains("screens"); }));
  EXPECT_TRUE(log[log.size() - 2].startsWith("Recording ended (the unit was unplugged); closing ")) << log.join('\n').toStdString();
  EXPECT_TRUE(log.last().startsWith("Recording ended (the unit was unplugged): 2 screens")) << log.last().toStdString();
}

TEST_F(PanelRecordingTest, AFileThatCannotBeCreatedIsSaidAndNothingRuns) {
  EXPECT_FALSE(controls->StartRecording(folder.filePath("no-such-folder/x.qxcap")));
  EXPECT_FALSE(controls->Recording());
  EXPECT_FALSE(mark->isVisible());
  EXPECT_TRUE(log.last().startsWith("Cannot record to ")) << log.last().toStdString();
  EXPECT_TRUE(log.last().contains("No such file or directory"));
  EXPECT_TRUE(boxes.empty()) << "a recording asked for at the start is said on the command line";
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

// ---- a recording that ends by itself -------------------------------------------------

struct EndCase {
  const char* name;
  std::optional<TestDisk::Mode> disk;  // none: the real file
  int screens;                         // fed before the end
  bool unplug;
  bool russian;
  const char16_t* reason;
  const char16_t* box;    // the box's text, with %1 for the file
  const char16_t* extra;  // what the box adds from the disk (empty: nothing)
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class RecordingEnds : public PanelRecordingTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(RecordingEnds, TheWindowSaysWhyAndWhichFileNotOnlyTheLog) {
  const EndCase& c = GetParam();
  if (c.disk) writeToTestDisk(*c.disk);
  if (c.russian) form->RussainMenuClick();
  const QString path = folder.filePath("ended.qxcap");
  ASSERT_TRUE(controls->StartRecording(path));
  // A full disk fails at the first chunk (25 screens); a stalled one holds that chunk
  // while the queue behind it overflows.
  feedScreens(c.screens);
  if (c.unplug) recorder.unitsGone();
  ASSERT_TRUE(qx::test::SpinUntil([&] { return !controls->Recording() && !mark->isVisible(); }));
  disk.release();
  ASSERT_TRUE(qx::test::SpinUntil([&] { return !boxes.empty(); }));

  const QString reason = QString::fromUtf16(c.reason);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].parent, form.get());
  EXPECT_EQ(boxes[0].caption, c.russian ? QString::fromUtf16(u"Запись") : QStringLiteral("Recording"));
  QString box = QString::fromUtf16(c.box).arg(path);
  if (*c.extra) box += QLatin1Char('\n') + QString::fromUtf16(c.extra);
  EXPECT_EQ(boxes[0].text, box);
  const QString status = form->statusBar()->currentMessage();
  EXPECT_TRUE(status.contains(reason) && status.contains(path)) << status.toStdString();
  EXPECT_TRUE(log.last().contains(path)) << "the log names the file: " << log.last().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Recording, RecordingEnds,
    ::testing::Values(
        EndCase{"Unplugged", std::nullopt, 2, true, false, u"the unit was unplugged",
                u"The recording into %1 has ended: the unit was unplugged.", u""},
        EndCase{"DiskFull", TestDisk::Mode::Full, 25, false, false, u"writing failed",
                u"The recording into %1 has ended: writing failed.",
                u"No space left on device\n25 screens were lost."},
        EndCase{"DiskTooSlow", TestDisk::Mode::Stalls, 200, false, false, u"the disk could not keep up",
                u"The recording into %1 has ended: the disk could not keep up.", u""},
        EndCase{"UnpluggedInRussian", std::nullopt, 2, true, true, u"блок отключён",
                u"Запись в %1 прекращена: блок отключён.", u""}),
    [](const auto& info) { return std::string(info.param.name); });

// A disk that stops taking data: the end is in the log while the disk still hangs, and
// within the writer's patience the window says what was lost; the program is not held.
TEST_F(PanelRecordingTest, AStuckDiskIsSaidAtOnceAndGivenUpOnWithinItsPatience) {
  writeToTestDisk(TestDisk::Mode::Stalls);
  const QString path = folder.filePath("stuck.qxcap");
  ASSERT_TRUE(controls->StartRecording(path));
  feedScreens(200);  // the first chunk hangs in its write; the queue behind it overflows
  ASSERT_TRUE(qx::test::SpinUntil([&] { return log.filter("the disk could not keep up").size() == 1; }));
  EXPECT_EQ(log.last(), "Recording ended (the disk could not keep up); closing " + path);
  EXPECT_TRUE(boxes.empty()) << "the count waits for the writer";
  ASSERT_TRUE(qx::test::SpinUntil([&] { return !boxes.empty(); }, 30000));
  EXPECT_TRUE(log.last().contains(" screens lost; the file ends after its last complete chunk")) << log.last().toStdString();
  EXPECT_TRUE(boxes[0].text.contains("screens were lost.")) << boxes[0].text.toStdString();
  EXPECT_FALSE(recorder.closing());
}

// The user's stop, and the program's end, wait no longer than the patience either.
TEST_F(PanelRecordingTest, StoppingOnAStuckDiskEnds) {
  writeToTestDisk(TestDisk::Mode::Stalls);
  ASSERT_TRUE(controls->StartRecording(folder.filePath("stuck.qxcap")));
  feedScreens(30);  // a chunk in its write, five screens behind it
  ASSERT_TRUE(qx::test::SpinUntil([&] { return recorder.screensQueued() == 30; }));
  controls->StopRecording();
  EXPECT_FALSE(controls->Recording());
  EXPECT_TRUE(log.last().startsWith("Recording ended (stopped): 0 screens")) << log.last().toStdString();
  EXPECT_TRUE(log.last().contains("(the disk took no data for 5.0 s); 30 screens lost")) << log.last().toStdString();
  ASSERT_EQ(boxes.size(), 1u) << "what was lost is said in the window too";
}

// Nothing but a regular file is recorded into: a FIFO is refused at once, with a reader
// on its other end or none (the open never waits for one).
TEST_F(PanelRecordingTest, AFifoIsRefusedWithoutWaiting) {
  const QString fifo = folder.filePath("pipe.qxcap");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  controls->SetFileQuestion([&](QWidget*) { return std::optional(fifo); });
  controls->SetPrompts({[this](QWidget* parent, const QString& caption, const QString& text) {
                          boxes.push_back({parent, caption, text});
                        },
                        [](QWidget*, const QString&) { return true; }});
  for (const bool reader : {false, true}) {
    SCOPED_TRACE(reader ? "a reader attached" : "no reader");
    boxes.clear();
    const int readEnd = reader ? ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK) : -1;
    form->findChild<QAction*>("RecordToFileMenu")->trigger();
    if (readEnd >= 0) ::close(readEnd);
    EXPECT_FALSE(controls->Recording());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.endsWith(":\nnot a regular file")) << boxes[0].text.toStdString();
  }
}

// "Record to file..." onto an existing file asks first; No keeps the file as it was.
TEST_F(PanelRecordingTest, RecordingOverAFileAsksFirst) {
  const QString path = folder.filePath("earlier.qxcap");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("an earlier inspection");
  }
  controls->SetFileQuestion([&](QWidget*) { return std::optional(path); });
  QStringList asked;
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "Yes" : "No");
    controls->SetPrompts({[this](QWidget* parent, const QString& caption, const QString& text) {
                            boxes.push_back({parent, caption, text});
                          },
                          [&](QWidget* parent, const QString& named) {
                            EXPECT_EQ(parent, form.get());
                            asked << named;
                            return replace;
                          }});
    form->findChild<QAction*>("RecordToFileMenu")->trigger();
    EXPECT_EQ(controls->Recording(), replace);
    controls->StopRecording();
    if (!replace) {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      EXPECT_EQ(file.readAll(), "an earlier inspection");
    }
  }
  EXPECT_EQ(asked, (QStringList{path, path}));
  CaptureError error;
  EXPECT_TRUE(CaptureReader::open(path.toStdString(), &error)) << "replaced by the recording after Yes";
  EXPECT_TRUE(boxes.empty());
}

// The capture being replayed is open for reading: "Record to file..." refuses it under
// any of its names before asking to replace it, and so does every other writer.
TEST_F(PanelRecordingTest, TheCaptureBeingReplayedIsNeverRecordedOver) {
  const QString replayed = folder.filePath("v.qxcap");
  {
    std::string error;
    CaptureWriter writer(createFileSink(QFile::encodeName(replayed).toStdString(), &error));
    ASSERT_TRUE(writer.begin(CaptureHeader{}));
    const std::vector<std::uint8_t> screen(qx::screen::kTransferBytes, 3);
    for (int i = 0; i < 30; ++i)
      ASSERT_TRUE(writer.addScreen(std::uint64_t(i) * 40000, true, qx::screen::kTransferBytes,
                                   std::span<const std::uint8_t, qx::screen::kTransferBytes>(screen.data(), screen.size())));
    ASSERT_TRUE(writer.finish());
  }
  const QString symbolic = folder.filePath("link.qxcap");
  const QString hard = folder.filePath("hard.qxcap");
  ASSERT_TRUE(QFile::link(replayed, symbolic));
  ASSERT_EQ(::link(QFile::encodeName(replayed).constData(), QFile::encodeName(hard).constData()), 0);
  CaptureError error;
  std::unique_ptr<CaptureReader> replay = CaptureReader::open(QFile::encodeName(replayed).toStdString(), &error);
  ASSERT_TRUE(replay) << error.text();
  const auto screensIn = [](const QString& path) {
    CaptureError readError;
    const auto reader = CaptureReader::open(QFile::encodeName(path).toStdString(), &readError);
    CaptureEvent event;
    int screens = 0;
    while (reader && reader->next(event)) screens += event.kind == EventKind::Screen;
    return screens;
  };
  int asked = 0;
  controls->SetPrompts({[this](QWidget* parent, const QString& caption, const QString& text) {
                          boxes.push_back({parent, caption, text});
                        },
                        [&](QWidget*, const QString&) { return ++asked > 0; }});
  for (const QString& name : {replayed, symbolic, hard}) {
    SCOPED_TRACE(name.toStdString());
    boxes.clear();
    controls->SetFileQuestion([&](QWidget*) { return std::optional(name); });
    form->findChild<QAction*>("RecordToFileMenu")->trigger();
    EXPECT_FALSE(controls->Recording());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("this program is reading")) << boxes[0].text.toStdString();
    EXPECT_TRUE(log.constLast().startsWith("Cannot record to " + name)) << log.constLast().toStdString();
    // Whoever else would write there: the recorder's file, an export's whole file.
    std::string sinkError;
    EXPECT_FALSE(createFileSink(QFile::encodeName(name).toStdString(), &sinkError, ExistingFile::Replace));
    EXPECT_NE(sinkError.find("this program is reading"), std::string::npos) << sinkError;
    EXPECT_FALSE(WriteWholeFile(name, "x", 1).isEmpty());
  }
  EXPECT_EQ(asked, 0) << "refused before the question, not after a Yes";
  EXPECT_EQ(screensIn(replayed), 30);
  replay.reset();  // the replay over, the name is free to replace again
  controls->SetFileQuestion([&](QWidget*) { return std::optional(replayed); });
  form->findChild<QAction*>("RecordToFileMenu")->trigger();
  EXPECT_TRUE(controls->Recording());
  EXPECT_EQ(asked, 1);
  controls->StopRecording();
}

// A file renamed while it is recorded is said at once (log, standard error's signal, the
// status bar) and named by its new name from then on; one deleted ends the recording at
// once, and the summary does not pretend its screens are on disk.
TEST_F(PanelRecordingTest, AFileRenamedOrDeletedWhileRecordingIsSaidAtOnce) {
  QStringList trouble;
  QObject listening;  // ends the connection before `trouble` goes
  QObject::connect(controls, &qx::app::RecordingControls::Trouble, &listening,
                   [&](const QString& line) { trouble << line; });
  const QString first = folder.filePath("d.qxcap");
  const QString renamed = folder.filePath("moved.qxcap");
  ASSERT_TRUE(controls->StartRecording(first, ExistingFile::Refuse, AtUnplug::GoOn));
  const qint64 headerOnly = QFileInfo(first).size();
  feedScreens(30);  // a whole chunk reaches the file
  ASSERT_TRUE(qx::test::waitUntil([&] { return QFileInfo(first).size() > headerOnly; }));
  ASSERT_TRUE(QFile::rename(first, renamed));
  feedScreens(30);
  ASSERT_TRUE(qx::test::waitUntil([&] { return !trouble.isEmpty(); })) << log.join('\n').toStdString();
  EXPECT_EQ(trouble.constLast(), "The file being recorded, " + first + ", was renamed to " + renamed +
                                     "; recording goes on there");
  EXPECT_EQ(log.constLast(), trouble.constLast());
  EXPECT_EQ(form->statusBar()->currentMessage(), "The file being recorded was renamed to " + renamed);
  EXPECT_EQ(controls->RecordingPath(), renamed);
  EXPECT_TRUE(controls->Recording());

  ASSERT_TRUE(QFile::remove(renamed));
  feedScreens(30);
  ASSERT_TRUE(qx::test::waitUntil([&] { return !controls->Recording() && boxes.size() == 1; }))
      << log.join('\n').toStdString();
  EXPECT_TRUE(trouble.contains("The file being recorded, " + renamed + ", was deleted: what it held is lost"))
      << trouble.join('\n').toStdString();
  EXPECT_TRUE(boxes[0].text.contains("the file was deleted")) << boxes[0].text.toStdString();
  EXPECT_TRUE(log.constLast().startsWith("Recording ended (the file was deleted): no screens on disk"))
      << log.constLast().toStdString();
  EXPECT_TRUE(log.constLast().contains("; " + renamed + " was deleted")) << log.constLast().toStdString();
  EXPECT_EQ(trouble.constLast(), log.constLast());
  EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty()) << "nothing recreated behind the user's back";
}

TEST_F(PanelRecordingTest, AStopAskedForIsSaidOnlyInTheLog) {
  ASSERT_TRUE(controls->StartRecording(folder.filePath("s.qxcap")));
  feedScreens(2);
  pressCtrlR();
  QCoreApplication::processEvents();
  EXPECT_FALSE(controls->Recording());
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(form->statusBar()->currentMessage().isEmpty());
}

// An unattended recording stopped while the disk still refuses data: what is said at the
// end (the log, and standard error through Trouble) counts the screens lost and says that
// the file could not mark the last gap, in the gap's own words.
TEST_F(PanelRecordingTest, AStopInStorageTroubleSaysTheGapTheFileCouldNotMark) {
  writeToTestDisk(TestDisk::Mode::Full);
  QStringList trouble;
  QObject listening;
  QObject::connect(controls, &qx::app::RecordingControls::Trouble, &listening,
                   [&](const QString& line) { trouble << line; });
  ASSERT_TRUE(controls->StartRecording(folder.filePath("unattended.qxcap"), ExistingFile::Refuse, AtUnplug::GoOn));
  feedScreens(100);
  ASSERT_TRUE(qx::test::waitUntil([&] { return log.join('\n').contains("keeping the newest screens"); }));
  EXPECT_TRUE(controls->Recording());
  controls->StopRecording();
  const QString end = log.constLast();
  EXPECT_TRUE(end.contains(QRegularExpression("; \\d+ screens lost"))) << end.toStdString();
  EXPECT_TRUE(end.contains("the disk refused the last gap's line, so the file does not mark it: Recording gap of "))
      << end.toStdString();
  EXPECT_TRUE(end.contains("while writing failed (No space left on device); the recording was stopped then"))
      << end.toStdString();
  ASSERT_FALSE(trouble.isEmpty());
  EXPECT_EQ(trouble.constLast(), end);
  EXPECT_EQ(controls->ScreensLost(), 100u);
}

// ---- a recording that cannot start from the window -------------------------------------

TEST_F(PanelRecordingTest, ARecordingTheWindowCannotStartSaysWhyInABox) {
  const struct {
    const char* how;
    std::function<void()> start;
    QString path;
    QString why;
  } cases[] = {
      {"Record to file into a missing folder",
       [this] {
         controls->SetFileQuestion([this](QWidget*) { return std::optional(folder.filePath("gone/x.qxcap")); });
         form->findChild<QAction*>("RecordToFileMenu")->trigger();
       },
       folder.filePath("gone/x.qxcap"), QStringLiteral("No such file or directory")},
      {"Ctrl+R onto a disk that refuses the header",
       [this] {
         writeToTestDisk(TestDisk::Mode::RefusesAll);
         pressCtrlR();
       },
       folder.path(), QStringLiteral("No space left on device")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    boxes.clear();
    c.start();
    EXPECT_FALSE(controls->Recording());
    EXPECT_FALSE(mark->isVisible());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].parent, form.get());
    EXPECT_TRUE(boxes[0].text.startsWith("Cannot record to " + c.path)) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.endsWith(":\n" + c.why)) << boxes[0].text.toStdString();
  }
}

// Qt's file dialog does not list a file whose name's bytes are no text; typed in as it is
// shown elsewhere (U+FFFD for the byte), such a name would be another file's.
// "Record to file..." says so in a box instead of recording into that other file; a name
// that is text is recorded as it is.
TEST_F(PanelRecordingTest, ANameTheFileDialogCannotGiveBackIsRefusedWithABox) {
  const QByteArray folderBytes = QFile::encodeName(folder.path()) + '/';
  const QByteArray strayByte = "\xff.qxcap";
  const QByteArray cyrillic = "\xd0\xb7\xd0\xb0\xd0\xbf\xd0\xb8\xd1\x81\xd1\x8c.qxcap";
  {
    const int fd = ::open((folderBytes + strayByte).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "earlier", 7), 7);
    ::close(fd);
  }
  const auto entries = [&] {
    std::set<QByteArray> names;
    for (const auto& entry : std::filesystem::directory_iterator(folderBytes.toStdString()))
      names.insert(QByteArray::fromStdString(entry.path().filename().string()));
    return names;
  };
  struct Case {
    const char* what;
    QString typed;  // the name as the user types it into the dialog
    bool records;
  };
  const Case cases[] = {{"a byte that is no text", QFile::decodeName(strayByte), false},
                        {"Cyrillic", QString::fromUtf8(cyrillic), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    // The program's own dialog, answered as a user would: the folder, the name, Save.
    QTimer::singleShot(0, [&] {
      qx::test::SpinUntil([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; });
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_TRUE(dialog);
      dialog->setDirectory(folder.path());
      dialog->selectFile(c.typed);
      static_cast<QDialog*>(dialog)->accept();  // Save, as the button does
    });
    form->findChild<QAction*>("RecordToFileMenu")->trigger();
    EXPECT_EQ(controls->Recording(), c.records);
    controls->StopRecording();
    if (c.records) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].parent, form.get());
    EXPECT_TRUE(boxes[0].text.contains(QString::fromUtf8("the name holds the character \uFFFD, which stands in for bytes"
                                                         " that are not text; the file dialog cannot name such a file")))
        << boxes[0].text.toStdString();
    EXPECT_EQ(entries(), std::set<QByteArray>{strayByte}) << "nothing made under another name";
  }
  EXPECT_EQ(entries(), (std::set<QByteArray>{strayByte, cyrillic}));
  QFile earlier;
  ASSERT_EQ(qx::files::OpenFile(earlier, qx::files::NameFromBytes(folderBytes + strayByte), O_RDONLY), "");
  EXPECT_EQ(earlier.readAll(), "earlier");
  earlier.close();
  std::filesystem::remove_all(folderBytes.toStdString());  // QTemporaryDir cannot name these files
}

}  // namespace
