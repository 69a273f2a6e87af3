#pragma once
// Runs an export: reads screens from a source one by one, composes each as the live
// view would, and hands the pictures to a sink with the time each stays on screen.
// Memory stays the same whatever the length: one transfer, two pictures and the sink.

#include <QString>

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
  // Checked before each screen; when it turns true the export stops and writes nothing
  // more (a finished numbered file stays).
  const std::atomic<bool>* cancel = nullptr;
};

struct ExportOutcome {
  enum class Result { Done, InputFailed, WriteFailed, Cancelled };
  Result result = Result::Done;
  QString error;            // why, when not Done
  std::int64_t screens = 0;  // screens read from the source
};

// How long the last screen stays: as long as the one before it, or the usual pace.
std::int64_t LastScreenDuration(std::int64_t previousInterval);

ExportOutcome RunExport(FrameSource& source, PictureSink& sink, const ExportOptions& options);

// The sink that `choice` asks for, writing to `path`.
std::unique_ptr<PictureSink> MakeSink(const OutputChoice& choice, const QString& path);

}  // namespace qx::record
