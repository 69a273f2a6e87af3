#pragma once
// Writing the exported picture (the drawing control's ShownPicture()) as a BMP file, and
// naming quick snapshots. No widgets: the main window calls these.

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QString>

namespace qx::app {

struct WriteOutcome {
  bool ok = false;
  QString error;  // for the error box when !ok: which file and why
};

// Writes `picture` as BMP whatever the extension of `path`. The file is written beside
// its final name and renamed only when complete, so a failure leaves an existing file
// as it was and never leaves a partial one.
WriteOutcome WriteBmp(const QImage& picture, const QString& path);

// A snapshot's file in `folder`: "qx4470-YYYYMMDD-HHMMSS.bmp" for the second `when`, or
// with "-2", "-3", ... before the extension when a file of that name exists already.
QString SnapshotFilePath(const QDir& folder, const QDateTime& when);

}  // namespace qx::app
