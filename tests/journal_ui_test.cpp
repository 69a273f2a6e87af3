// The journal from the main window: a mark holds the picture while its note is asked for,
// is kept only once the seconds after it have come (with the note, the picture as shown
// and the clip), and Escape keeps it without a note; the journal window's removal is
// undone while it is open; a read-only journal offers no edits; a clip plays in the main
// picture while the live screens are held back.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "journal/journal.h"
#include "journal/recent_screens.h"
#include "journal_ui/journal_controls.h"
#include "journal_ui/journal_window.h"
#include "journal_ui/note_box.h"
#include "panel/main_form.h"
#include "panel_test_support.h"
#include "record/capture_reader.h"
#include "sim/screen_generator.h"

namespace qx::app {
namespace {

constexpr std::int64_t kFrameUs = 40000;

class JournalUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    MarkSources sources;
    sources.timelineUs = [this] { return nowUs_; };
    sources.unit = [] { return journal::UnitIdentity{"sim-1", "", "DeviceID 00000001h"}; };
    sources.clipHeader = [] { return record::CaptureHeader{}; };
    sources.drawOnPanel = [this](std::span<const std::uint8_t> screen) {
      ++clipDraws_;
      form_.DrawVideoData(screen);
    };
    sources.log = [this](const QString& line) { log_ << line; };
    controls_ = new JournalControls(form_, ring_, std::move(sources));
    ASSERT_TRUE(qx::test::ShowActive(&form_));
  }

  // `seconds` of the stream at 25 screens a second, as the session hands them out.
  void Stream(double seconds) {
    for (int n = 0; n < static_cast<int>(seconds * 25); ++n) {
      const std::vector<std::uint8_t> screen =
          sim::encodeScreen(sim::composeTypicalScreen(frame_), sim::BlockOrder::InOrder, frame_);
      ++frame_;
      ring_.add(screen, nowUs_);
      if (!controls_->HoldsThePicture()) form_.DrawVideoData(screen);
      nowUs_ += kFrameUs;
    }
    QCoreApplication::processEvents();
  }

  NoteBox* OpenNoteBox() {
    NoteBox* box = nullptr;
    qx::test::SpinUntil([&] { return (box = form_.findChild<NoteBox*>()) != nullptr && box->isVisible(); });
    return box;
  }

  QString OpenJournalAt(const QString& name) {
    QString error;
    controls_->OpenJournal(folder_.filePath(name), &error);
    return error;
  }

  QTemporaryDir folder_;
  TMainForm form_;
  journal::RecentScreens ring_;
  JournalControls* controls_ = nullptr;
  std::int64_t nowUs_ = 1'700'000'000'000'000;
  std::uint32_t frame_ = 0;
  int clipDraws_ = 0;
  QStringList log_;
};

TEST_F(JournalUiTest, AMarkIsKeptWithItsNotePictureAndClipOnlyOnceTheSecondsAfterHaveCome) {
  struct Case {
    const char* name;
    QString typed;
    Qt::Key ending;
    QString kept;
  };
  const Case cases[] = {
      {"Enter keeps the note", "crack at the root", Qt::Key_Return, "crack at the root"},
      {"Escape keeps the mark without one", "half a note", Qt::Key_Escape, ""},
  };
  ASSERT_EQ(OpenJournalAt("marks.qxjournal"), "");
  journal::Journal& journal = *controls_->CurrentJournal();
  std::size_t kept = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream(11);
    const QImage shown = form_.ExportedPicture();
    const std::int64_t markUs = nowUs_;
    controls_->MarkMenuClick();
    NoteBox* box = OpenNoteBox();
    ASSERT_NE(box, nullptr);
    // The picture stands as marked while the note is asked for; the ring goes on.
    EXPECT_TRUE(controls_->HoldsThePicture());
    Stream(1);
    EXPECT_EQ(form_.ExportedPicture(), shown);
    auto* line = box->findChild<QLineEdit*>("JournalNote");
    QTest::keyClicks(line, c.typed);
    QTest::keyClick(line, c.ending);
    EXPECT_FALSE(controls_->HoldsThePicture());
    // The mark of where it stands fits in its status panel, its start in sight.
    const auto* mark = form_.findChild<QLabel*>("JournalMark");
    ASSERT_NE(mark, nullptr);
    EXPECT_GE(mark->x(), 0) << mark->text().toStdString();
    EXPECT_EQ(mark->toolTip(), QStringLiteral("Marked: keeping the seconds after it"));
    // Not kept before the seconds after the mark are there.
    Stream(2);
    EXPECT_EQ(journal.entries().size(), kept);
    EXPECT_FALSE(controls_->MarkText().contains("kept"));
    Stream(3);
    ASSERT_TRUE(qx::test::SpinUntil([&] { return journal.entries().size() == kept + 1; }));
    ++kept;
    const journal::Entry entry = journal.entries().back();
    EXPECT_EQ(entry.content.note, c.kept);
    EXPECT_EQ(entry.content.picture, shown.convertToFormat(entry.content.picture.format()));
    EXPECT_EQ(entry.content.time.toMSecsSinceEpoch(), markUs / 1000);
    EXPECT_EQ(entry.content.unit.name, "sim-1");
    EXPECT_TRUE(controls_->MarkText().contains(QStringLiteral("Journal entry %1 kept").arg(entry.number)));
    EXPECT_TRUE(log_.last().startsWith(QStringLiteral("Journal: entry %1 kept in").arg(entry.number))) << log_.last().toStdString();
    // The clip: the screens of 10 s before to 5 s after, a capture of its own.
    record::CaptureError error;
    auto reader = record::CaptureReader::fromMemory(
        std::span(reinterpret_cast<const std::uint8_t*>(entry.content.clip.constData()),
                  static_cast<std::size_t>(entry.content.clip.size())),
        &error);
    ASSERT_TRUE(reader) << error.text();
    record::CaptureEvent event;
    std::size_t screens = 0;
    while (reader->next(event)) screens += event.kind == record::EventKind::Screen;
    EXPECT_EQ(screens, 15u * 25u + 1u);
    EXPECT_EQ(reader->end(), record::CaptureEnd::Complete);
  }
}

// The program ends before the seconds after a mark have come: the mark is kept with the
// clip so far, not lost with the note the operator gave.
TEST_F(JournalUiTest, AMarkStillWaitingWhenTheProgramEndsIsKeptWithTheClipSoFar) {
  ASSERT_EQ(OpenJournalAt("ending.qxjournal"), "");
  Stream(3);
  controls_->MarkMenuClick();
  NoteBox* box = OpenNoteBox();
  ASSERT_NE(box, nullptr);
  auto* line = box->findChild<QLineEdit*>("JournalNote");
  QTest::keyClicks(line, "last look");
  QTest::keyClick(line, Qt::Key_Return);
  Stream(1);
  ASSERT_TRUE(controls_->CurrentJournal()->entries().empty());
  controls_->KeepPendingMarks();
  const std::vector<journal::Entry> entries = controls_->CurrentJournal()->entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.front().content.note, "last look");
  EXPECT_FALSE(entries.front().content.clip.isEmpty());
}

TEST_F(JournalUiTest, ARemovalIsUndoneWhileTheWindowIsOpenAndStandsOnceItCloses) {
  ASSERT_EQ(OpenJournalAt("removals.qxjournal"), "");
  journal::Journal& journal = *controls_->CurrentJournal();
  Stream(1);
  journal::EntryContent content;
  content.time = QDateTime::currentDateTimeUtc();
  content.picture = form_.ExportedPicture();
  QString error;
  for (const char* note : {"first", "second"}) {
    content.note = QString::fromLatin1(note);
    ASSERT_TRUE(journal.addEntry(content, &error)) << error.toStdString();
  }
  controls_->ShowJournalWindow();
  JournalWindow* window = controls_->Window();
  ASSERT_NE(window, nullptr);
  auto* list = window->findChild<QListWidget*>("JournalEntries");
  auto* undo = window->findChild<QPushButton*>("UndoRemoveButton");
  ASSERT_EQ(list->count(), 2);
  list->setCurrentRow(0);
  window->RemoveEntry();
  EXPECT_EQ(list->count(), 1);
  EXPECT_EQ(journal.entries().size(), 1u);
  EXPECT_TRUE(undo->isEnabled());
  window->UndoRemove();
  ASSERT_EQ(journal.entries().size(), 2u);
  EXPECT_EQ(journal.entries().front().content.note, "first");
  EXPECT_EQ(window->SelectedEntry(), journal.entries().front().id);

  // An edit is a new version of the entry: note, place, indication and verdict.
  window->findChild<QLineEdit*>("EntryNote")->setText("first, sized");
  window->findChild<QLineEdit*>("EntryLocation")->setText("weld 3, 120 mm from the edge");
  window->findChild<QComboBox*>("EntryVerdict")->setCurrentIndex(3);  // repair
  window->KeepEntryChanges();
  const journal::Entry edited = journal.entries().front();
  EXPECT_EQ(edited.content.note, "first, sized");
  EXPECT_EQ(edited.content.location, "weld 3, 120 mm from the edge");
  EXPECT_EQ(edited.content.verdict, journal::Verdict::Repair);
  EXPECT_GT(edited.version, 1);

  window->RemoveEntry();
  window->hide();
  controls_->ShowJournalWindow();
  EXPECT_FALSE(undo->isEnabled()) << "the undo outlived the window";
  window->UndoRemove();
  EXPECT_EQ(journal.entries().size(), 1u);
}

// "Sign...": the operator first, then a reviewer is proposed; the window shows both.
// The window from the keyboard alone: Tab leaves the remarks as it leaves every field
// (instead of being typed into them), and Enter keeps what was typed, in the header and
// in an entry.
TEST_F(JournalUiTest, TheWindowsFieldsTakeTabAndEnterAsTheOperatorMeansThem) {
  ASSERT_EQ(OpenJournalAt("keyboard.qxjournal"), "");
  journal::Journal& journal = *controls_->CurrentJournal();
  Stream(1);
  journal::EntryContent content;
  content.time = QDateTime::currentDateTimeUtc();
  content.picture = form_.ExportedPicture();
  QString error;
  ASSERT_TRUE(journal.addEntry(content, &error)) << error.toStdString();
  controls_->ShowJournalWindow();
  JournalWindow* window = controls_->Window();
  ASSERT_NE(window, nullptr);
  // The window in front, as the operator has it: while the main window is active, its
  // Enter is the instrument's.
  QApplication::setActiveWindow(window);
  ASSERT_EQ(QApplication::activeWindow(), window);
  const auto pressEnter = [](QWidget* field) { QTest::keyClick(field, Qt::Key_Return); };

  auto* remarks = window->findChild<QPlainTextEdit*>();
  ASSERT_NE(remarks, nullptr);
  remarks->setFocus();
  QTest::keyClicks(remarks, "second pass");
  QTest::keyClick(remarks, Qt::Key_Tab);
  EXPECT_EQ(remarks->toPlainText(), "second pass");
  EXPECT_NE(QApplication::focusWidget(), remarks);

  // The header's first field, "Object or part": the first line of the remarks' box.
  QLineEdit* firstField = nullptr;
  for (QObject* child : remarks->parentWidget()->children())
    if ((firstField = qobject_cast<QLineEdit*>(child))) break;
  ASSERT_NE(firstField, nullptr);
  firstField->setFocus();
  QTest::keyClicks(firstField, "Vessel V-12");
  pressEnter(firstField);
  EXPECT_EQ(journal.header().object, "Vessel V-12");
  EXPECT_EQ(journal.header().freeText, "second pass");

  auto* note = window->findChild<QLineEdit*>("EntryNote");
  note->setFocus();
  QTest::keyClicks(note, "crack at the root");
  pressEnter(note);
  EXPECT_EQ(journal.entries().front().content.note, "crack at the root");
}

TEST_F(JournalUiTest, TheOperatorSignsThenAReviewer) {
  ASSERT_EQ(OpenJournalAt("signed.qxjournal"), "");
  controls_->ShowJournalWindow();
  JournalWindow* window = controls_->Window();
  const auto signAs = [&](const QString& name, const QString& expectedRole) {
    QString proposedRole;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      proposedRole = dialog->findChild<QComboBox*>()->currentText();
      dialog->findChild<QLineEdit*>()->setText(name);
      dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    window->SignClick();
    EXPECT_EQ(proposedRole, expectedRole);
  };
  signAs("A. Operator", "Operator");
  signAs("B. Reviewer", "Reviewer");
  const std::vector<journal::Signature> signatures = controls_->CurrentJournal()->signatures();
  ASSERT_EQ(signatures.size(), 2u);
  EXPECT_EQ(signatures[0].role, journal::Signature::Role::Operator);
  EXPECT_EQ(signatures[0].name, "A. Operator");
  EXPECT_EQ(signatures[1].role, journal::Signature::Role::Reviewer);
  const QString shown = window->findChild<QLabel*>("JournalSignatures")->text();
  EXPECT_TRUE(shown.contains("A. Operator") && shown.contains("B. Reviewer")) << shown.toStdString();
}

TEST_F(JournalUiTest, AReadOnlyJournalIsShownWithItsReasonAndNothingThatEdits) {
  QFile notAJournal(folder_.filePath("notes.qxjournal"));
  ASSERT_TRUE(notAJournal.open(QIODevice::WriteOnly));
  notAJournal.write("these are not the journal's pages\n");
  notAJournal.close();
  ASSERT_EQ(OpenJournalAt("notes.qxjournal"), "");
  ASSERT_TRUE(controls_->CurrentJournal()->readOnly());
  controls_->ShowJournalWindow();
  JournalWindow* window = controls_->Window();
  ASSERT_NE(window, nullptr);
  const auto* banner = window->findChild<QLabel*>("JournalReadOnly");
  ASSERT_NE(banner, nullptr);
  EXPECT_TRUE(banner->isVisible());
  EXPECT_TRUE(banner->text().contains(controls_->CurrentJournal()->readOnlyReason()));
  for (const char* editing : {"KeepHeaderButton", "KeepEntryButton", "RemoveEntryButton", "UndoRemoveButton", "SignButton"})
    EXPECT_FALSE(window->findChild<QPushButton*>(editing)->isVisible()) << editing;
  for (const QLineEdit* field : window->findChildren<QLineEdit*>()) EXPECT_TRUE(field->isReadOnly());
}

TEST_F(JournalUiTest, AClipPlaysInTheMainPictureWhileTheLiveScreensWait) {
  ASSERT_EQ(OpenJournalAt("clips.qxjournal"), "");
  Stream(2);
  std::string clipError;
  journal::EntryContent content;
  content.time = QDateTime::currentDateTimeUtc();
  content.picture = form_.ExportedPicture();
  content.clip = ring_.clip(nowUs_ - 1'000'000, nowUs_, {}, &clipError);
  ASSERT_FALSE(content.clip.isEmpty()) << clipError;
  QString error;
  const std::optional<qint64> id = controls_->CurrentJournal()->addEntry(content, &error);
  ASSERT_TRUE(id) << error.toStdString();
  controls_->ShowJournalWindow();
  controls_->PlayClip(*id);
  EXPECT_TRUE(controls_->HoldsThePicture());
  EXPECT_TRUE(controls_->MarkText().startsWith("Replay: ")) << controls_->MarkText().toStdString();
  EXPECT_FALSE(controls_->Window()->isVisible()) << "the window stays over the picture";
  ASSERT_TRUE(qx::test::SpinUntil([&] { return !controls_->HoldsThePicture(); }, 10000));
  EXPECT_EQ(clipDraws_, 25);  // every screen of the second
  EXPECT_TRUE(controls_->Window()->isVisible());
  EXPECT_EQ(controls_->MarkText(), "");
}

}  // namespace
}  // namespace qx::app
