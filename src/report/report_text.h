#pragma once
// The words of a report, the same in every format: the labels, how times, verdicts and
// signatures read, and which fields an entry shows, in the report's language. The formats
// only lay them out.

#include <QString>

#include <vector>

#include "journal/journal.h"
#include "report/report_input.h"
#include "report/report_language.h"

namespace qx::report {

struct Field {
  QString label;
  QString value;
  bool code = false;  // a digest or a file name: shown in a fixed-width font
};

QString ReportTitle(ReportLanguage language);
// "2026-12-18 04:30:12 UTC"; "unknown" for an invalid time.
QString TimeText(ReportLanguage language, const QDateTime& time);
QString DateText(ReportLanguage language, const QDate& date);
QString VerdictLabel(ReportLanguage language, journal::Verdict verdict);  // "Accept", ..., "None"
QString RoleLabel(ReportLanguage language, journal::Signature::Role role);  // "Operator", "Reviewer"

// User text as it may be shown: control characters (other than line breaks and tabs),
// which no format can show and some cannot even hold, become U+FFFD.
QString Printable(const QString& text);

std::vector<Field> HeaderFields(ReportLanguage language, const journal::JournalHeader& header);
QString HeaderChangedText(ReportLanguage language);  // said under the header when it changed after a signature
// "Entry 3"
QString EntryTitle(ReportLanguage language, const journal::Entry& entry);
// Empty for an entry as first marked; else which version it is and when it was written,
// and that it was written after a signature when it was.
QString EntryVersionText(ReportLanguage language, const journal::Entry& entry);
std::vector<Field> EntryFields(ReportLanguage language, const journal::Entry& entry);
// One line per signature ("Operator", "A. Name, dated 2026-12-18, written ... UTC"), or
// one that says the journal is not signed.
std::vector<Field> SignatureFields(ReportLanguage language, const std::vector<journal::Signature>& signatures);
// The check of the chain, for people: "Intact: ..." or what does not match.
QString VerificationText(ReportLanguage language, const journal::Verification& verification);

// The summary as label and count rows: one per verdict, then the entries removed and
// those changed after a signature.
std::vector<Field> SummaryRows(ReportLanguage language, const ReportSummary& summary);

}  // namespace qx::report
