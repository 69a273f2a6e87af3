#include "export/export_png.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include "record/whole_file.h"

namespace qx::record {

// The picture is encoded in memory (a screen's PNG is a few kilobytes), so that the
// file's own writes, and their failures, are ours to check.
namespace {

QByteArray EncodeImage(const QImage& image, const char* format, QString* error) {
  QBuffer encoded;
  encoded.open(QIODevice::WriteOnly);
  QImageWriter writer(&encoded, format);
  if (!writer.write(image)) *error = writer.errorString();
  return encoded.data();
}

}  // namespace

QString SaveImageWhole(const QImage& image, const QString& path, const char* format) {
  QString error;
  const QByteArray bytes = EncodeImage(image, format, &error);
  if (!error.isEmpty()) return QStringLiteral("cannot write %1: %2").arg(path, error);
  return WriteWholeFile(path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A run that cannot finish takes back what it wrote and keeps what was there, so a full
// disk never leaves a sequence that looks complete but stops early, nor costs the
// files of an earlier export.
bool PngSequenceSink::Write(const IndexedPicture& picture, std::int64_t, std::int64_t) {
  if (!FError.isEmpty()) return false;
  const QString name = FPattern.FileName(FFiles.Written() + 1);
  QString encodeError;
  const QByteArray bytes = EncodeImage(ToImage(picture), "PNG", &encodeError);
  FError = encodeError.isEmpty() ? FFiles.Write(name, bytes.constData(), static_cast<std::size_t>(bytes.size()))
                                 : QStringLiteral("cannot write %1: %2").arg(name, encodeError);
  if (!FError.isEmpty()) {
    FError += FFiles.TakeBack();
    return false;
  }
  return true;
}

bool PngSequenceSink::Finish() {
  if (FError.isEmpty() && FFiles.Written() == 0) FError = QStringLiteral("no screens to write");
  if (FError.isEmpty() && !FFiles.Commit(&FError)) FError += FFiles.TakeBack();
  return FError.isEmpty();
}

void PngSequenceSink::Abandon() { FFiles.TakeBack(); }

bool LastPictureSink::Write(const IndexedPicture& picture, std::int64_t, std::int64_t) {
  FLast = picture;
  return true;
}

bool LastPictureSink::Finish() {
  if (FLast.pixels.empty()) {
    FError = QStringLiteral("no screens to write to %1").arg(FPath);
    return false;
  }
  // 32-bit pixels, as the program's own Save writes its bitmaps.
  FError = SaveImageWhole(ToImage(FLast).convertToFormat(QImage::Format_RGB32), FPath, FFormat);
  return FError.isEmpty();
}

}  // namespace qx::record
