/*
 * Builds the File menu's video export. VideoExportControls adds an action; a click asks the
 * prompts for a capture, format and scale, then for an output name, and starts the VideoExportJob
 * behind a window-modal progress dialog. The job's Progress signal moves the bar. Its Finished
 * signal deletes the dialog, re-enables the action and reports through the message prompt.
 * lastChoice_, lastOutput_ and outputFolder_ carry earlier answers into the next proposal, and the
 * functions in the anonymous namespace are the dialog-based prompts that DialogVideoExportPrompts
 * bundles.
 */
#include "recording_ui/video_export_dialog.h"

#include <memory>

#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QUrl>

#include "ui/file_dialogs.h"
#include "panel/main_form.h"
#include "ui/interface_language.h"

namespace qx::app {

namespace {

// Created like the program's save dialog: the toolkit's own widget dialog.
std::optional<QString> AskCaptureFile(QWidget* parent, const QString& start) {
  // The program's own dialog: it never reads the files it lists (see file_dialogs.h).
  const std::unique_ptr<QFileDialog> owned(NewFileDialog(parent, InterfaceText("Choose a capture")));
  // The unique_ptr owns the dialog and deletes it when the function returns, after its answer has
  // been read.
  QFileDialog& dialog = *owned;
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // The filters are translated as one string and split at ";;", so a translation must keep that
  // separator to keep the two filters apart.
  dialog.setNameFilters(InterfaceText("Captures (*.qxcap);;All files (*)").split(QStringLiteral(";;")));
  if (!start.isEmpty()) dialog.selectFile(start);
  // A cancelled dialog, or an accepted one with no selection, gives nothing, and the caller then
  // leaves the capture field as it was.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

std::optional<VideoExportChoice> AskChoiceByDialog(QWidget* parent, const VideoExportChoice& proposed,
                                                   const QString& current) {
  // Every widget below is parented to this stack dialog and dies with it. The lambdas capture
  // locals by reference, which holds because they only run inside dialog.exec() below.
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("VideoExportDialog"));
  dialog.setWindowTitle(InterfaceText("Export video"));
  // A capture remembered from the last export wins over the current recording; with neither, the
  // field starts empty.
  auto* capture = new QLineEdit(proposed.capture.isEmpty() ? current : proposed.capture, &dialog);
  // The placeholder shows only while the field is empty, and an empty field stands for the current
  // recording, as the return below makes it.
  capture->setPlaceholderText(current.isEmpty() ? QString() : InterfaceText("(the current recording)"));
  capture->setMinimumWidth(360);
  auto* browse = new QPushButton(InterfaceText("Browse..."), &dialog);
  QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
    if (const auto chosen = AskCaptureFile(&dialog, capture->text())) capture->setText(*chosen);
  });
  auto* captureRow = new QHBoxLayout;
  captureRow->addWidget(capture, 1);
  captureRow->addWidget(browse);
  auto* format = new QComboBox(&dialog);
  format->addItems({InterfaceText("GIF (16 colours, exact)"), InterfaceText("MP4 (H.264 4:4:4, full colour)"),
                    InterfaceText("MP4 compatible (H.264 4:2:0, plays in browsers)")});
  // Index 0 is GIF, 1 is MP4 4:4:4 and 2 is MP4 4:2:0. For example, mp4 true with compatible false
  // selects 1; compatible alone, without mp4, still selects 0.
  format->setCurrentIndex(proposed.mp4 ? (proposed.compatible ? 2 : 1) : 0);
  auto* scale = new QComboBox(&dialog);
  scale->addItems({QStringLiteral("1:1"), QStringLiteral("2:1")});
  // Any scale other than 2 shows as 1:1.
  scale->setCurrentIndex(proposed.scale == 2 ? 1 : 0);
  auto* buttons = new QDialogButtonBox(&dialog);
  buttons->addButton(InterfaceText("Export"), QDialogButtonBox::AcceptRole);
  buttons->addButton(InterfaceText("Cancel"), QDialogButtonBox::RejectRole);
  // Accepted is routed through this check instead of straight to accept(), so a missing capture
  // keeps the dialog open.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    // Text of only spaces counts as empty. It is refused only when there is also no current
    // recording to fall back to.
    if (capture->text().trimmed().isEmpty() && current.isEmpty()) {
      QMessageBox::warning(&dialog, dialog.windowTitle(), InterfaceText("Choose a capture file first."));
      return;
    }
    dialog.accept();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* form = new QFormLayout(&dialog);
  form->addRow(InterfaceText("Capture:"), captureRow);
  form->addRow(InterfaceText("Format:"), format);
  form->addRow(InterfaceText("Scale:"), scale);
  form->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QString chosen = capture->text().trimmed();
  // Maps the indices back: 0 gives mp4 false and compatible false, 1 gives mp4 true and compatible
  // false, 2 gives both true. Trimmed empty text becomes `current`.
  return VideoExportChoice{chosen.isEmpty() ? current : chosen, format->currentIndex() >= 1,
                           scale->currentIndex() == 1 ? 2 : 1, format->currentIndex() == 2};
}

void ShowMessageBox(QWidget* parent, const QString& caption, const QString& text, bool error,
                    const QString& written) {
  // Errors, and successes that name no file, use the plain static boxes; only a success with a
  // written file gets the folder button.
  if (error || written.isEmpty()) {
    if (error)
      QMessageBox::critical(parent, caption, text);
    else
      QMessageBox::information(parent, caption, text);
    return;
  }
  QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, parent);
  QPushButton* open = box.addButton(InterfaceText("Open folder"), QMessageBox::ActionRole);
  // Ok stays the default, so Enter closes the box without opening a folder.
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
  // The desktop's own file manager, as the user's other programs open folders.
  if (box.clickedButton() == open)
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(written).absolutePath()));
}

// The video's proposed name: the last video's, else the capture's, with the format's
// extension; in the folder of the last video made (kept from run to run), else beside it.
QString ProposedOutput(const QString& last, const QString& folder, const VideoExportChoice& choice) {
  // For example, with last empty, folder "/v", capture "/c/run.1.qxcap" and GIF, this gives
  // "/v/run.1.gif". With last "/a/x.mp4" and GIF it gives "/a/x.gif", ignoring folder.
  const QString suffix = choice.mp4 ? QStringLiteral("mp4") : QStringLiteral("gif");
  const QFileInfo base(last.isEmpty() ? choice.capture : last);
  const QDir where = last.isEmpty() && !folder.isEmpty() ? QDir(folder) : base.dir();
  return where.filePath(base.completeBaseName() + u'.' + suffix);
}

}  // namespace

VideoExportPrompts DialogVideoExportPrompts() {
  // The output name reuses the program's save-name prompt; the other two are this file's dialogs.
  return {AskChoiceByDialog, DialogPrompts().AskFileName, ShowMessageBox};
}

// The real dialogs are the default; SetPrompts may replace them later. The action's text comes
// from Retranslate, run now and again on each language change.
VideoExportControls::VideoExportControls(TMainForm& form, CurrentCapture current, RecordingNow recordingNow)
    : QObject(&form), form_(form), current_(std::move(current)), recordingNow_(std::move(recordingNow)),
      prompts_(DialogVideoExportPrompts()) {
  action_ = new QAction(this);
  action_->setObjectName(QStringLiteral("ExportVideoMenu"));
  form.AddFileMenuSection({action_});
  connect(action_, &QAction::triggered, this, &VideoExportControls::ExportVideoMenuClick);
  // Both job signals are emitted on the export thread and arrive here queued.
  connect(&job_, &VideoExportJob::Progress, this, &VideoExportControls::ShowProgress);
  connect(&job_, &VideoExportJob::Finished, this, &VideoExportControls::ExportFinished);
  RetranslateOnLanguageChange(form, *this, [this] { Retranslate(); });
  Retranslate();
}

void VideoExportControls::Retranslate() { action_->setText(InterfaceText("Export video...")); }

void VideoExportControls::ExportVideoMenuClick() {
  // A second click while an export runs does nothing, and so does a click when either prompt is
  // unset.
  if (job_.IsRunning() || !prompts_.AskChoice || !prompts_.AskOutput) return;
  const QString current = current_ ? current_() : QString();
  const std::optional<VideoExportChoice> choice = prompts_.AskChoice(&form_, lastChoice_, current);
  if (!choice) return;
  // Kept as soon as the user accepts, even if the save dialog is then cancelled, so the next
  // opening proposes the same answers.
  lastChoice_ = *choice;
  const QString suffix = choice->mp4 ? QStringLiteral("mp4") : QStringLiteral("gif");
  const std::optional<QString> output = prompts_.AskOutput(
      &form_, {InterfaceText("Save the video"), ProposedOutput(lastOutput_, outputFolder_, *choice), suffix,
               {choice->mp4 ? QStringLiteral("MP4 (*.mp4)") : QStringLiteral("GIF (*.gif)"),
                QStringLiteral("All files (*)")}});
  if (!output) return;
  // Set before the job starts, because ExportFinished names this file in its message.
  lastOutput_ = *output;

  // A 0..0 range shows a busy bar until ShowProgress sets a maximum.
  progress_ = new QProgressDialog(InterfaceText("Exporting %1 ...").arg(QFileInfo(*output).fileName()),
                                  InterfaceText("Cancel"), 0, 0, &form_);
  progress_->setObjectName(QStringLiteral("VideoExportProgress"));
  progress_->setWindowTitle(InterfaceText("Export video"));
  progress_->setWindowModality(Qt::WindowModal);
  progress_->setMinimumDuration(0);
  // With auto close and auto reset off, reaching the maximum leaves the dialog standing; only
  // ExportFinished removes it.
  progress_->setAutoClose(false);
  progress_->setAutoReset(false);
  // Cancel only raises the job's flag. The dialog stays until Finished arrives with cancelled set.
  connect(progress_, &QProgressDialog::canceled, &job_, &VideoExportJob::Cancel);
  progress_->show();
  // Re-enabled only in ExportFinished, which matches the IsRunning check above.
  action_->setEnabled(false);
  // The current recording's path goes to the job as the file still being written only when there
  // is one and recordingNow_ reports it running; otherwise it is empty.
  const bool stillRecording = !current.isEmpty() && recordingNow_ && recordingNow_();
  // Compatible is passed only together with MP4.
  job_.Start({{choice->capture}, *output, choice->scale, stillRecording ? current : QString(),
              choice->mp4 && choice->compatible});
}

void VideoExportControls::ShowProgress(qint64 done, qint64 total) {
  // The QPointer is null once the dialog is deleted, so a late report does nothing; a zero total
  // leaves the bar busy.
  if (!progress_ || total <= 0) return;
  // The bar counts in thousandths, so any number of screens fits its int range.
  progress_->setMaximum(1000);
  // The product is taken in 64 bits; for example, 750 of 3000 screens gives 250.
  progress_->setValue(static_cast<int>(done * 1000 / total));
}

void VideoExportControls::ExportFinished(bool done, bool cancelled, const QString& error, const QString& notes) {
  // Gone before the message box opens, not at the next turn of the event loop: a box
  // that waits for an answer would leave the progress dialog standing behind it.
  delete progress_.data();
  action_->setEnabled(true);
  // The action is re-enabled before this return, so a cancelled export, which shows no message,
  // still frees the menu entry.
  if (!prompts_.ShowMessage || cancelled) return;
  const QString caption = InterfaceText("Export video");
  if (!done) {
    // An empty `written` gives the error box without a folder button.
    prompts_.ShowMessage(&form_, caption, InterfaceText("The video could not be made:\n%1").arg(error), true, {});
    return;
  }
  QString text = InterfaceText("Video written: %1").arg(lastOutput_);
  if (!notes.isEmpty()) text += QStringLiteral("\n\n") + notes;
  // Changes only on success. ProposedOutput uses it only while lastOutput_ is empty, for example
  // after SetOutputFolder restores it at start-up.
  outputFolder_ = QFileInfo(lastOutput_).absolutePath();
  prompts_.ShowMessage(&form_, caption, text, false, lastOutput_);
}

QString VideoExportControls::OutputFolder() const { return outputFolder_; }

}  // namespace qx::app
