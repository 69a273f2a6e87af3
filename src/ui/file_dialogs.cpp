#include "ui/file_dialogs.h"

namespace qx::app {

namespace {

// One provider for all dialogs: it holds no state of a dialog, and a dialog's model may
// ask it for icons until the model is gone.
ListingIconProvider& SharedProvider() {
  static ListingIconProvider provider;
  return provider;
}

}  // namespace

QMimeType ListingIconProvider::mimeTypeByName(const QFileInfo& info) const {
  return mimeDatabase_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
}

QIcon ListingIconProvider::icon(const QFileInfo& info) const {
  if (info.isRoot()) return icon(Drive);
  if (info.isDir()) return icon(Folder);
  const QIcon generic = icon(File);
  if (!info.isFile()) return generic;
  return QIcon::fromTheme(mimeTypeByName(info).iconName(), generic);
}

QString ListingIconProvider::type(const QFileInfo& info) const {
  // The stock answer reads only regular files; for folders, links to nothing and special
  // files it goes by the kind, which is safe.
  if (!info.isFile()) return QFileIconProvider::type(info);
  const QMimeType mime = mimeTypeByName(info);
  return mime.comment().isEmpty() ? mime.name() : mime.comment();
}

QFileDialog* NewFileDialog(QWidget* parent, const QString& title) {
  auto* dialog = new QFileDialog(parent, title);
  // The platform's own dialog would bring its own listing code, outside our control.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  // A folder's custom icon comes from a file inside it, which would be read as well.
  dialog->setOption(QFileDialog::DontUseCustomDirectoryIcons);
  dialog->setIconProvider(&SharedProvider());
  return dialog;
}

}  // namespace qx::app
