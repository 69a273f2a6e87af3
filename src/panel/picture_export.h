#pragma once
// Writing the exported picture (the drawing control's ShownPicture()) in the format its
// file's name asks for, and naming quick snapshots. No widgets: the main window calls these.

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QString>

namespace qx::app {

struct WriteOutcome {
  bool ok = false;
  QString error;  // for the error box when !ok: which file and why
};

// What a picture file says of itself where its format has a place for text (PNG's text
// chunks, JPEG's comments): when it was taken, from which unit, by which program.
struct PictureNotes {
  QDateTime taken;
  QString unit;      // the unit as the unit list names it; empty: none
  QString software;  // the program and its version
};

// The format the toolkit writes for `path`'s extension ("png", "jpg", ...), or "bmp" for
// .bmp, no extension or one that names no format the toolkit writes.
QByteArray PictureFormatFor(const QString& path);

// Writes `picture` in PictureFormatFor(path), with `notes` where the format keeps text.
// The file is written beside its final name and renamed only when complete, so a failure
// leaves an existing file as it was and never leaves a partial one.
WriteOutcome WritePicture(const QImage& picture, const QString& path, const PictureNotes& notes = {});

// A snapshot's file in `folder`: "qx4470-YYYYMMDD-HHMMSS.bmp" for the second `when`, or
// with "-2", "-3", ... before the extension when a file of that name exists already.
QString SnapshotFilePath(const QDir& folder, const QDateTime& when);

}  // namespace qx::app
