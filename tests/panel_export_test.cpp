// The picture the operator acts on: Save, Copy, Clear screen, freezing with
// "Dinamic View", the two scales, and quick snapshots.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QSet>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>

#include <optional>
#include <qplatformdefs.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "panel/main_form.h"
#include "panel/picture_export.h"
#include "panel_picture_support.h"
#include "panel_test_support.h"
#include "view/palette.h"
#include "view/screen_format.h"
#include "drawing/dx_draw.h"

namespace {

namespace screen = qx::screen;

// Colour indices of the four quarters of the test screen: top left, top right, bottom
// left, bottom right.
constexpr std::uint8_t kQuarters[4] = {9, 12, 10, 14};  // red, blue, lime, aqua

// Picks a colour index from which half of the screen x and y fall in: the lower half adds 2 and
// the right half adds 1. For example, x = kWidth/2 with y = 0 gives index 1, the top right.
std::uint8_t QuarterAt(int x, int y) {
  return kQuarters[(y >= screen::kHeight / 2 ? 2 : 0) + (x >= screen::kWidth / 2 ? 1 : 0)];
}

std::vector<std::uint8_t> QuarterScreen() { return qx::test::ScreenOf(QuarterAt); }

// Masks off the top byte so palette entries compare equal to pixels masked the same way.
QRgb Colour(std::uint8_t index) { return qx::view::ScreenPalette[index] & 0xffffffu; }

// The picture must be the quarter screen stretched over `size`: each quarter's colour
// at its middle, and no colour that is not on the screen (no blending).
void ExpectQuarterPicture(const QImage& picture, QSize size) {
  ASSERT_EQ(picture.size(), size);
  const int w = picture.width(), h = picture.height();
  // Samples the middle of each quarter; for 320x234 the top left one is at (80, 58).
  const QPoint middles[4] = {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
  for (int q = 0; q < 4; ++q)
    EXPECT_EQ(picture.pixel(middles[q]) & 0xffffffu, Colour(kQuarters[q])) << "quarter " << q;
  QSet<QRgb> colours;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) colours.insert(picture.pixel(x, y) & 0xffffffu);
  // Exactly four distinct colours. Any smoothing while stretching would create blended colours and
  // raise the count.
  EXPECT_EQ(colours.size(), 4);
}

bool IsBmpFile(const QString& path) {
  QFile file(path);
  // Checks only the two-byte "BM" mark at the start of the file.
  return file.open(QIODevice::ReadOnly) && file.read(2) == "BM";
}

// Answers the save dialog and the error box the way a test tells it to.
struct ScriptedPrompts {
  // std::nullopt here plays the role of the user cancelling the dialog.
  std::optional<QString> answer;           // what the dialog returns
  std::function<void()> whileDialogIsOpen;  // runs while the "dialog" is up
  std::vector<qx::app::SaveRequest> requests;
  std::vector<bool> drawingWhileOpen;
  std::vector<std::pair<QString, QString>> errors;  // caption, text
  std::optional<QString> folder;
  std::vector<QString> folderStarts;  // where each folder question started

  // Returns three callbacks: the save dialog, the folder question and the error box. They capture
  // `this` and `form`, so both must outlive the prompts installed in the form.
  qx::app::SavePrompts Prompts(TMainForm& form) {
    return {
        [this, &form](QWidget*, const qx::app::SaveRequest& request) {
          requests.push_back(request);
          // Records whether "Dinamic View" is on at the moment the dialog appears, so tests can
          // check that drawing is paused.
          drawingWhileOpen.push_back(form.findChild<QCheckBox*>("DrawCheckBox")->isChecked());
          if (whileDialogIsOpen) whileDialogIsOpen();
          return answer;
        },
        [this](QWidget*, const QString& start) {
          folderStarts.push_back(start);
          return folder;
        },
        [this](QWidget*, const QString& caption, const QString& text) { errors.emplace_back(caption, text); },
    };
  }
};

class PanelExportTest : public ::testing::Test {
 protected:
  // Prompts are installed before the form is shown. The quarter screen is drawn last, so every
  // test starts with a picture. Members are destroyed in reverse order, so `form` goes before the
  // `prompts` its callbacks point to.
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    form = std::make_unique<TMainForm>();
    form->SetSavePrompts(prompts.Prompts(*form));
    ASSERT_TRUE(qx::test::ShowActive(form.get()));
    dxDraw = form->findChild<TDXDraw*>("DXDraw");
    drawCheckBox = form->findChild<QCheckBox*>("DrawCheckBox");
    ASSERT_TRUE(dxDraw && drawCheckBox);
    ASSERT_TRUE(dxDraw->CanDraw());
    form->DrawVideoData(QuarterScreen());
  }
  void trigger(const char* action) { form->findChild<QAction*>(action)->trigger(); }

  QTemporaryDir folder;
  ScriptedPrompts prompts;
  std::unique_ptr<TMainForm> form;
  TDXDraw* dxDraw = nullptr;
  QCheckBox* drawCheckBox = nullptr;
};

TEST_F(PanelExportTest, SaveAndCopyGiveThePictureAtTheScalesOwnSize) {
  const struct {
    const char* scale;
    QSize size;
  } cases[] = {{"ScaleMenu_one_at_one", {320, 234}}, {"ScaleMenu_two_at_one", {640, 468}},
               {"ScaleMenu_one_at_one", {320, 234}}};
  // With drawing off no new screen arrives, so each scale change must redraw from the screen it
  // already holds.
  drawCheckBox->setChecked(false);  // no new screen: the scales must keep the picture
  for (const auto& c : cases) {
    trigger(c.scale);
    const QString path = folder.filePath(QStringLiteral("%1.bmp").arg(c.scale));
    prompts.answer = path;
    trigger("SaveMenu");
    ASSERT_TRUE(IsBmpFile(path)) << c.scale;
    ExpectQuarterPicture(QImage(path, "BMP"), c.size);
    trigger("CopyToClipBoard");
    ExpectQuarterPicture(QGuiApplication::clipboard()->image(), c.size);
  }
}

// A file is what its name says: the format the name asks for where the toolkit writes it,
// BMP for .bmp, no extension or one that names no format; PNG carries when, from which
// unit and by which program in its text chunks.
TEST_F(PanelExportTest, SaveWritesTheFormatTheNameAsksFor) {
  // Supplies the unit name that Save writes into the PNG "Source" text.
  form->SetPictureUnit([] { return QStringLiteral("QXC2207 #1"); });
  // PNG files start with 0x89 "PNG", JPEG with FF D8 FF and BMP with "BM". Upper-case .PNG still
  // gives PNG, while no extension, an unknown one or ".png.old" all fall back to BMP.
  const struct {
    const char* name;
    QByteArray magic;
    bool exact;  // the pixels come back exactly (no lossy compression)
  } cases[] = {
      {"picture.png", "\x89PNG", true},   {"PICTURE.PNG", "\x89PNG", true},
      {"picture.jpg", "\xFF\xD8\xFF", false}, {"picture.jpeg", "\xFF\xD8\xFF", false},
      {"picture.bmp", "BM", true},        {"picture", "BM", true},
      {"picture.xyz", "BM", true},        {"picture.png.old", "BM", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = folder.filePath(QString::fromLatin1(c.name));
    prompts.answer = path;
    // One second back, so a creation time stored to the whole second is not earlier than `before`.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    trigger("SaveMenu");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(c.magic.size()), c.magic);
    file.close();
    const QImage back(path);
    ASSERT_FALSE(back.isNull());
    if (c.exact) ExpectQuarterPicture(back, {320, 234});
    if (c.magic.startsWith("\x89PNG")) {
      EXPECT_EQ(back.text("Source"), QStringLiteral("QXC2207 #1"));
      EXPECT_TRUE(back.text("Software").startsWith(QCoreApplication::applicationName()));
      const QDateTime taken = QDateTime::fromString(back.text("Creation Time"), Qt::ISODate);
      EXPECT_TRUE(taken.isValid() && taken >= before && taken <= QDateTime::currentDateTime().addSecs(1))
          << back.text("Creation Time").toStdString();
    }
  }
  EXPECT_TRUE(prompts.errors.empty());
}

// A cancelled dialog remembers nothing, so the first two dialogs propose NoName.bmp. After a
// confirmed name, each later dialog proposes that name, even after a cancel.
TEST_F(PanelExportTest, DialogProposesNoNameFirstThenTheNameLastConfirmed) {
  prompts.answer = std::nullopt;
  trigger("SaveMenu");
  prompts.answer = folder.filePath("first.bmp");
  trigger("SaveMenu");
  prompts.answer = std::nullopt;
  trigger("SaveMenu");
  trigger("SaveMenu");
  ASSERT_EQ(prompts.requests.size(), 4u);
  EXPECT_EQ(prompts.requests[0].fileName, "NoName.bmp");
  EXPECT_EQ(prompts.requests[0].title, QString::fromUtf8("Сохранить в файл"));
  EXPECT_EQ(prompts.requests[0].defaultSuffix, "bmp");
  EXPECT_EQ(prompts.requests[1].fileName, "NoName.bmp");  // a cancel remembers nothing
  EXPECT_EQ(prompts.requests[2].fileName, folder.filePath("first.bmp"));
  EXPECT_EQ(prompts.requests[3].fileName, folder.filePath("first.bmp"));
  // Switches the language; the dialog title must not change.
  form->RussainMenuClick();  // the title is the same in both languages
  trigger("SaveMenu");
  EXPECT_EQ(prompts.requests[4].title, QString::fromUtf8("Сохранить в файл"));
}

TEST_F(PanelExportTest, PictureIsTakenBeforeTheDialogOpens) {
  const QString path = folder.filePath("before.bmp");
  prompts.answer = path;
  // Clears the screen while the dialog is open. The saved file still shows the quarters, which
  // proves the picture was taken beforehand.
  prompts.whileDialogIsOpen = [this] { form->ScreenClearSpeedButtonClick(); };
  trigger("SaveMenu");
  ExpectQuarterPicture(QImage(path, "BMP"), dxDraw->size());
}

enum class Outcome { Confirmed, Cancelled, Unwritable };

struct SaveCase {
  Outcome outcome;
  bool drawing;  // "Dinamic View" before Save
};

class PanelSaveOutcomeTest : public PanelExportTest, public ::testing::WithParamInterface<SaveCase> {};

// In every outcome drawing is off while the dialog is open and returns to its earlier state
// afterwards. Only a confirmed save adds a file next to the blocker, so a failed write leaves
// nothing behind.
TEST_P(PanelSaveOutcomeTest, DynamicViewStandsStillDuringTheDialogAndComesBackAfter) {
  const SaveCase c = GetParam();
  drawCheckBox->setChecked(c.drawing);
  // A regular file where the folder should be: no one, root included, can write there.
  QFile blocker(folder.filePath("not-a-folder"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QString unwritable = folder.filePath("not-a-folder/picture.bmp");
  const QString good = folder.filePath("picture.bmp");
  prompts.answer = c.outcome == Outcome::Confirmed    ? std::optional<QString>(good)
                   : c.outcome == Outcome::Unwritable ? std::optional<QString>(unwritable)
                                                      : std::nullopt;
  trigger("SaveMenu");

  EXPECT_EQ(prompts.drawingWhileOpen, std::vector<bool>{false});
  EXPECT_EQ(drawCheckBox->isChecked(), c.drawing);
  EXPECT_EQ(QFile::exists(good), c.outcome == Outcome::Confirmed);
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), c.outcome == Outcome::Confirmed ? 2 : 1);
  if (c.outcome == Outcome::Unwritable) {
    ASSERT_EQ(prompts.errors.size(), 1u);
    EXPECT_EQ(prompts.errors[0].first, "QX4470 virtual USB");
    EXPECT_TRUE(prompts.errors[0].second.contains("picture.bmp")) << prompts.errors[0].second.toStdString();
  } else {
    EXPECT_TRUE(prompts.errors.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, PanelSaveOutcomeTest,
                         ::testing::Values(SaveCase{Outcome::Confirmed, true}, SaveCase{Outcome::Confirmed, false},
                                           SaveCase{Outcome::Cancelled, true}, SaveCase{Outcome::Cancelled, false},
                                           SaveCase{Outcome::Unwritable, true},
                                           SaveCase{Outcome::Unwritable, false}));

// Writing onto a path that is a directory fails with a message, and the directory stays in place.
TEST_F(PanelExportTest, WriteFailureOnAFolderNameKeepsTheFolder) {
  const QString path = folder.filePath("a-folder.bmp");
  ASSERT_TRUE(QDir(folder.path()).mkdir("a-folder.bmp"));
  const qx::app::WriteOutcome outcome = qx::app::WritePicture(form->ExportedPicture(), path);
  EXPECT_FALSE(outcome.ok);
  EXPECT_FALSE(outcome.error.isEmpty());
  EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST_F(PanelExportTest, SaveOntoAPipeNeitherHangsNorReplacesIt) {
  // Opening a pipe for writing waits for a reader that never comes.
  const QString path = folder.filePath("pipe.bmp");
  // A named pipe with owner read and write rights. The write must fail rather than block or
  // replace the pipe.
  ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
  const qx::app::WriteOutcome outcome = qx::app::WritePicture(form->ExportedPicture(), path);
  EXPECT_FALSE(outcome.ok);
  EXPECT_FALSE(outcome.error.isEmpty());
  QT_STATBUF status;
  ASSERT_EQ(QT_STAT(QFile::encodeName(path).constData(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// Mounts a 16 KiB tmpfs on `folder` in a mount namespace of a child's own (as root, or in
// a user namespace where those are allowed), saves the picture there and reports back:
// "skip: why", or "ok" / "failed: message", then the names left in the folder.
std::string SaveOntoAFullDiskInAChild(const QImage& picture, const QString& folder) {
  // The child reports through this pipe; the parent reads until end of file.
  int channel[2];
  if (::pipe(channel) != 0) return "skip: no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    // Writes the report and ends the child at once with _exit, so a skip stops every later step.
    auto say = [&](const QByteArray& text) {
      [[maybe_unused]] const auto written = ::write(channel[1], text.constData(), text.size());
      ::_exit(0);
    };
    // Tries a mount namespace alone first, then one inside a new user namespace.
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      say("skip: cannot make a mount namespace (unshare)");
    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=16k") != 0)
      say("skip: cannot mount a small tmpfs here");
    const qx::app::WriteOutcome outcome = qx::app::WritePicture(picture, folder + "/full.bmp");
    // The report's first line is the outcome and its second is the names left in the folder,
    // joined with commas.
    say((outcome.ok ? QByteArray("ok") : "failed: " + outcome.error.toUtf8()) + "\n" +
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(',').toUtf8());
  }
  ::close(channel[1]);
  std::string report;
  char chunk[512];
  // The parent has closed its own write end, so read returns 0 once the child exits and the loop
  // ends.
  for (ssize_t n; (n = ::read(channel[0], chunk, sizeof chunk)) > 0;) report.append(chunk, static_cast<size_t>(n));
  ::close(channel[0]);
  ::waitpid(child, nullptr, 0);
  return report;
}

TEST_F(PanelExportTest, SaveOntoAFullDiskGivesTheSystemsReasonAndLeavesNoFile) {
  const QString mount = folder.filePath("small");
  ASSERT_TRUE(QDir(folder.path()).mkdir("small"));
  const std::string report = SaveOntoAFullDiskInAChild(form->ExportedPicture(), mount);
  if (report.rfind("skip: ", 0) == 0) GTEST_SKIP() << report;
  EXPECT_NE(report.find("failed: "), std::string::npos) << report;
  EXPECT_NE(report.find("No space left on device"), std::string::npos) << report;
  // An empty second line in the report means the failed write left no file, temporary ones
  // included.
  EXPECT_EQ(report.substr(report.find('\n') + 1), "") << "left behind: " << report;
}

TEST_F(PanelExportTest, CopyPutsThePictureOfTheControlsSizeOnTheClipboard) {
  drawCheckBox->setChecked(false);
  QGuiApplication::clipboard()->clear();
  trigger("CopyToClipBoard");
  ExpectQuarterPicture(QGuiApplication::clipboard()->image(), dxDraw->size());
  // Copy, unlike Save, leaves the "Dinamic View" state as it was.
  EXPECT_FALSE(drawCheckBox->isChecked());
}

// With drawing off, Clear screen turns the picture white and a new screen does not show. Once the
// box is checked again, the next screen appears. An empty picture counts as not white.
TEST_F(PanelExportTest, ClearScreenStaysWhiteWhileFrozenAndLiveAgainWhenChecked) {
  auto isWhite = [](const QImage& picture) {
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x)
        if ((picture.pixel(x, y) & 0xffffffu) != 0xffffffu) return false;
    return !picture.isNull();
  };
  drawCheckBox->setChecked(false);
  form->findChild<QToolButton*>("ScreenClearSpeedButton")->click();
  EXPECT_TRUE(isWhite(form->ExportedPicture()));
  form->DrawVideoData(QuarterScreen());
  EXPECT_TRUE(isWhite(form->ExportedPicture()));
  drawCheckBox->setChecked(true);
  form->DrawVideoData(QuarterScreen());
  ExpectQuarterPicture(form->ExportedPicture(), dxDraw->size());
}

// What the window shows (the widget painted as on screen) and Save, Snapshot and Copy
// are the same picture, and the right one, in each state the operator can reach.
TEST_F(PanelExportTest, WindowAndEveryExportShowTheSamePictureInEveryState) {
  qx::test::ExportTaker exports(*form);
  // Resizes the form and waits until the picture control's size has actually changed before the
  // step is checked.
  const auto resizeAndSettle = [this](QSize size) {
    const QSize pictureBefore = dxDraw->size();
    form->resize(size);
    ASSERT_TRUE(qx::test::SpinUntil([&] { return dxDraw->size() != pictureBefore; }));
  };
  QList<QSize> sizesSeen;
  for (const qx::test::PictureStep& step : qx::test::PictureSteps(*form, resizeAndSettle)) {
    SCOPED_TRACE(step.name);
    step.act();
    QCoreApplication::processEvents();
    if (!sizesSeen.contains(dxDraw->size())) sizesSeen << dxDraw->size();
    const QImage shown = dxDraw->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // PictureDifference returns an empty string when the two pictures match.
    EXPECT_EQ(qx::test::PictureDifference(shown, qx::test::StretchedSharp(step.expected, dxDraw->size())), "");
    const qx::test::ExportTaker::Exports taken = exports.Take();
    EXPECT_EQ(qx::test::PictureDifference(taken.saved, shown), "") << "Save";
    EXPECT_EQ(qx::test::PictureDifference(taken.snapshot, shown), "") << "Snapshot";
    EXPECT_EQ(qx::test::PictureDifference(taken.copied, shown), "") << "Copy";
  }
  EXPECT_TRUE(exports.Errors().isEmpty()) << exports.Errors().join('\n').toStdString();
  // Three distinct control sizes must appear across the steps.
  EXPECT_EQ(sizesSeen.size(), 3) << "1:1, 2:1 and one set by hand";
}

// The name is "qx4470-" plus the date and time. When that name is taken, -2 is added, then -3, and
// so on. Each path is created as a file so the next call finds it taken.
TEST(PanelSnapshotName, CountsUpWhileTheNameIsTaken) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
  const QDir dir(folder.path());
  const QString expected[] = {"qx4470-20260304-050607.bmp", "qx4470-20260304-050607-2.bmp",
                              "qx4470-20260304-050607-3.bmp"};
  for (const QString& name : expected) {
    const QString path = qx::app::SnapshotFilePath(dir, when);
    EXPECT_EQ(path, dir.filePath(name));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
}

TEST_F(PanelExportTest, SnapshotAsksForTheFolderOnceAndNeverOverwrites) {
  prompts.folder = std::nullopt;
  // A cancelled folder question writes nothing and leaves no folder remembered.
  trigger("SnapshotMenu");  // folder question cancelled: nothing written
  EXPECT_EQ(prompts.folderStarts.size(), 1u);
  EXPECT_TRUE(QDir(folder.path()).isEmpty());

  prompts.folder = folder.path();
  drawCheckBox->setChecked(false);
  // The folder is asked for only once. Three snapshots in the same second still give three
  // separate files.
  for (int i = 0; i < 3; ++i) trigger("SnapshotMenu");
  EXPECT_EQ(prompts.folderStarts.size(), 2u);
  const QStringList files = QDir(folder.path()).entryList(QDir::Files);
  EXPECT_EQ(files.size(), 3);
  for (const QString& name : files) {
    EXPECT_TRUE(name.startsWith("qx4470-") && name.endsWith(".bmp")) << name.toStdString();
    ExpectQuarterPicture(QImage(folder.filePath(name), "BMP"), dxDraw->size());
  }
  EXPECT_FALSE(drawCheckBox->isChecked());
  EXPECT_TRUE(prompts.requests.empty());  // no save dialog
}

TEST_F(PanelExportTest, SnapshotTellsWhereItWentAndTheFolderCanChange) {
  QStringList logLines;
  QObject::connect(form.get(), &TMainForm::Notice, [&](const QString& line) { logLines << line; });
  QTemporaryDir second;
  ASSERT_TRUE(second.isValid());

  prompts.folder = folder.path();
  trigger("SnapshotMenu");
  const QStringList first = QDir(folder.path()).entryList(QDir::Files);
  ASSERT_EQ(first.size(), 1);
  // The status bar and the Notice signal both report the path with native separators.
  const QString firstPath = QDir::toNativeSeparators(folder.filePath(first.constFirst()));
  EXPECT_EQ(form->statusBar()->currentMessage(), "Snapshot saved: " + firstPath);
  EXPECT_EQ(logLines, QStringList{"Snapshot: " + firstPath});

  // Snapshot folder...: cancelled keeps the folder, chosen moves the next snapshots.
  prompts.folder = std::nullopt;
  trigger("SnapshotFolderMenu");
  prompts.folder = second.path();
  trigger("SnapshotFolderMenu");
  ASSERT_EQ(prompts.folderStarts.size(), 3u);
  // The first Snapshot folder... question starts from the folder snapshots currently go to.
  EXPECT_EQ(prompts.folderStarts[1], folder.path());  // asked from where snapshots go now
  trigger("SnapshotMenu");
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1);
  EXPECT_EQ(QDir(second.path()).entryList(QDir::Files).size(), 1);
  EXPECT_EQ(prompts.folderStarts.size(), 3u);  // no question at the snapshot itself
  EXPECT_EQ(logLines.size(), 2);
}

TEST_F(PanelExportTest, FailedSnapshotIsAnErrorAndNoSuccessMessage) {
  QStringList logLines;
  QObject::connect(form.get(), &TMainForm::Notice, [&](const QString& line) { logLines << line; });
  // A folder that does not exist causes one error, with no status message and no Notice.
  prompts.folder = folder.filePath("gone");  // removed, or never there
  trigger("SnapshotMenu");
  EXPECT_EQ(prompts.errors.size(), 1u);
  EXPECT_TRUE(form->statusBar()->currentMessage().isEmpty());
  EXPECT_TRUE(logLines.isEmpty());
}

}  // namespace

namespace {

// Before the first screen there is no picture: the control is black, and Save, Snapshot
// and Copy are not offered (nor write anything when asked); the first screen brings them.
TEST(PanelBeforeTheFirstScreen, BlackAndNothingToSaveSnapshotOrCopy) {
  TMainForm form;
  ScriptedPrompts prompts;
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  prompts.answer = folder.filePath("nothing.bmp");
  prompts.folder = folder.path();
  form.SetSavePrompts(prompts.Prompts(form));
  ASSERT_TRUE(qx::test::ShowActive(&form));
  const char* exports[] = {"SaveMenu", "SnapshotMenu", "CopyToClipBoard"};
  for (const char* name : exports) EXPECT_FALSE(form.findChild<QAction*>(name)->isEnabled()) << name;
  const QImage shown = form.ExportedPicture();
  // Before any screen arrives the middle pixel is black.
  EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() / 2) & 0xffffffu, 0u) << "not black";

  // Calls the handlers directly, skipping the disabled actions; they must still write nothing and
  // open no dialog.
  form.SaveMenuClick();
  form.SnapshotMenuClick();
  EXPECT_TRUE(prompts.requests.empty()) << "a save dialog for no picture";
  EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());

  form.DrawVideoData(QuarterScreen());
  for (const char* name : exports) EXPECT_TRUE(form.findChild<QAction*>(name)->isEnabled()) << name;
}

}  // namespace
