/*
 * Opens the inputs of an export and joins them into one frame source, telling captures from screen
 * dumps by the first bytes of each file. Neighbouring dumps are gathered into one DumpFrameSource
 * part, and each capture becomes its own CaptureFrameSource part, opened before anything plays.
 * The first bad input ends the loop, returning its error with no source. A single part is used as
 * it is. Several parts go through ChainedFrameSource, which shifts each later part's times to
 * follow the last screen of the part before.
 */
#include "export/export_inputs.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

#include <array>

#include "export/capture_frame_source.h"
#include "record/capture_reader.h"
#include "export/dump_frame_source.h"
#include "export/export_run.h"
#include "files/file_name.h"
#include "record/whole_file.h"

namespace qx::record {

bool IsCaptureFile(const QString& path) {
  struct stat info {};
  // A path that is missing or is not a regular file, such as a folder, is never taken for a
  // capture.
  if (::stat(files::NameBytes(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  QFile file;
  if (!files::OpenFile(file, path, O_RDONLY).isEmpty()) return false;
  std::array<std::uint8_t, 16> prefix{};
  const qint64 got = file.read(reinterpret_cast<char*>(prefix.data()), static_cast<qint64>(prefix.size()));
  // A file shorter than 16 bytes is judged on the bytes it has; an empty file is never a capture.
  return got > 0 && CaptureReader::looksLikeCapture(std::span(prefix.data(), static_cast<std::size_t>(got)));
}

namespace {

bool IsSameFile(const QString& path, const QString& other) {
  // An empty `other` matches nothing, so when no capture is being recorded, no note is replaced.
  return !other.isEmpty() && (path == other || SameFileOnDisk(path, other));
}

QString StillRecordingNote(const QString& path, std::int64_t screens) {
  return QStringLiteral("%1 is still being recorded; the export holds the %2 screens written so far")
      .arg(path)
      .arg(screens);
}

}  // namespace

ExportInputs OpenExportInputs(const QStringList& paths, const QString& stillRecording, bool salvage) {
  ExportInputs inputs;
  std::vector<std::unique_ptr<FrameSource>> parts;
  QStringList dumps;  // neighbouring dumps play as one part
  auto endDumps = [&] {
    if (!dumps.isEmpty()) parts.push_back(std::make_unique<DumpFrameSource>(dumps));
    dumps.clear();
  };
  for (const QString& path : paths) {
    // Each dump is checked as soon as it is met, so a bad dump stops the export before any later
    // input is opened.
    if (!IsCaptureFile(path)) {
      inputs.error = CheckDumpFile(path);
      if (!inputs.error.isEmpty()) return inputs;
      dumps << path;
      continue;
    }
    // A capture closes the run of dumps before it, so dumps on either side of a capture become two
    // parts and the order is kept.
    endDumps();
    std::unique_ptr<CaptureFrameSource> capture = CaptureFrameSource::Open(path, &inputs.error, salvage, &inputs.damaged);
    if (!capture) return inputs;
    // A damaged capture keeps its own note even when it is the one being recorded.
    if (!capture->Note().isEmpty())
      inputs.notes << (IsSameFile(path, stillRecording) && !capture->Damaged()
                           ? StillRecordingNote(path, capture->ScreenCount())
                           : capture->Note());
    parts.push_back(std::move(capture));
  }
  endDumps();
  // With no paths, a chain of no parts is built, and its Next gives End at once.
  if (parts.size() == 1)
    inputs.source = std::move(parts.front());
  else
    inputs.source = std::make_unique<ChainedFrameSource>(std::move(parts));
  return inputs;
}

ChainedFrameSource::ChainedFrameSource(std::vector<std::unique_ptr<FrameSource>> parts)
    : FParts(std::move(parts)) {
  for (const auto& part : FParts) FCount += part->ScreenCount();
}

FrameSource::Step ChainedFrameSource::Next(SourceFrame& frame) {
  while (FPart < FParts.size()) {
    const Step step = FParts[FPart]->Next(frame);
    // FPart is not advanced on failure, so Error() reports the part that failed.
    if (step == Step::Failed) return step;
    if (step == Step::Frame) {
      frame.timeMicroseconds = AddTimes(frame.timeMicroseconds, FOffset);
      if (FLastTime >= 0) FLastInterval = TimeBetween(FLastTime, frame.timeMicroseconds);
      FLastTime = frame.timeMicroseconds;
      return step;
    }
    ++FPart;
    // For example, if the last screen came at 5,000,000 µs, every time in the next part is moved
    // by 5,000,000 plus LastScreenDuration of the last interval. An empty part recomputes the same
    // offset from the same FLastTime.
    if (FLastTime >= 0) FOffset = AddTimes(FLastTime, LastScreenDuration(FLastInterval));
  }
  return Step::End;
}

QString ChainedFrameSource::Error() const {
  // Once every part has ended, there is no error to report.
  return FPart < FParts.size() ? FParts[FPart]->Error() : QString();
}

}  // namespace qx::record
