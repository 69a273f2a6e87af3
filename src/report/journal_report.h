#pragma once
// A journal's report and an entry's clip, written from the journal itself: what File,
// "Journal report..." and qx4470-report do. The journal is only read. Nothing is written
// over the journal (or its SQLite companions) nor over a file the program reads or
// records; each output stands under its name only once whole.

#include <QString>

#include <atomic>
#include <optional>

#include "journal/journal.h"
#include "report/report_language.h"

namespace qx::report {

enum class ReportFormat { Pdf, Html };
// The format `path`'s suffix asks for (.pdf, .html or .htm, in any case), or nothing.
std::optional<ReportFormat> ReportFormatOf(const QString& path);

// Why `path` would destroy the journal at `journalPath` (the file itself, its write-ahead
// log or shared memory, under any name), or empty when it would not.
QString OverwritesJournal(const QString& path, const QString& journalPath);

// The report of `journal` in the format `outPath` names, its own words in `language`;
// false with `error` set.
bool WriteJournalReport(const journal::Journal& journal, const QString& outPath, ReportLanguage language,
                        QString* error);

enum class ClipFormat { Capture, Gif, Mp4 };
// .qxcap, .gif or .mp4, or nothing.
std::optional<ClipFormat> ClipFormatOf(const QString& path);

// Writes the clip of `entry` to `outPath`: a capture file as kept, or its screens as an
// animated GIF or a video through the exporters. False with `error` set; `inputFailed`
// tells a clip that cannot be read (an entry without one, a damaged one) from a failed
// write. `cancel` turning true stops an export between screens, leaving nothing.
bool WriteEntryClip(const journal::Entry& entry, const QString& outPath, QString* error, bool* inputFailed = nullptr,
                    const std::atomic<bool>* cancel = nullptr);

}  // namespace qx::report
