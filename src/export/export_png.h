#pragma once
// Still pictures of a sequence: every screen as its own numbered PNG file, or only the
// last picture as one BMP or PNG file.

#include <QString>

#include "export/export_name.h"
#include "export/numbered_files.h"
#include "export/picture_sink.h"

namespace qx::record {

// One PNG per screen, numbered from 1 by `pattern`. Each file stands under its name
// only once it is whole; when one cannot be written, the ones written before it are
// removed again and the error says so. A file that was there before is replaced only
// once the whole sequence is written (export/numbered_files.h).
class PngSequenceSink : public PictureSink {
 public:
  explicit PngSequenceSink(NumberedName pattern) : FPattern(std::move(pattern)) {}

  bool Write(const IndexedPicture& picture, std::int64_t startMicroseconds,
             std::int64_t durationMicroseconds) override;
  bool Finish() override;
  QString Error() const override { return FError; }
  void Abandon() override;

 private:
  NumberedName FPattern;
  NumberedFiles FFiles;
  QString FError;
};

// The picture as it stands after the last screen, in `format` ("BMP" or "PNG").
class LastPictureSink : public PictureSink {
 public:
  LastPictureSink(QString path, const char* format) : FPath(std::move(path)), FFormat(format) {}

  bool Write(const IndexedPicture& picture, std::int64_t startMicroseconds,
             std::int64_t durationMicroseconds) override;
  bool Finish() override;
  QString Error() const override { return FError; }
  bool WantsEveryPicture() const override { return false; }

 private:
  QString FPath;
  const char* FFormat;
  IndexedPicture FLast;
  QString FError;
};

// Writes `image` whole under `path` or not at all; empty when done, else why not.
QString SaveImageWhole(const QImage& image, const QString& path, const char* format);

}  // namespace qx::record
