#include "export/export_png.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include "export/whole_file.h"

namespace qx::record {

// The picture is encoded in memory (a screen's PNG is a few kilobytes), so that the
// file's own writes, and their failures, are ours to check.
QString SaveImageWhole(const QImage& image, const QString& path, const char* format) {
  QBuffer encoded;
  encoded.open(QIODevice::WriteOnly);
  QImageWriter writer(&encoded, format);
  if (!writer.write(image)) return QStringLiteral("cannot write %1: %2").arg(path, writer.errorString());
  const QByteArray& bytes = encoded.data();
  return WriteWholeFile(path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A run that cannot finish takes back what it wrote, so a full disk never leaves a
// sequence that looks complete but stops early.
void PngSequenceSink::RemoveWritten() {
  for (std::int64_t n = 1; n <= FWritten; ++n) QFile::remove(FPattern.FileName(n));
}

bool PngSequenceSink::Write(const IndexedPicture& picture, std::int64_t, std::int64_t) {
  if (!FError.isEmpty()) return false;
  FError = SaveImageWhole(ToImage(picture), FPattern.FileName(FWritten + 1), "PNG");
  if (!FError.isEmpty()) {
    if (FWritten > 0) {
      RemoveWritten();
      FError += FWritten == 1 ? QStringLiteral("; the file written before it was removed")
                              : QStringLiteral("; the %1 files written before it were removed").arg(FWritten);
    }
    return false;
  }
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
