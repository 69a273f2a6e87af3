#include "panel/picture_export.h"

#include <QFileInfo>
#include <QBuffer>
#include <QImageWriter>

#include "record/whole_file.h"
#include "ui/interface_language.h"

namespace qx::app {

QByteArray PictureFormatFor(const QString& path) {
  const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
  if (!suffix.isEmpty() && QImageWriter::supportedImageFormats().contains(suffix)) return suffix;
  return QByteArrayLiteral("bmp");
}

namespace {

QImage WithNotes(const QImage& picture, const PictureNotes& notes) {
  QImage noted = picture;
  // The keywords PNG defines for these; other formats keep them as comments.
  if (notes.taken.isValid())
    noted.setText(QStringLiteral("Creation Time"), notes.taken.toString(Qt::ISODate));
  if (!notes.unit.isEmpty()) noted.setText(QStringLiteral("Source"), notes.unit);
  if (!notes.software.isEmpty()) noted.setText(QStringLiteral("Software"), notes.software);
  return noted;
}

}  // namespace

WriteOutcome WritePicture(const QImage& picture, const QString& path, const PictureNotes& notes) {
  const QFileInfo target(path);
  const QString shown = QDir::toNativeSeparators(target.absoluteFilePath());
  // A pipe, a device or a folder under that name is not a picture file: the finished file
  // would be renamed over it (as root even over a device node), and a pipe's reader would
  // get a picture it never asked for.
  if (target.exists() && !target.isFile())
    return {false,
            InterfaceText("Cannot create file \"%1\". %2").arg(shown, InterfaceText("It is not a regular file."))};
  // Encoded in memory first, so that a full disk is told by the file's own checked
  // writes with the system's reason, not by the image writer's "Unknown error".
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, PictureFormatFor(path));
  if (!writer.write(WithNotes(picture, notes)))
    return {false, InterfaceText("Cannot write file \"%1\". %2").arg(shown, writer.errorString())};
  record::WholeFile file(path);
  if (!file.Open()) return {false, InterfaceText("Cannot create file \"%1\". %2").arg(shown, file.Reason())};
  if (!file.Write(bytes.constData(), static_cast<std::size_t>(bytes.size())) || !file.Commit())
    return {false, InterfaceText("Cannot write file \"%1\". %2").arg(shown, file.Reason())};
  return {true, {}};
}

QString SnapshotFilePath(const QDir& folder, const QDateTime& when) {
  const QString stem = QStringLiteral("qx4470-") + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString path = folder.filePath(stem + QStringLiteral(".bmp"));
  for (int counter = 2; QFileInfo::exists(path); ++counter)
    path = folder.filePath(QStringLiteral("%1-%2.bmp").arg(stem).arg(counter));
  return path;
}

}  // namespace qx::app
