#include "report/journal_report.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include "export/capture_frame_source.h"
#include "export/export_name.h"
#include "export/export_run.h"
#include "record/whole_file.h"
#include "report/report_html.h"
#include "report/report_input.h"
#include "report/report_pdf.h"

namespace qx::report {

namespace {

bool SuffixIs(const QString& path, const char* suffix) {
  return QFileInfo(path).suffix().compare(QLatin1String(suffix), Qt::CaseInsensitive) == 0;
}

bool Fail(QString* error, const QString& why) {
  if (error) *error = why;
  return false;
}

}  // namespace

namespace {

// The picture in as few bytes as hold it exactly: a screen's picture has a few colours,
// and as 8-bit indices it takes a quarter of its 32-bit form, which counts when a report
// holds hundreds of them. Kept as it is when the indices would not give it back pixel for
// pixel (more than 256 colours, or transparency).
QImage Compact(const QImage& picture) {
  if (picture.isNull() || picture.depth() != 32 || picture.hasAlphaChannel()) return picture;
  const QImage indexed = picture.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
  if (indexed.colorCount() > 256 || indexed.convertToFormat(picture.format()) != picture) return picture;
  return indexed;
}

}  // namespace

ReportInput ReadReportInput(const journal::Journal& journal, ReportLanguage language) {
  ReportInput input;
  input.language = language;
  input.header = journal.header();
  // The clips are the bulk of a journal, and a report shows none of them.
  input.entries = journal.entries(/*withRemoved=*/true, {.pictures = true, .clips = false});
  // A removed entry is counted, never shown: its picture need not be held.
  for (journal::Entry& entry : input.entries)
    entry.content.picture = entry.removed ? QImage() : Compact(entry.content.picture);
  input.signatures = journal.signatures();
  input.journalDigest = journal.journalDigest();
  input.verification = journal.verify();
  input.journalPath = journal.path();
  input.headerChangedAfterSignature = journal.headerChangedAfterSignature();
  return input;
}

std::optional<ReportFormat> ReportFormatOf(const QString& path) {
  if (SuffixIs(path, "pdf")) return ReportFormat::Pdf;
  if (SuffixIs(path, "html") || SuffixIs(path, "htm")) return ReportFormat::Html;
  return std::nullopt;
}

QString OverwritesJournal(const QString& path, const QString& journalPath) {
  // SQLite keeps a journal's newest changes beside it until they are folded in.
  for (const char* companion : {"", "-wal", "-shm", "-journal"})
    if (record::SameFileOnDisk(path, journalPath + QLatin1String(companion)))
      return QStringLiteral("%1 is the journal %2 (or a file of it); it would be overwritten").arg(path, journalPath);
  return {};
}

bool WriteJournalReport(const journal::Journal& journal, const QString& outPath, ReportLanguage language,
                        QString* error) {
  const std::optional<ReportFormat> format = ReportFormatOf(outPath);
  if (!format)
    return Fail(error, QStringLiteral("%1: a report is written as PDF (.pdf) or HTML (.html)").arg(outPath));
  if (const QString problem = OverwritesJournal(outPath, journal.path()); !problem.isEmpty()) return Fail(error, problem);
  const ReportInput input = ReadReportInput(journal, language);
  return *format == ReportFormat::Pdf ? WritePdfReport(input, outPath, error) : WriteHtmlReport(input, outPath, error);
}

std::optional<ClipFormat> ClipFormatOf(const QString& path) {
  if (SuffixIs(path, "qxcap")) return ClipFormat::Capture;
  if (SuffixIs(path, "gif")) return ClipFormat::Gif;
  if (SuffixIs(path, "mp4")) return ClipFormat::Mp4;
  return std::nullopt;
}

bool WriteEntryClip(const journal::Entry& entry, const QString& outPath, QString* error, bool* inputFailed,
                    const std::atomic<bool>* cancel) {
  if (inputFailed) *inputFailed = false;
  const auto inputFails = [&](const QString& why) {
    if (inputFailed) *inputFailed = true;
    return Fail(error, why);
  };
  const std::optional<ClipFormat> format = ClipFormatOf(outPath);
  if (!format) return Fail(error, QStringLiteral("%1: a clip is written as a capture (.qxcap), GIF (.gif) or MP4 (.mp4)").arg(outPath));
  const QByteArray& clip = entry.content.clip;
  if (clip.isEmpty()) return inputFails(QStringLiteral("entry %1 has no clip").arg(entry.number));
  if (*format == ClipFormat::Capture) {
    const QString problem = record::WriteWholeFile(outPath, clip.constData(), static_cast<std::size_t>(clip.size()));
    return problem.isEmpty() || Fail(error, problem);
  }

  // The exporters read captures from files: the clip goes to a private one for the while.
  QTemporaryFile kept(QDir(QDir::tempPath()).filePath(QStringLiteral("qx4470-clip-XXXXXX.qxcap")));
  if (!kept.open() || kept.write(clip) != clip.size() || !kept.flush())
    return Fail(error, QStringLiteral("cannot keep the clip in %1: %2").arg(QDir::tempPath(), kept.errorString()));
  // Messages name the clip, not the private file.
  const auto named = [&](QString text) { return text.replace(kept.fileName(), QStringLiteral("the clip")); };
  QString problem;
  const std::unique_ptr<record::CaptureFrameSource> source = record::CaptureFrameSource::Open(kept.fileName(), &problem);
  if (!source)
    return inputFails(QStringLiteral("the clip of entry %1 cannot be read: %2").arg(entry.number).arg(named(problem)));
  const std::optional<record::OutputChoice> choice = record::ChooseOutput(outPath, &problem);
  if (!choice) return Fail(error, problem);
  const std::unique_ptr<record::PictureSink> sink = record::MakeSink(*choice, outPath);
  record::ExportOptions options;
  options.cancel = cancel;
  const record::ExportOutcome outcome = record::RunExport(*source, *sink, options);
  if (outcome.result == record::ExportOutcome::Result::Done) return true;
  if (outcome.result == record::ExportOutcome::Result::Cancelled)
    return Fail(error, QStringLiteral("stopped; nothing was written"));
  if (outcome.result == record::ExportOutcome::Result::InputFailed) return inputFails(named(outcome.error));
  return Fail(error, outcome.error);
}

}  // namespace qx::report
