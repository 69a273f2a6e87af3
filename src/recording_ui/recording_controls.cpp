#include "recording_ui/recording_controls.h"

#include <memory>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <sys/stat.h>

#include "files/file_name.h"
#include "ui/file_dialogs.h"
#include "ui/interface_language.h"
#include "panel/main_form.h"
#include "record/capture_sink.h"
#include "record/elapsed_clock.h"
#include "record/files_in_use.h"

namespace qx::app {

namespace {

// Long enough to be read after the box that says the same is closed.
constexpr int kRecordingEndMessageMs = 15000;

// In English for the log, and the key of its row in the interface texts for the window.
const char* endReason(record::RecordingEnd end) {
  switch (end) {
    case record::RecordingEnd::Stopped: return "stopped";
    case record::RecordingEnd::UnitsGone: return "the unit was unplugged";
    case record::RecordingEnd::DiskTooSlow: return "the disk could not keep up";
    case record::RecordingEnd::WriteFailed: return "writing failed";
    case record::RecordingEnd::FileDeleted: return "the file was deleted";
  }
  return "";
}

void ShowRecordingErrorBox(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox::critical(parent, caption, text);
}

bool AskToReplace(QWidget* parent, const QString& path) {
  return QMessageBox::question(parent, InterfaceText("Recording"),
                               InterfaceText("%1 exists already.\nReplace it?").arg(files::ShownName(path)),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

std::unique_ptr<record::CaptureSink> OpenCaptureFile(const QString& path, record::ExistingFile existing,
                                                     std::string* error) {
  return record::createFileSink(files::NameBytes(path).toStdString(), error, existing);
}

bool RecordingNameTaken(const QString& path) {
  struct stat info {};
  return ::lstat(files::NameBytes(path).constData(), &info) == 0;
}

bool IsRegularRecordingFile(const QString& path) {
  struct stat info {};
  return ::stat(files::NameBytes(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

RecordingPrompts DialogRecordingPrompts() { return {ShowRecordingErrorBox, AskToReplace}; }

QString RecordingFilePath(const QString& folder, const QDateTime& when) {
  const QDir dir(folder);
  const QString stem = QStringLiteral("qx4470-") + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString path = dir.filePath(stem + QStringLiteral(".qxcap"));
  for (int counter = 2; RecordingNameTaken(path); ++counter)
    path = dir.filePath(QStringLiteral("%1-%2.qxcap").arg(stem).arg(counter));
  return path;
}

namespace {

// A recorder listener, called on one of the recorder's threads, that calls `handler` of
// the controls on the main thread, if they are still there by then.
template <typename Handler>
auto OnMainThread(RecordingControls* controls, Handler handler) {
  return [self = QPointer<RecordingControls>(controls), handler](const auto& heard) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, handler, heard] {
          if (self) (self.data()->*handler)(heard);
        },
        Qt::QueuedConnection);
  };
}

}  // namespace

RecordingControls::RecordingControls(TMainForm& form, record::CaptureRecorder& recorder, HeaderSource header,
                                     LogSink log)
    : QObject(&form),
      form_(form),
      recorder_(recorder),
      header_(std::move(header)),
      log_(std::move(log)),
      prompts_(DialogRecordingPrompts()),
      openSink_(OpenCaptureFile) {
  askFile_ = [](QWidget* parent) -> std::optional<QString> {
    // The program's own dialog: it never reads the files it lists (see file_dialogs.h).
    const std::unique_ptr<QFileDialog> dialog(NewFileDialog(parent, QStringLiteral("Record to file")));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QStringLiteral("qxcap"));
    dialog->setNameFilters({QStringLiteral("Captures (*.qxcap)"), QStringLiteral("All files (*)")});
    // The controls ask before replacing a file themselves, whoever named it.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
    return dialog->selectedFiles().constFirst();
  };
  createActions(form);
  createMark(form);
  // The recorder ends a recording by itself on its own thread; the window hears of it here.
  // The ending is heard on whatever thread found it (the data thread, when the queue
  // overflows): said at once, not after the queued screens have gone to a slow disk.
  recorder_.setEndListener(OnMainThread(this, &RecordingControls::endedByItself));
  recorder_.setEndingListener(OnMainThread(this, &RecordingControls::endingByItself));
  recorder_.setFileListener(OnMainThread(this, &RecordingControls::fileMoved));
  recorder_.setNoticeListener(OnMainThread(this, &RecordingControls::storageNotice));
  patience_ = new QTimer(this);
  patience_->setSingleShot(true);
  patience_->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(record::CaptureRecorder::kWriterPatience));
  connect(patience_, &QTimer::timeout, this, &RecordingControls::giveUpOnTheWriter);
  // File, Exit, the close box and SIGTERM all end in the event loop's end: the file is
  // closed there, while the log still exists.
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
    quitting_ = true;  // no box then: nobody would answer it, and the end must not wait
    StopRecording();
  });
  RetranslateOnLanguageChange(form, *this, [this] { retranslate(); });
  retranslate();
}

RecordingControls::~RecordingControls() {
  recorder_.setEndListener({});
  recorder_.setEndingListener({});
  recorder_.setFileListener({});
  recorder_.setNoticeListener({});
  StopRecording();
}

void RecordingControls::createActions(TMainForm& form) {
  recordAction_ = new QAction(this);
  recordAction_->setObjectName(QStringLiteral("RecordMenu"));
  recordAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  recordAction_->setShortcutContext(Qt::ApplicationShortcut);
  recordToFileAction_ = new QAction(this);
  recordToFileAction_->setObjectName(QStringLiteral("RecordToFileMenu"));
  form.AddFileMenuSection({recordAction_, recordToFileAction_});
  form.addAction(recordAction_);  // the shortcut works with the menu closed
  form.AddToKeyboardMap(recordAction_);
  connect(recordAction_, &QAction::triggered, this, &RecordingControls::RecordMenuClick);
  connect(recordToFileAction_, &QAction::triggered, this, &RecordingControls::RecordToFileMenuClick);

  recordButton_ = new QToolButton();
  recordButton_->setObjectName(QStringLiteral("RecordSpeedButton"));
  recordButton_->setAutoRaise(true);
  recordButton_->setCheckable(true);
  connect(recordButton_, &QToolButton::clicked, this, [this] {
    RecordMenuClick();
    showState();  // a refused start leaves the button up
  });
  form.AddToolBarButton(recordButton_);
}

void RecordingControls::createMark(TMainForm& form) {
  mark_ = new QLabel();
  mark_->setObjectName(QStringLiteral("RecordingMark"));
  mark_->setAutoFillBackground(true);
  mark_->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold; padding: 0 3px;"));
  mark_->hide();
  form.AddStatusMark(mark_);
  tick_ = new QTimer(this);
  tick_->setInterval(500);
  connect(tick_, &QTimer::timeout, this, &RecordingControls::showState);
}

void RecordingControls::retranslate() {
  recordToFileAction_->setText(InterfaceText("Record to file..."));
  recordButton_->setToolTip(InterfaceText("Record the screen stream (Ctrl+R)"));
  showState();
}

QString RecordingControls::MarkText() const {
  return QStringLiteral("\u25CF ") + InterfaceText("REC") + QLatin1Char(' ') + record::ElapsedClock(recorder_.elapsedUs());
}

bool RecordingControls::Recording() const { return recorder_.recording(); }

void RecordingControls::showState() {
  const bool on = recorder_.recording();
  recordAction_->setText(InterfaceText(on ? "Stop recording" : "Record"));
  recordToFileAction_->setEnabled(!on);
  recordButton_->setChecked(on);
  recordButton_->setText(on ? QStringLiteral("\u25A0") : QStringLiteral("\u25CF"));
  if (on) {
    mark_->setText(MarkText());
    mark_->adjustSize();  // the window keeps the mark in its place at its new size
  }
  mark_->setVisible(on);
  if (on && !tick_->isActive()) tick_->start();
  if (!on) tick_->stop();
}

bool RecordingControls::StartRecording(const QString& path, record::ExistingFile existing,
                                       record::AtUnplug atUnplug, QString* why) {
  if (recorder_.recording()) return false;
  if (ending_) endedByItself({});  // the last one's file first, within the writer's patience
  std::string error;
  auto sink = openSink_(path, existing, &error);
  // A recording that goes on across unplugs runs unattended: it rides out storage trouble
  // too, where one started from the window ends and says so.
  const record::OnTrouble onTrouble =
      atUnplug == record::AtUnplug::GoOn ? record::OnTrouble::RideOut : record::OnTrouble::End;
  if (!sink || !recorder_.start(std::move(sink), header_(), &error, atUnplug, onTrouble)) {
    if (why) *why = QString::fromStdString(error);
    const QString line = QStringLiteral("Cannot record to %1: %2").arg(files::ShownName(path), QString::fromStdString(error));
    log_(line);
    emit Trouble(line);
    showState();
    return false;
  }
  path_ = path;
  deleted_ = false;
  log_(QStringLiteral("Recording to %1").arg(files::ShownName(path)));
  showState();
  return true;
}

void RecordingControls::StopRecording() {
  if (ending_) {
    endedByItself({});
    return;
  }
  if (!recorder_.recording()) return;
  const record::RecordingSummary summary = recorder_.stop();
  logEnd(summary);
  showState();
  if (summary.writerGivenUp && !quitting_) sayEndInTheWindow(summary);
}

void RecordingControls::endingByItself(record::RecordingEnd end) {
  if (ending_ || path_.isEmpty()) return;
  ending_ = end;
  const QString line = QStringLiteral("Recording ended (%1); closing %2").arg(QString::fromUtf8(endReason(end)), files::ShownName(path_));
  log_(line);
  emit Trouble(line);
  form_.statusBar()->showMessage(
      InterfaceText("Recording ended (%1): %2").arg(InterfaceText(endReason(end)), files::ShownName(path_)),
      kRecordingEndMessageMs);
  showState();
  patience_->start();  // a writer stuck in a write would hold the file's count for ever
}

void RecordingControls::fileMoved(const record::FileWhereabouts& whereabouts) {
  if (path_.isEmpty()) return;
  QString line;
  QString shown;
  if (whereabouts.deleted) {
    line = QStringLiteral("The file being recorded, %1, was deleted: what it held is lost").arg(files::ShownName(path_));
    shown = InterfaceText("The file being recorded, %1, was deleted").arg(files::ShownName(path_));
    deleted_ = true;
  } else if (!whereabouts.movedTo.empty()) {
    const QString now = files::NameFromBytes(QByteArrayView(whereabouts.movedTo));
    line = QStringLiteral("The file being recorded, %1, was renamed to %2; recording goes on there").arg(files::ShownName(path_), files::ShownName(now));
    shown = InterfaceText("The file being recorded was renamed to %1").arg(files::ShownName(now));
    path_ = now;
  } else {
    return;
  }
  log_(line);
  emit Trouble(line);
  if (!quitting_) form_.statusBar()->showMessage(shown, kRecordingEndMessageMs);
}

void RecordingControls::storageNotice(const std::string& line) { storageTrouble(QString::fromStdString(line)); }

void RecordingControls::storageTrouble(const QString& line) {
  if (path_.isEmpty()) return;
  log_(line);
  emit Trouble(line);
  if (!quitting_) form_.statusBar()->showMessage(line, kRecordingEndMessageMs);
}

void RecordingControls::giveUpOnTheWriter() {
  if (!ending_) return;
  const record::RecordingSummary summary = recorder_.stop(std::chrono::milliseconds(0));
  ending_.reset();
  logEnd(summary);
  showState();
  sayEndInTheWindow(summary);
}

void RecordingControls::endedByItself(const record::RecordingSummary&) {
  if (!ending_) return;  // given up on already
  patience_->stop();
  // stop() collects the recorder's thread and gives the summary the listener had, with
  // what was lost counted.
  const record::RecordingSummary summary = recorder_.stop();
  ending_.reset();
  logEnd(summary);
  showState();
  sayEndInTheWindow(summary);
}

void RecordingControls::sayEndInTheWindow(const record::RecordingSummary& summary) {
  // The operator may be watching the picture, not the log: a recording that stopped
  // without being asked to is said where it was started.
  if (quitting_) return;
  const QString reason = InterfaceText(endReason(summary.end));
  const QString shown = files::ShownName(path_);
  form_.statusBar()->showMessage(InterfaceText("Recording ended (%1): %2").arg(reason, shown),
                                 kRecordingEndMessageMs);
  QString text = InterfaceText("The recording into %1 has ended: %2.").arg(shown, reason);
  if (!summary.error.empty()) text += QLatin1Char('\n') + QString::fromStdString(summary.error);
  if (summary.screensLost > 0) text += QLatin1Char('\n') + InterfaceText("%1 screens were lost.").arg(summary.screensLost);
  if (prompts_.ShowError) prompts_.ShowError(&form_, InterfaceText("Recording"), text);
}

void RecordingControls::startFromWindow(const QString& path, record::ExistingFile existing) {
  QString why;
  if (StartRecording(path, existing, record::AtUnplug::End, &why) || !prompts_.ShowError) return;
  prompts_.ShowError(&form_, InterfaceText("Recording"),
                     InterfaceText("Cannot record to %1:\n%2").arg(files::ShownName(path), why));
}

void RecordingControls::refuseStart(const QString& path, const QString& why) {
  const QString line = QStringLiteral("Cannot record to %1: %2").arg(files::ShownName(path), why);
  log_(line);
  emit Trouble(line);
  if (prompts_.ShowError)
    prompts_.ShowError(&form_, InterfaceText("Recording"),
                       InterfaceText("Cannot record to %1:\n%2").arg(files::ShownName(path), why));
}

void RecordingControls::logEnd(const record::RecordingSummary& summary) {
  const QString size = QString::number(double(summary.bytes) / 1e6, 'f', 1);
  // What is really on disk: a file deleted while it was written holds nothing for anyone.
  const bool gone = summary.whereabouts.deleted || deleted_;
  QString line = gone ? QStringLiteral("Recording ended (%1): no screens on disk, %2 s; %3 was deleted")
                            .arg(QString::fromUtf8(endReason(summary.end)),
                                 QString::number(double(summary.durationUs) / 1e6, 'f', 1), files::ShownName(path_))
                      : QStringLiteral("Recording ended (%1): %2 screens, %3 s, %4 MB in %5")
                            .arg(QString::fromUtf8(endReason(summary.end)))
                            .arg(summary.screens)
                            .arg(QString::number(double(summary.durationUs) / 1e6, 'f', 1), size, files::ShownName(path_));
  if (!summary.error.empty()) line += QStringLiteral(" (%1)").arg(QString::fromStdString(summary.error));
  // Storage repaired under the recording: it went on in numbered files beside the first.
  if (summary.files.size() > 1) {
    QStringList names;
    for (const std::string& file : summary.files) names << files::ShownName(files::NameFromBytes(QByteArrayView(file)));
    line += QStringLiteral("; written to %1 files: %2").arg(summary.files.size()).arg(names.join(QStringLiteral(", ")));
  }
  if (summary.screensLost > 0) line += QStringLiteral("; %1 screens lost").arg(summary.screensLost);
  // The disk refused even the gap's own line: the log is the only place that says it.
  if (!summary.unwrittenGap.empty())
    line += QStringLiteral("; the disk refused the last gap's line, so the file does not mark it: %1")
                .arg(QString::fromStdString(summary.unwrittenGap));
  screensLost_ += summary.screensLost + (gone ? summary.screens : 0);
  if (!summary.closedProperly) line += QStringLiteral("; the file ends after its last complete chunk");
  log_(line);
  // Whoever started the program unattended hears of an end nobody asked for, and of
  // anything lost.
  if (summary.end != record::RecordingEnd::Stopped || !summary.closedProperly || gone || summary.screensLost > 0 ||
      !summary.unwrittenGap.empty())
    emit Trouble(line);
  deleted_ = false;
}

void RecordingControls::RecordMenuClick() {
  if (recorder_.recording()) {
    StopRecording();
    return;
  }
  const std::optional<QString> folder = form_.SnapshotFolder();
  if (!folder) return;
  // A name of its own: should one appear meanwhile, it is kept, not replaced.
  startFromWindow(RecordingFilePath(*folder, QDateTime::currentDateTime()), record::ExistingFile::Refuse);
}

void RecordingControls::RecordToFileMenuClick() {
  if (recorder_.recording() || !askFile_) return;
  const std::optional<QString> path = askFile_(&form_);
  if (!path) return;
  // Qt's dialog does not list a file whose name's bytes are not text, and a name typed in
  // is text: U+FFFD in it is most likely such a name copied from where it was shown with
  // U+FFFD for its bytes, and would record into another file, so none is taken.
  if (path->contains(QChar::ReplacementCharacter)) {
    refuseStart(*path, InterfaceText("the name holds the character \uFFFD, which stands in for bytes that are not "
                                     "text; the file dialog cannot name such a file exactly: rename the file or its "
                                     "folder, or record with --record"));
    return;
  }
  // Refused before the question: a Yes must never be the way to destroy the capture
  // being replayed.
  if (const std::string why = record::WritingWouldDestroyOpenFile(files::NameBytes(*path).toStdString());
      !why.empty()) {
    refuseStart(*path, QString::fromStdString(why));
    return;
  }
  if (IsRegularRecordingFile(*path) && (!prompts_.AskReplace || !prompts_.AskReplace(&form_, *path))) return;
  startFromWindow(*path, record::ExistingFile::Replace);
}

}  // namespace qx::app
