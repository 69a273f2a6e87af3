#include "export/transfer_extract.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

#include "export/capture_frame_source.h"
#include "export/export_inputs.h"
#include "export/whole_file.h"

namespace qx::record {

QString TransferFileName(const QString& folder, std::int64_t number) {
  return QDir(folder).filePath(QStringLiteral("%1.bin").arg(number, 6, 10, QChar(u'0')));
}

namespace {

// A failed extraction takes back what it wrote, so that a full disk never leaves a
// folder that looks like the whole capture.
void RemoveWritten(const QString& folder, ExtractOutcome& outcome, bool folderIsOurs) {
  for (std::int64_t n = 1; n <= outcome.written; ++n) QFile::remove(TransferFileName(folder, n));
  if (outcome.written == 1) outcome.error += QStringLiteral("; the file written before it was removed");
  if (outcome.written > 1)
    outcome.error += QStringLiteral("; the %1 files written before it were removed").arg(outcome.written);
  outcome.written = 0;
  if (folderIsOurs) QDir().rmdir(folder);
}

}  // namespace

ExtractOutcome ExtractTransfers(const QString& capturePath, const QString& folder, bool salvage) {
  ExtractOutcome outcome;
  if (!IsCaptureFile(capturePath)) {
    return {ExtractOutcome::Result::InputFailed, QStringLiteral("%1 is not a capture file").arg(capturePath), {}, 0};
  }
  QString error;
  bool damaged = false;
  const std::unique_ptr<CaptureFrameSource> source = CaptureFrameSource::Open(capturePath, &error, salvage, &damaged);
  if (!source) return {ExtractOutcome::Result::InputFailed, error, {}, 0, damaged};
  outcome.note = source->Note();
  // Each file replaces what stood under its name: the capture must not be one of them.
  for (std::int64_t n = 1; n <= source->ScreenCount(); ++n) {
    const QString name = TransferFileName(folder, n);
    if (SameFileOnDisk(name, capturePath))
      return {ExtractOutcome::Result::InputFailed,
              QStringLiteral("%1 is the capture %2; it would be overwritten").arg(name, capturePath), {}, 0};
  }
  const bool folderIsOurs = !QFileInfo::exists(folder);
  if (!QDir().mkpath(folder))
    return {ExtractOutcome::Result::WriteFailed, QStringLiteral("cannot create the folder %1").arg(folder), outcome.note, 0};
  SourceFrame frame;
  for (;;) {
    const FrameSource::Step step = source->Next(frame);
    if (step == FrameSource::Step::End) return outcome;
    if (step == FrameSource::Step::Failed) {
      outcome.result = ExtractOutcome::Result::InputFailed;
      outcome.error = source->Error();
      return outcome;
    }
    outcome.error = WriteWholeFile(TransferFileName(folder, outcome.written + 1), frame.bytes.data(), frame.bytes.size());
    if (!outcome.error.isEmpty()) {
      outcome.result = ExtractOutcome::Result::WriteFailed;
      RemoveWritten(folder, outcome, folderIsOurs);
      return outcome;
    }
    ++outcome.written;
  }
}

}  // namespace qx::record
