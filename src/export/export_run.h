#pragma once
// Runs an export: reads screens from a source one by one, composes each as the live
// view would, and hands the pictures to a sink with the time each stays on screen. The
// sink's times are the export's own running time, built from the gaps between arrivals
// (each at most kLongestGapMicroseconds), so they stay in range whatever the source says.
// Memory stays the same whatever the length: one transfer, two pictures and the sink.

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "export/export_name.h"
#include "export/picture_sink.h"
#include "export/frame_source.h"

namespace qx::record {

struct ExportOptions {
  int scale = 1;  // 1 or 2
  // Called after each screen with the screens done and the source's count of them.
  std::function<void(std::int64_t done, std::int64_t total)> progress;
  // Checked before each screen; when it turns true the export stops, writes nothing more
  // and takes back what it wrote, as a failed one does.
  const std::atomic<bool>* cancel = nullptr;
};

struct ExportOutcome {
  enum class Result { Done, InputFailed, WriteFailed, Cancelled };
  Result result = Result::Done;
  QString error;            // why, when not Done
  std::int64_t screens = 0;  // screens read from the source
  QStringList notes;        // what the export changed against the source (gaps shortened)
};

// The longest a screen stays in an export. A longer gap between two arrivals (a clock
// that jumped, a recording left running for weeks) is shortened to this, and the
// outcome's notes say so: a video of weeks of one picture helps no one, and the formats'
// own limits stay far away.
inline constexpr std::int64_t kLongestGapMicroseconds = 7LL * 24 * 3600 * 1'000'000;

// How long the last screen stays: as long as the one before it, or the usual pace.
std::int64_t LastScreenDuration(std::int64_t previousInterval);

// a + b and a - b for times, held at the ends of the range instead of overflowing: a
// capture's times are whatever the file says.
std::int64_t AddTimes(std::int64_t a, std::int64_t b);
std::int64_t TimeBetween(std::int64_t from, std::int64_t to);  // 0 when `to` is before `from`

ExportOutcome RunExport(FrameSource& source, PictureSink& sink, const ExportOptions& options);

// The sink that `choice` asks for, writing to `path`; `compatibleMp4` makes an MP4 one
// H.264 4:2:0 (export_mp4.h).
std::unique_ptr<PictureSink> MakeSink(const OutputChoice& choice, const QString& path, bool compatibleMp4 = false);

}  // namespace qx::record
