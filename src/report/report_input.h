#pragma once
// What a report of an inspection journal says, as plain data: the report is a function of
// this, so it reads the journal once and never writes it, and it can be made (and tested)
// from data that no journal file holds.

#include <QByteArray>
#include <QSize>
#include <QString>

#include <vector>

#include "journal/journal.h"
#include "report/report_language.h"

namespace qx::report {

struct ReportInput {
  journal::JournalHeader header;
  // Every entry as it stands, removed ones too (they are counted, not shown), in the
  // order of marking.
  std::vector<journal::Entry> entries;
  std::vector<journal::Signature> signatures;
  QByteArray journalDigest;  // hex
  journal::Verification verification;
  QString journalPath;
  bool headerChangedAfterSignature = false;
  ReportLanguage language = ReportLanguage::English;  // of the report's own words
};

// Reads everything a report needs from `journal`, and checks its chain; the report will
// speak `language`.
ReportInput ReadReportInput(const journal::Journal& journal, ReportLanguage language = ReportLanguage::English);

// The counts the report's summary gives.
struct ReportSummary {
  int shown = 0;                 // entries that are not removed
  int removed = 0;
  int changedAfterSignature = 0;  // shown entries whose newest version follows a signature
  // Shown entries per verdict, in the order of kVerdictsInOrder.
  std::vector<int> byVerdict;
};

// The verdicts in the order the summary lists them.
inline constexpr journal::Verdict kVerdictsInOrder[] = {
    journal::Verdict::Accept, journal::Verdict::Reject, journal::Verdict::Repair, journal::Verdict::Retest,
    journal::Verdict::None};

ReportSummary Summarise(const ReportInput& input);

// How many times its size an entry's picture is shown: 2 where twice its width fits in
// `width` (in the report's pixels), else 1. A picture is never shown at a fraction.
int PictureScale(const QSize& picture, double width);

}  // namespace qx::report
