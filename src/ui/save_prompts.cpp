#include "ui/save_prompts.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QMessageBox>
#include <memory>

#include "ui/file_dialogs.h"
#include "ui/interface_language.h"

namespace qx::app {

namespace {

// The picture formats the toolkit can write, bitmaps first. The content written is BMP
// whichever is chosen; the list only helps to find and name files.
QStringList PictureFilters() {
  QStringList patterns, filters;
  for (const QByteArray& format : QImageWriter::supportedImageFormats())
    patterns << QStringLiteral("*.") + QString::fromLatin1(format);
  filters << InterfaceText("Bitmaps (*.bmp)");
  filters << InterfaceText("All pictures (%1)").arg(patterns.join(u' '));
  filters << InterfaceText("All files (*)");
  return filters;
}

std::optional<QString> AskFileNameByDialog(QWidget* parent, const SaveRequest& request) {
  const std::unique_ptr<QFileDialog> owned(NewFileDialog(parent, request.title));
  QFileDialog& dialog = *owned;
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(request.defaultSuffix);
  dialog.setNameFilters(request.filters.isEmpty() ? PictureFilters() : request.filters);
  dialog.selectFile(request.fileName);
  // The questions come once the dialog has closed: they belong to the window that asked.
  // A box over the hidden dialog would be stacked under the main window, which stays on top.
  QWidget* asking = parent ? parent->window() : nullptr;
  for (;;) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString path = dialog.selectedFiles().constFirst();
    const QFileInfo info(path);
    if (!info.absoluteDir().exists()) {
      QMessageBox::warning(asking, request.title,
                           InterfaceText("%1\nThe folder does not exist.\nCheck the path.")
                               .arg(QDir::toNativeSeparators(info.absolutePath())));
      continue;
    }
    // The dialog itself asks before overwriting; a new file is confirmed here.
    if (!info.exists() &&
        QMessageBox::question(asking, request.title,
                              InterfaceText("%1\nThis file does not exist.\nCreate the file?")
                                  .arg(QDir::toNativeSeparators(info.absoluteFilePath()))) !=
            QMessageBox::Yes)
      continue;
    return path;
  }
}

std::optional<QString> AskFolderByDialog(QWidget* parent, const QString& start) {
  const std::unique_ptr<QFileDialog> dialog(NewFileDialog(parent, InterfaceText("Folder for snapshots")));
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  dialog->setDirectory(start.isEmpty() ? QDir::homePath() : start);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
  return dialog->selectedFiles().constFirst();
}

void ShowErrorBox(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox::critical(parent, caption, text);
}

}  // namespace

SavePrompts DialogPrompts() { return {AskFileNameByDialog, AskFolderByDialog, ShowErrorBox}; }

}  // namespace qx::app
