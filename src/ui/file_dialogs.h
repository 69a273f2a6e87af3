#pragma once
// Every file and folder dialog of the program comes from here, so that none of them can
// stop the program.
//
// The toolkit's own dialog asks its icon provider for each listed file's type and icon,
// and the stock provider guesses both by reading the start of the file, on the main
// thread. In /proc, /dev or a folder holding a pipe such a read never returns (/proc/kmsg
// waits for the next kernel message), and the whole program freezes with the dialog.
// The dialogs made here name types and pick icons from the file's name and kind alone
// and never open a listed file.

#include <QFileIconProvider>
#include <QFileDialog>
#include <QMimeDatabase>

namespace qx::app {

// Types and icons from what a directory listing gives: the name's extension and the
// entry's kind (folder, file, link, special file). Never reads a file's contents.
class ListingIconProvider : public QFileIconProvider {
 public:
  // The style's folder, file and drive icons, which every platform has.
  using QFileIconProvider::icon;
  QIcon icon(const QFileInfo& info) const override;
  QString type(const QFileInfo& info) const override;

 private:
  QMimeType mimeTypeByName(const QFileInfo& info) const;
  QMimeDatabase mimeDatabase_;
};

// A widget-based file dialog with the listing provider, ready for its mode and filters.
// The caller owns it (parented to `parent`, deleted with it if not before).
QFileDialog* NewFileDialog(QWidget* parent, const QString& title);

}  // namespace qx::app
