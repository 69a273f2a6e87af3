#include "export/export_run.h"

#include "export/dump_frame_source.h"
#include "export/export_gif.h"
#include "export/export_mp4.h"
#include "export/export_picture.h"
#include "export/export_png.h"

namespace qx::record {

std::int64_t LastScreenDuration(std::int64_t previousInterval) {
  return previousInterval > 0 ? previousInterval : kDumpIntervalMicroseconds;
}

namespace {

ExportOutcome Stop(ExportOutcome::Result result, QString error, std::int64_t screens) {
  return {result, std::move(error), screens};
}

}  // namespace

ExportOutcome RunExport(FrameSource& source, PictureSink& sink, const ExportOptions& options) {
  ScreenComposer composer(options.scale);
  const bool everyPicture = sink.WantsEveryPicture();
  // A picture is handed on once the next screen's arrival says how long it stayed.
  IndexedPicture pending;
  std::int64_t pendingStart = 0;
  std::int64_t interval = 0;
  std::int64_t screens = 0;
  for (;;) {
    if (options.cancel && options.cancel->load())
      return Stop(ExportOutcome::Result::Cancelled, QStringLiteral("cancelled"), screens);
    SourceFrame frame;
    const FrameSource::Step step = source.Next(frame);
    if (step == FrameSource::Step::Failed) return Stop(ExportOutcome::Result::InputFailed, source.Error(), screens);
    if (step == FrameSource::Step::End) break;
    ++screens;
    // A clock that stepped back must not give a negative time on screen.
    if (screens > 1) interval = std::max<std::int64_t>(frame.timeMicroseconds - pendingStart, 0);
    if (screens > 1 && everyPicture && !sink.Write(pending, pendingStart, interval))
      return Stop(ExportOutcome::Result::WriteFailed, sink.Error(), screens);
    composer.Compose(frame.bytes);
    if (everyPicture) pending = composer.Picture();
    pendingStart = frame.timeMicroseconds;
    if (options.progress) options.progress(screens, source.ScreenCount());
  }
  if (screens == 0) return Stop(ExportOutcome::Result::InputFailed, QStringLiteral("there are no screens"), 0);
  if (!everyPicture) pending = composer.Picture();
  if (!sink.Write(pending, pendingStart, LastScreenDuration(interval)) || !sink.Finish())
    return Stop(ExportOutcome::Result::WriteFailed, sink.Error(), screens);
  return {ExportOutcome::Result::Done, {}, screens};
}

std::unique_ptr<PictureSink> MakeSink(const OutputChoice& choice, const QString& path) {
  switch (choice.kind) {
    case OutputKind::LastBmp: return std::make_unique<LastPictureSink>(path, "BMP");
    case OutputKind::LastPng: return std::make_unique<LastPictureSink>(path, "PNG");
    case OutputKind::Gif: return std::make_unique<GifSink>(path);
    case OutputKind::Mp4: return std::make_unique<Mp4Sink>(path);
    case OutputKind::PngPerScreen: return std::make_unique<PngSequenceSink>(*choice.numbered);
  }
  return nullptr;
}

}  // namespace qx::record
