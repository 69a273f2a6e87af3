#include "export/export_png.h"

#include <QImageWriter>
#include <QSaveFile>

namespace qx::record {

QString SaveImageWhole(const QImage& image, const QString& path, const char* format) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
  QImageWriter writer(&file, format);
  if (!writer.write(image)) {
    const QString reason = file.error() != QFileDevice::NoError ? file.errorString() : writer.errorString();
    return QStringLiteral("cannot write %1: %2").arg(path, reason);
  }
  if (!file.commit()) return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
  return {};
}

bool PngSequenceSink::Write(const IndexedPicture& picture, std::int64_t, std::int64_t) {
  if (!FError.isEmpty()) return false;
  FError = SaveImageWhole(ToImage(picture), FPattern.FileName(FWritten + 1), "PNG");
  if (!FError.isEmpty()) return false;
  ++FWritten;
  return true;
}

bool PngSequenceSink::Finish() {
  if (FError.isEmpty() && FWritten == 0) FError = QStringLiteral("no screens to write");
  return FError.isEmpty();
}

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
