/*
 * Opening reads the whole capture once through CountScreens. That pass counts the screen events,
 * decides whether damage refuses the file, keeps a note, and rewinds the reader. Next then reads
 * again from the start and hands out each screen's bytes with its time counted from the first
 * screen. Once FError is set, every later Next returns Failed; once FEnded is set, every later
 * Next returns End.
 */
#include "export/capture_frame_source.h"

#include <QStringList>

#include <algorithm>
#include <limits>

#include "files/file_name.h"

namespace qx::record {

CaptureFrameSource::CaptureFrameSource(QString path, std::unique_ptr<CaptureReader> reader, bool salvage)
    : FPath(std::move(path)), FReader(std::move(reader)), FSalvage(salvage) {}

// Where the capture is damaged: the first damaged stretch, how many more, and damage
// that ended the reading.
QString CaptureFrameSource::DescribeDamage() const {
  QStringList parts;
  // With two damaged stretches and damage that ended the reading, the result reads "<path> is
  // damaged: <first stretch>; 1 more damaged stretches skipped; <error>, nothing readable after
  // it".
  const auto& damages = FReader->damages();
  if (!damages.empty()) parts << QString::fromStdString(damages.front().text());
  if (FReader->damageCount() > 1)
    parts << QStringLiteral("%1 more damaged stretches skipped").arg(FReader->damageCount() - 1);
  if (FReader->end() == CaptureEnd::Damaged)
    parts << QString::fromStdString(FReader->error().text()) + QStringLiteral(", nothing readable after it");
  return QStringLiteral("%1 is damaged: %2").arg(FPath, parts.join(QStringLiteral("; ")));
}

std::unique_ptr<CaptureFrameSource> CaptureFrameSource::Open(const QString& path, QString* error, bool salvage,
                                                             bool* damaged) {
  CaptureError failure;
  std::unique_ptr<CaptureReader> reader = CaptureReader::open(files::NameBytes(path).toStdString(), &failure);
  if (!reader) {
    if (error) *error = QStringLiteral("%1: %2").arg(path, QString::fromStdString(failure.text()));
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot reach it; the object is made with new
  // inside this member.
  std::unique_ptr<CaptureFrameSource> source(new CaptureFrameSource(path, std::move(reader), salvage));
  if (!source->CountScreens()) {
    if (error) *error = source->FError;
    if (damaged) *damaged = source->FDamaged;
    return nullptr;
  }
  return source;
}

bool CaptureFrameSource::CountScreens() {
  while (FReader->next(FEvent))
    if (FEvent.kind == EventKind::Screen) ++FScreenCount;
  // Damage is checked before a cut-short end or trailing bytes, and only one note is kept, so a
  // damaged capture that was also cut short is described by its damage.
  if (FReader->damaged()) {
    FDamaged = true;
    if (!FSalvage) {
      FError = DescribeDamage();
      return false;
    }
    FNote = QStringLiteral("%1; its %2 readable screens are used").arg(DescribeDamage()).arg(FScreenCount);
  } else if (FReader->end() == CaptureEnd::CutShort) {
    FNote = QStringLiteral("%1 was cut short (%2); its first %3 screens are used")
                .arg(FPath, QString::fromStdString(FReader->error().text()), QString::number(FScreenCount));
  } else if (FReader->bytesAfterEnd() > 0) {
    FNote = QStringLiteral("%1: %2").arg(FPath, QString::fromStdString(FReader->afterEndNote()));
  }
  // Without the rewind the first Next would find nothing left, give 0 screens, and fail as a file
  // that changed while read.
  FReader->rewind();
  return true;
}

FrameSource::Step CaptureFrameSource::Next(SourceFrame& frame) {
  if (!FError.isEmpty()) return Step::Failed;
  if (FEnded) return Step::End;
  while (FReader->next(FEvent)) {
    if (FEvent.kind != EventKind::Screen) continue;
    if (!FHaveFirst) {
      FHaveFirst = true;
      FFirstTime = FEvent.timeUs;
    }
    // Any 64-bit time the file holds; one before the first counts as the first.
    const std::uint64_t since = FEvent.timeUs > FFirstTime ? FEvent.timeUs - FFirstTime : 0;
    ++FScreensGiven;
    frame.bytes = FEvent.screen.data;
    // Clamped to the largest int64: a gap of 2^63 µs or more becomes 2^63 − 1.
    frame.timeMicroseconds = static_cast<std::int64_t>(
        std::min<std::uint64_t>(since, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    return Step::Frame;
  }
  // The file was read whole once already; it can only fail now if it changed since.
  if (FReader->damaged() && !FSalvage) {
    FError = DescribeDamage();
    return Step::Failed;
  }
  // Cut or overwritten while it was read: an export of part of it must not pass for whole.
  if (FScreensGiven < FScreenCount) {
    // A capture counted at 100 screens that gives only 60 on this pass reports "gave 60 of its 100
    // screens".
    FError = QStringLiteral("%1 changed while it was read: it gave %2 of its %3 screens")
                 .arg(FPath)
                 .arg(FScreensGiven)
                 .arg(FScreenCount);
    return Step::Failed;
  }
  // Setting FEnded keeps later calls from reading or checking the file again.
  FEnded = true;
  return Step::End;
}

}  // namespace qx::record
