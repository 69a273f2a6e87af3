#include "journal_ui/journal_controls.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QTimeZone>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>

#include "drawing/dx_draw.h"
#include "journal_ui/clip_player.h"
#include "journal_ui/journal_window.h"
#include "journal_ui/note_box.h"
#include "panel/main_form.h"
#include "record/elapsed_clock.h"
#include "report/journal_report.h"
#include "ui/file_dialogs.h"
#include "ui/interface_language.h"
#include "ui/window_stacking.h"

namespace qx::app {

namespace {

// After the seconds a clip keeps past the mark, a little longer for the last screens on
// their way; a unit that stops streaming (unplugged, a replay at its end) gives a clip of
// what came by then.
constexpr std::chrono::milliseconds kClipGrace{1500};
constexpr int kClipPollMs = 100;
constexpr int kReplayTickMs = 250;
constexpr int kNoteBoxGap = 8;
// The padding of the mark's style and a little air on either side of it.
constexpr int kMarkMargins = 12;

QString JournalFileFilters() { return InterfaceText("Inspection journals (*.qxjournal);;All files (*)"); }

std::optional<QString> AskJournalFile(QWidget* parent) {
  // The program's own dialog: it never reads the files it lists (see file_dialogs.h).
  const std::unique_ptr<QFileDialog> dialog(NewFileDialog(parent, InterfaceText("Open or create a journal")));
  // A save dialog takes a new name as well as an existing file; the journal is opened,
  // never replaced, so the toolkit's question about replacing would be wrong here.
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setOption(QFileDialog::DontConfirmOverwrite);
  dialog->setDefaultSuffix(QStringLiteral("qxjournal"));
  dialog->setNameFilters(JournalFileFilters().split(QStringLiteral(";;")));
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
  return dialog->selectedFiles().constFirst();
}

std::chrono::microseconds Us(std::chrono::seconds s) { return std::chrono::duration_cast<std::chrono::microseconds>(s); }

}  // namespace

JournalControls::JournalControls(TMainForm& form, journal::RecentScreens& recent, MarkSources sources)
    : QObject(&form), form_(form), recent_(recent), sources_(std::move(sources)) {
  player_ = new ClipPlayer(sources_.drawOnPanel, this);
  connect(player_, &ClipPlayer::Finished, this, &JournalControls::clipEnded);
  waitForClip_ = new QTimer(this);
  waitForClip_->setInterval(kClipPollMs);
  connect(waitForClip_, &QTimer::timeout, this, &JournalControls::keepWhenClipComplete);
  replayTick_ = new QTimer(this);
  replayTick_->setInterval(kReplayTickMs);
  connect(replayTick_, &QTimer::timeout, this, &JournalControls::showClipPosition);
  createActions(form);
  createMark(form);
  RetranslateOnLanguageChange(form, *this, [this] { retranslate(); });
  retranslate();
}

JournalControls::~JournalControls() = default;

void JournalControls::createActions(TMainForm& form) {
  journalAction_ = new QAction(this);
  journalAction_->setObjectName(QStringLiteral("JournalMenu"));
  markAction_ = new QAction(this);
  markAction_->setObjectName(QStringLiteral("MarkMenu"));
  markAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
  reportAction_ = new QAction(this);
  reportAction_->setObjectName(QStringLiteral("JournalReportMenu"));
  form.AddFileMenuSection({journalAction_, markAction_, reportAction_});
  // The menu's shortcut acts wherever the main window has the keyboard.
  form.addAction(markAction_);
  form.AddToKeyboardMap(markAction_);
  connect(journalAction_, &QAction::triggered, this, &JournalControls::JournalMenuClick);
  connect(markAction_, &QAction::triggered, this, &JournalControls::MarkMenuClick);
  connect(reportAction_, &QAction::triggered, this, &JournalControls::ReportMenuClick);

  markButton_ = new QToolButton();
  markButton_->setObjectName(QStringLiteral("MarkSpeedButton"));
  markButton_->setAutoRaise(true);
  markButton_->setText(QStringLiteral("\u2691"));  // a flag on the picture
  connect(markButton_, &QToolButton::clicked, this, &JournalControls::MarkMenuClick);
  form.AddToolBarButton(markButton_);
}

void JournalControls::createMark(TMainForm& form) {
  mark_ = new QLabel();
  mark_->setObjectName(QStringLiteral("JournalMark"));
  mark_->setAutoFillBackground(true);
  mark_->hide();
  form.AddStatusMark(mark_);
}

void JournalControls::retranslate() {
  journalAction_->setText(InterfaceText("Journal..."));
  markAction_->setText(InterfaceText("Mark"));
  reportAction_->setText(InterfaceText("Journal report..."));
  markButton_->setToolTip(InterfaceText("Mark the picture in the inspection journal (Ctrl+J)"));
}

QString JournalControls::MarkText() const { return mark_->isVisible() ? mark_->text() : QString(); }

void JournalControls::showMark(const QString& text, const QString& colour) {
  mark_->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; padding: 0 3px;").arg(colour));
  // The connection panel is narrow (and narrower in Russian words): a longer text gives
  // way at its end rather than run out of the panel's left edge with its start; the tool
  // tip holds it whole.
  mark_->ensurePolished();  // the font of its style, which the fitting measures
  mark_->setText(text);
  const QFontMetrics metrics = mark_->fontMetrics();
  const int padding = mark_->sizeHint().width() - metrics.horizontalAdvance(text);
  const int room = mark_->parentWidget()->width() - kMarkMargins - std::max(padding, 0);
  if (metrics.horizontalAdvance(text) > room)
    mark_->setText(metrics.elidedText(text, Qt::ElideRight, std::max(room, 0)));
  mark_->setToolTip(text);
  mark_->adjustSize();  // the window keeps the mark in its place at its new size
  mark_->show();
}

bool JournalControls::HoldsThePicture() const { return noteOpen_ || player_->Playing(); }

bool JournalControls::OpenJournal(const QString& path, QString* error) {
  std::unique_ptr<journal::Journal> opened = journal::Journal::open(path, error);
  if (!opened) return false;
  if (window_) window_->close();  // it shows the journal that goes
  journal_ = std::move(opened);
  if (sources_.log) {
    sources_.log(QStringLiteral("Journal %1 open").arg(QDir::toNativeSeparators(journal_->path())) +
                 (journal_->readOnly() ? QStringLiteral(", read-only: %1").arg(journal_->readOnlyReason()) : QString()));
  }
  emit JournalChanged();
  return true;
}

bool JournalControls::askForJournal() {
  const std::optional<QString> path = AskJournalFile(&form_);
  if (!path) return false;
  QString error;
  if (!OpenJournal(*path, &error)) {
    QMessageBox::warning(&form_, InterfaceText("Journal"),
                         InterfaceText("The journal could not be opened: %1").arg(error));
    return false;
  }
  return true;
}

void JournalControls::JournalMenuClick() {
  // With a journal open its window comes up; another journal is opened from there.
  if (journal_ || askForJournal()) ShowJournalWindow();
}

void JournalControls::OpenAnotherJournal() {
  if (askForJournal()) ShowJournalWindow();
}

void JournalControls::ShowJournalWindow() {
  if (!journal_) {
    if (!askForJournal()) return;
  }
  if (!window_) {
    window_ = new JournalWindow(*journal_, &form_);
    connect(window_, &JournalWindow::PlayRequested, this, &JournalControls::PlayClip);
    connect(window_, &JournalWindow::ReportRequested, this, &JournalControls::ReportMenuClick);
    connect(window_, &JournalWindow::OtherJournalRequested, this, &JournalControls::OpenAnotherJournal,
            Qt::QueuedConnection);  // the window closes when another journal opens
    connect(this, &JournalControls::EntryKept, window_, &JournalWindow::Refresh);
    // Ctrl+J marks from the journal window too (the picture is the main window's).
    window_->addAction(markAction_);
  }
  ShowInFront(window_, &form_);
}

void JournalControls::MarkMenuClick() {
  if (noteOpen_) return;
  if (player_->Playing()) {
    // The picture on show is an entry's clip, not the unit's: it has a time and unit of its own.
    showMark(InterfaceText("A clip is playing: mark when it has ended"), QStringLiteral("#a04000"));
    return;
  }
  if (!form_.DrawingControl().HasPicture()) return;  // nothing on show is no picture to keep
  // The moment and the picture are the operator's press, whatever is asked after it.
  PendingMark mark;
  mark.markUs = sources_.timelineUs();
  mark.giveUpAt = std::chrono::steady_clock::now() + journal::kClipAfter + kClipGrace;
  mark.content.picture = form_.ExportedPicture();
  mark.content.time = QDateTime::fromMSecsSinceEpoch(mark.markUs / 1000, Qt::UTC);
  mark.content.replayFile = sources_.replayFile;
  if (sources_.unit) mark.content.unit = sources_.unit();
  noteOpen_ = true;  // the picture stands as marked while it is asked about
  if (!journal_ && !askForJournal()) {
    noteOpen_ = false;
    return;
  }
  if (journal_->readOnly()) {
    noteOpen_ = false;
    QMessageBox::warning(&form_, InterfaceText("Journal"),
                         InterfaceText("The journal is read-only: %1").arg(journal_->readOnlyReason()));
    return;
  }
  askNote(std::move(mark));
}

void JournalControls::askNote(PendingMark mark) {
  auto* box = new NoteBox(&form_);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Under the picture, so that the picture being noted stays in sight.
  const QWidget& picture = form_.DrawingControl();
  box->adjustSize();
  box->move(picture.mapToGlobal(QPoint(0, picture.height() + kNoteBoxGap)));
  showMark(InterfaceText("Marked: write a note"), QStringLiteral("#004080"));
  connect(box, &QDialog::finished, this, [this, box, mark = std::move(mark)]() mutable {
    noteOpen_ = false;
    mark.content.note = box->Note();
    pending_.push_back(std::move(mark));
    showMark(InterfaceText("Marked: keeping the seconds after it"), QStringLiteral("#004080"));
    keepWhenClipComplete();
    if (!pending_.empty()) waitForClip_->start();
  });
  box->open();
}

void JournalControls::keepWhenClipComplete() {
  const auto now = std::chrono::steady_clock::now();
  while (!pending_.empty()) {
    PendingMark& mark = pending_.front();
    const std::int64_t lastUs = mark.markUs + Us(journal::kClipAfter).count();
    if (!recent_.reached(lastUs) && now < mark.giveUpAt) break;
    PendingMark taken = std::move(mark);
    pending_.pop_front();
    keep(taken);
  }
  if (pending_.empty()) waitForClip_->stop();
}

void JournalControls::KeepPendingMarks() {
  waitForClip_->stop();
  while (!pending_.empty()) {
    PendingMark mark = std::move(pending_.front());
    pending_.pop_front();
    keep(mark, Telling::InTheLogOnly);
  }
}

void JournalControls::keep(PendingMark& mark, Telling telling) {
  std::string clipError;
  std::size_t screens = 0;
  const record::CaptureHeader header = sources_.clipHeader ? sources_.clipHeader() : record::CaptureHeader{};
  mark.content.clip = recent_.clipAround(mark.markUs, header, &clipError, &screens);
  QString error;
  const std::optional<qint64> id = journal_ ? journal_->addEntry(mark.content, &error) : std::nullopt;
  if (!id) {
    if (!journal_) error = InterfaceText("no journal is open");
    showMark(InterfaceText("The mark was not kept"), QStringLiteral("#b00000"));
    if (sources_.log) sources_.log(QStringLiteral("Journal: the mark was not kept: %1").arg(error));
    if (telling == Telling::ByBox)
      QMessageBox::warning(&form_, InterfaceText("Journal"), InterfaceText("The mark was not kept: %1").arg(error));
    return;
  }
  const std::optional<journal::Entry> entry = journal_->entry(*id);
  const int number = entry ? entry->number : 0;
  showMark(InterfaceText("Journal entry %1 kept").arg(number), QStringLiteral("#006000"));
  if (sources_.log) {
    const QString clipText = screens > 0 ? QStringLiteral("a clip of %1 screens").arg(screens)
                                         : QStringLiteral("no clip (%1)").arg(QString::fromStdString(clipError));
    sources_.log(QStringLiteral("Journal: entry %1 kept in %2 with %3")
                     .arg(number)
                     .arg(QDir::toNativeSeparators(journal_->path()), clipText));
  }
  emit EntryKept(*id);
}

void JournalControls::PlayClip(qint64 id) {
  if (!journal_ || noteOpen_) return;
  const std::optional<journal::Entry> entry = journal_->entry(id);
  if (!entry) return;
  QString error;
  playingNumber_ = entry->number;
  if (!player_->Play(entry->content.clip, &error)) {
    QMessageBox::warning(window_ ? static_cast<QWidget*>(window_) : &form_, InterfaceText("Journal"),
                         InterfaceText("The clip cannot be played: %1").arg(error));
    return;
  }
  replayTick_->start();
  showClipPosition();
  // The clip plays in the main picture: the journal window, which the window manager keeps
  // above the main window, steps aside until the clip has ended.
  if (window_) window_->StepAside();
  form_.activateWindow();
}

void JournalControls::showClipPosition() {
  // As a replay of a capture is marked: a clip must not pass for the live unit. The mark
  // sits in the narrow connection panel: the entry's name gives way in its middle, so
  // that "Replay" and the time always show.
  const QString name = InterfaceText("journal entry %1").arg(playingNumber_);
  const QString time = record::ElapsedClock(player_->PositionUs());
  const QString whole = InterfaceText("Replay: %1, %2").arg(name, time);
  showMark(whole, QStringLiteral("#0040a0"));
  const QFontMetrics metrics = mark_->fontMetrics();
  const int room = mark_->parentWidget()->width() - kMarkMargins;
  if (metrics.horizontalAdvance(whole) > room) {
    const int nameRoom = room - metrics.horizontalAdvance(InterfaceText("Replay: %1, %2").arg(QString(), time));
    mark_->setText(
        InterfaceText("Replay: %1, %2").arg(metrics.elidedText(name, Qt::ElideMiddle, std::max(nameRoom, 0)), time));
    mark_->adjustSize();
  }
  mark_->setToolTip(whole);
}

void JournalControls::clipEnded() {
  replayTick_->stop();
  mark_->hide();
  if (window_) window_->ComeBack(&form_);
}

namespace {

std::optional<QString> AskReportFile(QWidget* parent, const QString& journalPath) {
  const std::unique_ptr<QFileDialog> dialog(NewFileDialog(parent, InterfaceText("Journal report")));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setDefaultSuffix(QStringLiteral("pdf"));
  dialog->setNameFilters(InterfaceText("PDF (*.pdf);;HTML (*.html *.htm)").split(QStringLiteral(";;")));
  const QFileInfo journal(journalPath);
  dialog->setDirectory(journal.absolutePath());
  dialog->selectFile(journal.completeBaseName() + QStringLiteral(".pdf"));
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
  QString path = dialog->selectedFiles().constFirst();
  // The filter chosen decides where the name does not: "report" with HTML chosen is HTML.
  if (!report::ReportFormatOf(path))
    path += dialog->selectedNameFilter().startsWith(QStringLiteral("HTML")) ? QStringLiteral(".html")
                                                                            : QStringLiteral(".pdf");
  return path;
}

// The report speaks the language the operator reads the program in.
report::ReportLanguage ReportLanguageNow() {
  return CurrentInterfaceLanguage() == InterfaceLanguage::Russian ? report::ReportLanguage::Russian
                                                                  : report::ReportLanguage::English;
}

}  // namespace

void JournalControls::ReportMenuClick() {
  if (!journal_ && !askForJournal()) return;
  QWidget* parent = window_ && window_->isVisible() ? static_cast<QWidget*>(window_) : &form_;
  const std::optional<QString> path = AskReportFile(parent, journal_->path());
  if (!path) return;
  if (const QString clash = report::OverwritesJournal(*path, journal_->path()); !clash.isEmpty()) {
    QMessageBox::warning(parent, InterfaceText("Journal report"), clash);
    return;
  }
  QString error;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool written = report::WriteJournalReport(*journal_, *path, ReportLanguageNow(), &error);
  QApplication::restoreOverrideCursor();
  if (!written) {
    QMessageBox::warning(parent, InterfaceText("Journal report"),
                         InterfaceText("The report was not written: %1").arg(error));
    return;
  }
  if (sources_.log) sources_.log(QStringLiteral("Journal report written to %1").arg(QDir::toNativeSeparators(*path)));
  showMark(InterfaceText("Report written"), QStringLiteral("#006000"));
}

}  // namespace qx::app
