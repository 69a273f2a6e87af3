/*
 * Drives an export from a FrameSource into a PictureSink, with time arithmetic that clamps instead
 * of overflowing. RunExport composes each screen and holds back its picture until the next arrival
 * gives its duration, so each Write carries a start and a length. A sink that wants only the last
 * picture gets one Write, after the loop. Sink times start at 0 and grow by clamped gaps; they are
 * never taken straight from the source. Every early stop goes through Stop, which abandons the
 * sink.
 */
#include "export/export_run.h"

#include <limits>

#include "export/dump_frame_source.h"
#include "export/export_gif.h"
#include "export/export_mp4.h"
#include "export/export_picture.h"
#include "export/export_png.h"

namespace qx::record {

// With no earlier gap, as with a single screen or two screens arriving together, the usual dump
// pace is used instead of 0.
std::int64_t LastScreenDuration(std::int64_t previousInterval) {
  return previousInterval > 0 ? previousInterval : kDumpIntervalMicroseconds;
}

std::int64_t AddTimes(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // Overflow can only go the way b points: a = max - 10 and b = 20 gives max; a negative b can
  // only pass min.
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t TimeBetween(std::int64_t from, std::int64_t to) {
  // A clock that stood still or stepped back gives 0, so intervals are never negative. Only a huge
  // forward jump overflows, and that clamps to max.
  if (to <= from) return 0;
  std::int64_t difference = 0;
  return __builtin_sub_overflow(to, from, &difference) ? std::numeric_limits<std::int64_t>::max() : difference;
}

namespace {

// Notes stay empty, because only a finished export reports shortened gaps.
ExportOutcome Stop(PictureSink& sink, ExportOutcome::Result result, QString error, std::int64_t screens) {
  sink.Abandon();
  return {result, std::move(error), screens, {}};
}

QString ShortenedGapsNote(std::int64_t gaps) {
  // Whole days in the limit: 7 for a limit of 7 * 24 * 3600 * 1'000'000.
  const QString days = QString::number(kLongestGapMicroseconds / (24LL * 3600 * 1'000'000));
  return gaps == 1 ? QStringLiteral("a gap of more than %1 days between two screens was shortened to %1 days").arg(days)
                   : QStringLiteral("%1 gaps of more than %2 days between screens were shortened to %2 days")
                         .arg(gaps)
                         .arg(days);
}

}  // namespace

ExportOutcome RunExport(FrameSource& source, PictureSink& sink, const ExportOptions& options) {
  ScreenComposer composer(options.scale);
  const bool everyPicture = sink.WantsEveryPicture();
  // A picture is handed on once the next screen's arrival says how long it stayed.
  IndexedPicture pending;
  std::int64_t pendingStart = 0;   // in the export's own time
  std::int64_t lastArrival = 0;    // in the source's time
  std::int64_t interval = 0;
  std::int64_t screens = 0;
  std::int64_t shortenedGaps = 0;
  for (;;) {
    if (options.cancel && options.cancel->load())
      return Stop(sink, ExportOutcome::Result::Cancelled, QStringLiteral("cancelled"), screens);
    SourceFrame frame;
    const FrameSource::Step step = source.Next(frame);
    if (step == FrameSource::Step::Failed) return Stop(sink, ExportOutcome::Result::InputFailed, source.Error(), screens);
    if (step == FrameSource::Step::End) break;
    ++screens;
    if (screens == 1) {
      pendingStart = 0;
    } else {
      // A clock that stepped back must not give a negative time on screen.
      interval = TimeBetween(lastArrival, frame.timeMicroseconds);
      if (interval > kLongestGapMicroseconds) {
        interval = kLongestGapMicroseconds;
        ++shortenedGaps;
      }
      // Arrivals at 0, 40000 and 100000 write picture 1 as (0, 40000) here. On the next pass they
      // write picture 2 as (40000, 60000). Picture 3 is written after the loop.
      if (everyPicture && !sink.Write(pending, pendingStart, interval))
        return Stop(sink, ExportOutcome::Result::WriteFailed, sink.Error(), screens);
      pendingStart = AddTimes(pendingStart, interval);
    }
    lastArrival = frame.timeMicroseconds;
    composer.Compose(frame.bytes);
    // A copy, taken before the next Compose draws over the composer's own picture.
    if (everyPicture) pending = composer.Picture();
    if (options.progress) options.progress(screens, source.ScreenCount());
  }
  if (screens == 0) return Stop(sink, ExportOutcome::Result::InputFailed, QStringLiteral("there are no screens"), 0);
  if (!everyPicture) pending = composer.Picture();
  // A failing Finish is reported as a write failure too, and the sink is abandoned.
  if (!sink.Write(pending, pendingStart, LastScreenDuration(interval)) || !sink.Finish())
    return Stop(sink, ExportOutcome::Result::WriteFailed, sink.Error(), screens);
  ExportOutcome done{ExportOutcome::Result::Done, {}, screens, {}};
  if (shortenedGaps > 0) done.notes << ShortenedGapsNote(shortenedGaps);
  return done;
}

std::unique_ptr<PictureSink> MakeSink(const OutputChoice& choice, const QString& path, bool compatibleMp4) {
  switch (choice.kind) {
    case OutputKind::LastBmp: return std::make_unique<LastPictureSink>(path, "BMP");
    case OutputKind::LastPng: return std::make_unique<LastPictureSink>(path, "PNG");
    case OutputKind::Gif: return std::make_unique<GifSink>(path);
    case OutputKind::Mp4: return std::make_unique<Mp4Sink>(path, compatibleMp4);
    case OutputKind::PngPerScreen: return std::make_unique<PngSequenceSink>(*choice.numbered);
  }
  return nullptr;
}

}  // namespace qx::record
