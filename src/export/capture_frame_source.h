#pragma once
// A capture file's screens as a sequence for export, with their recorded arrival times
// (from the first screen on). Every screen transfer the data thread completed is one
// screen, as the view drew it; commands are passed over.
//
// Opening reads the file through once: a damaged capture is refused before anything
// is written, and the count of screens is known for a progress display. A capture cut
// short (the recording did not end properly) gives its screens up to the cut.

#include <QString>

#include <cstdint>
#include <memory>

#include "record/capture_reader.h"
#include "export/frame_source.h"

namespace qx::record {

class CaptureFrameSource : public FrameSource {
 public:
  // The source, or null with `error` set (naming the file and the offset).
  static std::unique_ptr<CaptureFrameSource> Open(const QString& path, QString* error);

  Step Next(SourceFrame& frame) override;
  QString Error() const override { return FError; }
  std::int64_t ScreenCount() const override { return FScreenCount; }

  // Empty, or a note that the file was cut short and where.
  const QString& CutShortNote() const { return FCutShort; }

 private:
  CaptureFrameSource(QString path, std::unique_ptr<CaptureReader> reader);
  bool CountScreens();
  QString Describe(const CaptureError& error) const;

  QString FPath;
  std::unique_ptr<CaptureReader> FReader;
  CaptureEvent FEvent;
  std::int64_t FScreenCount = 0;
  std::int64_t FFirstTime = -1;
  bool FEnded = false;
  QString FError;
  QString FCutShort;
};

}  // namespace qx::record
