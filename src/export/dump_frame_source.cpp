/*
 * CheckDumpFile refuses anything that is not a plain file of exactly one transfer before any
 * export starts. DumpFrameSource::Next then opens the paths in order and reads each one into the
 * single FBuffer. The screen at index n gets the time n × kDumpIntervalMicroseconds. The first
 * failure is kept in FError and ends the sequence.
 */
#include "export/dump_frame_source.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

#include "files/file_name.h"
#include "view/screen_dump.h"
#include "view/screen_format.h"

namespace qx::record {

namespace {

constexpr qint64 kDumpBytes = static_cast<qint64>(screen::kTransferBytes);

QString WrongSize(const QString& path, qint64 size) {
  return QStringLiteral("%1 has %2 bytes; a screen dump has exactly %3")
      .arg(path, QString::number(size), QString::number(kDumpBytes));
}

}  // namespace

QString CheckDumpFile(const QString& path) {
  struct stat info {};
  // A device or a pipe could report any size, or block on reading: only plain files.
  if (::stat(files::NameBytes(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
    return QStringLiteral("%1 is not a readable file").arg(path);
  // Both shorter and longer files are refused: only an exact match with the transfer size passes.
  if (info.st_size != kDumpBytes) return WrongSize(path, info.st_size);
  return {};
}

DumpFrameSource::DumpFrameSource(QStringList paths)
    : FPaths(std::move(paths)), FBuffer(screen::kTransferBytes) {}

FrameSource::Step DumpFrameSource::Next(SourceFrame& frame) {
  if (!FError.isEmpty()) return Step::Failed;
  // An empty list ends on the first call; after the last path, every call ends.
  if (FNext >= FPaths.size()) return Step::End;
  const QString& path = FPaths[FNext];
  QFile file;
  if (const QString reason = files::OpenFile(file, path, O_RDONLY); !reason.isEmpty()) {
    FError = QStringLiteral("cannot read %1: %2").arg(path, reason);
    return Step::Failed;
  }
  const QString error =
      view::ReadScreenDump(file, path, view::ScreenDumpBytes(FBuffer.data(), screen::kTransferBytes));
  if (!error.isEmpty()) {
    // The file changed since it was checked.
    FError = error;
    return Step::Failed;
  }
  frame.bytes = FBuffer;
  // The third file (FNext 2) starts at 2 × kDumpIntervalMicroseconds, a fixed pace since dumps
  // record no time.
  frame.timeMicroseconds = FNext * kDumpIntervalMicroseconds;
  ++FNext;
  return Step::Frame;
}

}  // namespace qx::record
