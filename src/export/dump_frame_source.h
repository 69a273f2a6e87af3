#pragma once
// Raw screen dumps as a sequence: one file per screen, each exactly one transfer long.
// A dump carries no arrival time, so the screens are given the instrument's usual pace
// of 25 screens a second.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include "export/frame_source.h"
#include "view/screen_format.h"

namespace qx::record {

inline constexpr std::int64_t kDumpIntervalMicroseconds = screen::kFrameIntervalUs;

// Empty when `path` is a readable file of exactly one transfer; otherwise why not.
QString CheckDumpFile(const QString& path);

class DumpFrameSource : public FrameSource {
 public:
  // The files are read one by one as the screens are asked for; check them first
  // with CheckDumpFile so that a bad one is found before anything is written.
  explicit DumpFrameSource(QStringList paths);

  Step Next(SourceFrame& frame) override;
  QString Error() const override { return FError; }
  std::int64_t ScreenCount() const override { return FPaths.size(); }

 private:
  QStringList FPaths;
  qsizetype FNext = 0;
  std::vector<std::uint8_t> FBuffer;
  QString FError;
};

}  // namespace qx::record
