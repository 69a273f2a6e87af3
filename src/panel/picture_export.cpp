#include "panel/picture_export.h"

#include <QFileInfo>
#include <QBuffer>
#include <QImageWriter>

#include "record/whole_file.h"
#include "ui/interface_language.h"

namespace qx::app {

WriteOutcome WriteBmp(const QImage& picture, const QString& path) {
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
  QImageWriter writer(&buffer, "bmp");
  if (!writer.write(picture))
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
