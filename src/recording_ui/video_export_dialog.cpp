#include "recording_ui/video_export_dialog.h"

#include <memory>

#include <QAction>
#include <QComboBox>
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

#include "ui/file_dialogs.h"
#include "panel/main_form.h"
#include "ui/interface_language.h"

namespace qx::app {

namespace {

// Created like the program's save dialog: the toolkit's own widget dialog.
std::optional<QString> AskCaptureFile(QWidget* parent, const QString& start) {
  // The program's own dialog: it never reads the files it lists (see file_dialogs.h).
  const std::unique_ptr<QFileDialog> owned(NewFileDialog(parent, InterfaceText("Choose a capture")));
  QFileDialog& dialog = *owned;
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(InterfaceText("Captures (*.qxcap);;All files (*)").split(QStringLiteral(";;")));
  if (!start.isEmpty()) dialog.selectFile(start);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

std::optional<VideoExportChoice> AskChoiceByDialog(QWidget* parent, const VideoExportChoice& proposed,
                                                   const QString& current) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("VideoExportDialog"));
  dialog.setWindowTitle(InterfaceText("Export video"));
  auto* capture = new QLineEdit(proposed.capture.isEmpty() ? current : proposed.capture, &dialog);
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
  format->addItems({InterfaceText("GIF (16 colours, exact)"), InterfaceText("MP4 (H.264 4:4:4, full colour)")});
  format->setCurrentIndex(proposed.mp4 ? 1 : 0);
  auto* scale = new QComboBox(&dialog);
  scale->addItems({QStringLiteral("1:1"), QStringLiteral("2:1")});
  scale->setCurrentIndex(proposed.scale == 2 ? 1 : 0);
  auto* buttons = new QDialogButtonBox(&dialog);
  buttons->addButton(InterfaceText("Export"), QDialogButtonBox::AcceptRole);
  buttons->addButton(InterfaceText("Cancel"), QDialogButtonBox::RejectRole);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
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
  return VideoExportChoice{chosen.isEmpty() ? current : chosen, format->currentIndex() == 1,
                           scale->currentIndex() == 1 ? 2 : 1};
}

void ShowMessageBox(QWidget* parent, const QString& caption, const QString& text, bool error) {
  if (error)
    QMessageBox::critical(parent, caption, text);
  else
    QMessageBox::information(parent, caption, text);
}

// The video's proposed name: the capture's, with the format's extension.
QString ProposedOutput(const QString& last, const VideoExportChoice& choice) {
  const QString suffix = choice.mp4 ? QStringLiteral("mp4") : QStringLiteral("gif");
  const QFileInfo base(last.isEmpty() ? choice.capture : last);
  return base.dir().filePath(base.completeBaseName() + u'.' + suffix);
}

}  // namespace

VideoExportPrompts DialogVideoExportPrompts() {
  return {AskChoiceByDialog, DialogPrompts().AskFileName, ShowMessageBox};
}

VideoExportControls::VideoExportControls(TMainForm& form, CurrentCapture current, RecordingNow recordingNow)
    : QObject(&form), FForm(form), FCurrent(std::move(current)), FRecordingNow(std::move(recordingNow)),
      FPrompts(DialogVideoExportPrompts()) {
  FAction = new QAction(this);
  FAction->setObjectName(QStringLiteral("ExportVideoMenu"));
  form.AddFileMenuSection({FAction});
  connect(FAction, &QAction::triggered, this, &VideoExportControls::ExportVideoMenuClick);
  connect(&FJob, &VideoExportJob::Progress, this, &VideoExportControls::ShowProgress);
  connect(&FJob, &VideoExportJob::Finished, this, &VideoExportControls::ExportFinished);
  RetranslateOnLanguageChange(form, *this, [this] { Retranslate(); });
  Retranslate();
}

void VideoExportControls::Retranslate() { FAction->setText(InterfaceText("Export video...")); }

void VideoExportControls::ExportVideoMenuClick() {
  if (FJob.IsRunning() || !FPrompts.AskChoice || !FPrompts.AskOutput) return;
  const QString current = FCurrent ? FCurrent() : QString();
  const std::optional<VideoExportChoice> choice = FPrompts.AskChoice(&FForm, FLastChoice, current);
  if (!choice) return;
  FLastChoice = *choice;
  const QString suffix = choice->mp4 ? QStringLiteral("mp4") : QStringLiteral("gif");
  const std::optional<QString> output = FPrompts.AskOutput(
      &FForm, {InterfaceText("Save the video"), ProposedOutput(FLastOutput, *choice), suffix,
               {choice->mp4 ? QStringLiteral("MP4 (*.mp4)") : QStringLiteral("GIF (*.gif)"),
                QStringLiteral("All files (*)")}});
  if (!output) return;
  FLastOutput = *output;

  FProgress = new QProgressDialog(InterfaceText("Exporting %1 ...").arg(QFileInfo(*output).fileName()),
                                  InterfaceText("Cancel"), 0, 0, &FForm);
  FProgress->setObjectName(QStringLiteral("VideoExportProgress"));
  FProgress->setWindowTitle(InterfaceText("Export video"));
  FProgress->setWindowModality(Qt::WindowModal);
  FProgress->setMinimumDuration(0);
  FProgress->setAutoClose(false);
  FProgress->setAutoReset(false);
  connect(FProgress, &QProgressDialog::canceled, &FJob, &VideoExportJob::Cancel);
  FProgress->show();
  FAction->setEnabled(false);
  const bool stillRecording = !current.isEmpty() && FRecordingNow && FRecordingNow();
  FJob.Start({{choice->capture}, *output, choice->scale, stillRecording ? current : QString()});
}

void VideoExportControls::ShowProgress(qint64 done, qint64 total) {
  if (!FProgress || total <= 0) return;
  // The bar counts in thousandths, so any number of screens fits its int range.
  FProgress->setMaximum(1000);
  FProgress->setValue(static_cast<int>(done * 1000 / total));
}

void VideoExportControls::ExportFinished(bool done, bool cancelled, const QString& error, const QString& notes) {
  // Gone before the message box opens, not at the next turn of the event loop: a box
  // that waits for an answer would leave the progress dialog standing behind it.
  delete FProgress.data();
  FAction->setEnabled(true);
  if (!FPrompts.ShowMessage || cancelled) return;
  const QString caption = InterfaceText("Export video");
  if (!done) {
    FPrompts.ShowMessage(&FForm, caption, InterfaceText("The video could not be made:\n%1").arg(error), true);
    return;
  }
  QString text = InterfaceText("Video written: %1").arg(FLastOutput);
  if (!notes.isEmpty()) text += QStringLiteral("\n\n") + notes;
  FPrompts.ShowMessage(&FForm, caption, text, false);
}

}  // namespace qx::app
