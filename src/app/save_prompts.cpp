/*
 * Fills SavePrompts with three functions built on the toolkit's non-native dialogs. The first is a
 * save dialog that loops until it gets a path whose folder exists and, for a new file, a
 * confirmation. The second is a folder picker that opens at the home folder. The third is a
 * critical message box. DialogPrompts bundles them, so callers reach the dialogs only through
 * these three entries.
 */
#include "app/save_prompts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QMessageBox>

namespace qx::app {

namespace {

// The picture formats the toolkit can write, bitmaps first. The content written is BMP
// whichever is chosen; the list only helps to find and name files.
QStringList PictureFilters() {
  QStringList patterns, filters;
  // Each writable format becomes a pattern, e.g. "png" gives "*.png"; the patterns are joined by
  // spaces in the second filter.
  for (const QByteArray& format : QImageWriter::supportedImageFormats())
    patterns << QStringLiteral("*.") + QString::fromLatin1(format);
  filters << QStringLiteral("Bitmaps (*.bmp)");
  filters << QStringLiteral("All pictures (%1)").arg(patterns.join(u' '));
  filters << QStringLiteral("All files (*)");
  return filters;
}

std::optional<QString> AskFileNameByDialog(QWidget* parent, const SaveRequest& request) {
  QFileDialog dialog(parent, request.title);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(request.defaultSuffix);
  // A request without filters of its own gets the picture filters.
  dialog.setNameFilters(request.filters.isEmpty() ? PictureFilters() : request.filters);
  dialog.selectFile(request.fileName);
  for (;;) {
    // Cancelling, or accepting with nothing selected, yields no name.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString path = dialog.selectedFiles().constFirst();
    const QFileInfo info(path);
    if (!info.absoluteDir().exists()) {
      QMessageBox::warning(&dialog, request.title,
                           QStringLiteral("%1\nThe folder does not exist.\nCheck the path.")
                               .arg(QDir::toNativeSeparators(info.absolutePath())));
      // The same dialog opens again with its state kept, so the user can correct the path.
      continue;
    }
    // The dialog itself asks before overwriting; a new file is confirmed here.
    if (!info.exists() &&
        QMessageBox::question(&dialog, request.title,
                              QStringLiteral("%1\nThis file does not exist.\nCreate the file?")
                                  .arg(QDir::toNativeSeparators(info.absoluteFilePath()))) !=
            QMessageBox::Yes)
      continue;
    return path;
  }
}

std::optional<QString> AskFolderByDialog(QWidget* parent) {
  const QString folder = QFileDialog::getExistingDirectory(
      parent, QStringLiteral("Folder for snapshots"), QDir::homePath(), QFileDialog::DontUseNativeDialog);
  // The dialog returns an empty string on cancel, which becomes no folder.
  if (folder.isEmpty()) return std::nullopt;
  return folder;
}

void ShowErrorBox(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox::critical(parent, caption, text);
}

}  // namespace

SavePrompts DialogPrompts() { return {AskFileNameByDialog, AskFolderByDialog, ShowErrorBox}; }

}  // namespace qx::app
