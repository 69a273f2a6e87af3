#pragma once
// An animated GIF of the screens. The screen has 16 colours, so every frame is exact.
// A frame after the first carries only the rectangle that changed since the frame
// before (drawn over it), which keeps both the file and the time to write it small.
// Delays are kept in the format's hundredths of a second, rounded on the running time
// so that rounding never adds up over a long sequence.

#include <QSaveFile>
#include <QString>

#include <memory>

#include "export/picture_sink.h"

struct GifFileType;

namespace qx::record {

class GifSink : public PictureSink {
 public:
  explicit GifSink(const QString& path);
  ~GifSink() override;

  bool Write(const IndexedPicture& picture, std::int64_t startMicroseconds,
             std::int64_t durationMicroseconds) override;
  bool Finish() override;
  QString Error() const override { return FError; }

 private:
  struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
  };
  bool Start(const IndexedPicture& picture);
  bool PutLoopForever();
  bool PutDelay(int hundredths);
  bool PutRect(const IndexedPicture& picture, const Rect& rect);
  Rect ChangedRect(const IndexedPicture& picture) const;
  bool Fail(const QString& what, int gifError);
  static int WriteBytes(GifFileType* gif, const unsigned char* bytes, int length);

  QSaveFile FFile;
  GifFileType* FGif = nullptr;
  IndexedPicture FPrevious;
  bool FFailed = false;
  QString FError;
};

}  // namespace qx::record
