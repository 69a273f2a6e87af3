#pragma once
// A capture file's screens as a sequence for export, with their recorded arrival times
// (from the first screen on). Every screen transfer the data thread completed is one
// screen, as the view drew it; commands are passed over.
//
// Opening reads the file through once: a damaged capture is refused before anything
// is written (unless salvaging: then the screens of its sound chunks are given, with a
// note of what was lost), and the count of screens is known for a progress display. A
// capture cut short (the recording did not end properly) gives its screens up to the cut.

#include <QString>

#include <cstdint>
#include <memory>

#include "record/capture_reader.h"
#include "export/frame_source.h"

namespace qx::record {

class CaptureFrameSource : public FrameSource {
 public:
  // The source, or null with `error` set (naming the file and the offset).
  // `salvage`: a damaged capture gives what can be read of it instead of being refused.
  // `damaged` tells a refusal for damage from others.
  static std::unique_ptr<CaptureFrameSource> Open(const QString& path, QString* error, bool salvage = false,
                                                  bool* damaged = nullptr);

  Step Next(SourceFrame& frame) override;
  QString Error() const override { return FError; }
  std::int64_t ScreenCount() const override { return FScreenCount; }

  // Empty, or a note that the file was cut short or (salvaged) damaged, and where.
  const QString& Note() const { return FNote; }
  // True when damage was met (and salvaged: a damaged capture opens only so).
  bool Damaged() const { return FDamaged; }

 private:
  CaptureFrameSource(QString path, std::unique_ptr<CaptureReader> reader, bool salvage);
  bool CountScreens();
  QString DescribeDamage() const;

  QString FPath;
  std::unique_ptr<CaptureReader> FReader;
  CaptureEvent FEvent;
  std::int64_t FScreenCount = 0;
  std::int64_t FScreensGiven = 0;
  bool FHaveFirst = false;
  std::uint64_t FFirstTime = 0;
  bool FEnded = false;
  bool FSalvage = false;
  bool FDamaged = false;
  QString FError;
  QString FNote;
};

}  // namespace qx::record
