#include "export/transfer_extract.h"

#include <QDir>
#include <QSaveFile>

#include <memory>

#include "export/capture_frame_source.h"
#include "export/export_inputs.h"

namespace qx::record {

QString TransferFileName(const QString& folder, std::int64_t number) {
  return QDir(folder).filePath(QStringLiteral("%1.bin").arg(number, 6, 10, QChar(u'0')));
}

namespace {

QString WriteTransfer(const QString& path, std::span<const std::uint8_t> bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
          static_cast<qint64>(bytes.size()) ||
      !file.commit())
    return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
  return {};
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
    outcome.error = WriteTransfer(TransferFileName(folder, outcome.written + 1), frame.bytes);
    if (!outcome.error.isEmpty()) {
      outcome.result = ExtractOutcome::Result::WriteFailed;
      return outcome;
    }
    ++outcome.written;
  }
}

}  // namespace qx::record
