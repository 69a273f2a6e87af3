#pragma once
// An animated GIF of the screens. The screen has 16 colours, so every frame is exact.
// A frame after the first carries only the rectangle that changed since the frame
// before (drawn over it), and inside it the pixels that did not change are transparent,
// which keeps both the file and the time to write it small.
// Delays are kept in the format's hundredths of a second, rounded on the running time
// so that rounding never adds up over a long sequence. The format's delays run to
// 655.35 s only, so a longer one is split over repeats of the same picture; and players
// hold a delay of 0 or 1 hundredth for a tenth of a second, so a screen that would stay
// less than 2 hundredths gives way to the next one, which takes over its start; the last
// screen takes its 2 hundredths from the one before it, so the animation lasts exactly
// as long as the screens did.

#include <QString>

#include <memory>
#include <vector>

#include "export/picture_sink.h"
#include "export/whole_file.h"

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
  void Abandon() override;

 private:
  struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
  };
  bool Start(const IndexedPicture& picture);
  // A picture and the time it stays, in hundredths of a second on the running time.
  struct Run {
    IndexedPicture picture;
    bool shown = false;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t Length() const { return end - start; }
  };
  bool PutLoopForever();
  bool PutRun(const IndexedPicture& picture, std::int64_t hundredths);
  bool PutFrame(const IndexedPicture& picture, int hundredths);
  bool PutControl(int hundredths, int transparent);
  bool PutRect(const IndexedPicture& picture, const Rect& rect, int transparent);
  Rect ChangedRect(const IndexedPicture& picture) const;
  int UnusedColour(const IndexedPicture& picture, const Rect& rect) const;
  bool Fail(const QString& what, int gifError);
  static int WriteBytes(GifFileType* gif, const unsigned char* bytes, int length);

  WholeFile FFile;
  GifFileType* FGif = nullptr;
  IndexedPicture FPrevious;  // what the frames written so far show
  Run FHeld;     // long enough to be seen; written once the run after it is settled
  Run FPending;  // its time still open: the next picture may take it over
  std::vector<std::uint8_t> FLine;  // one line of a frame as written
  bool FFailed = false;
  QString FError;
};

}  // namespace qx::record
