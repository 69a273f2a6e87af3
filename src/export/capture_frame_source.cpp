#include "export/capture_frame_source.h"

#include <QFile>

namespace qx::record {

CaptureFrameSource::CaptureFrameSource(QString path, std::unique_ptr<CaptureReader> reader)
    : FPath(std::move(path)), FReader(std::move(reader)) {}

QString CaptureFrameSource::Describe(const CaptureError& error) const {
  return QStringLiteral("%1: %2").arg(FPath, QString::fromStdString(error.text()));
}

std::unique_ptr<CaptureFrameSource> CaptureFrameSource::Open(const QString& path, QString* error) {
  CaptureError failure;
  std::unique_ptr<CaptureReader> reader = CaptureReader::open(QFile::encodeName(path).toStdString(), &failure);
  if (!reader) {
    if (error) *error = QStringLiteral("%1: %2").arg(path, QString::fromStdString(failure.text()));
    return nullptr;
  }
  std::unique_ptr<CaptureFrameSource> source(new CaptureFrameSource(path, std::move(reader)));
  if (!source->CountScreens()) {
    if (error) *error = source->FError;
    return nullptr;
  }
  return source;
}

bool CaptureFrameSource::CountScreens() {
  while (FReader->next(FEvent))
    if (FEvent.kind == EventKind::Screen) ++FScreenCount;
  switch (FReader->end()) {
    case CaptureEnd::Damaged: FError = Describe(FReader->error()); return false;
    case CaptureEnd::CutShort:
      FCutShort = QStringLiteral("%1 was cut short (%2); its first %3 screens are used")
                      .arg(FPath, QString::fromStdString(FReader->error().text()), QString::number(FScreenCount));
      break;
    default: break;
  }
  FReader->rewind();
  return true;
}

FrameSource::Step CaptureFrameSource::Next(SourceFrame& frame) {
  if (!FError.isEmpty()) return Step::Failed;
  if (FEnded) return Step::End;
  while (FReader->next(FEvent)) {
    if (FEvent.kind != EventKind::Screen) continue;
    const auto time = static_cast<std::int64_t>(FEvent.timeUs);
    if (FFirstTime < 0) FFirstTime = time;
    frame.bytes = FEvent.screen.data;
    frame.timeMicroseconds = time - FFirstTime;
    return Step::Frame;
  }
  // The file was read whole once already; it can only fail now if it changed since.
  if (FReader->end() == CaptureEnd::Damaged) {
    FError = Describe(FReader->error());
    return Step::Failed;
  }
  FEnded = true;
  return Step::End;
}

}  // namespace qx::record
