#pragma once
// The words of a report, the same in every format: the labels, how times, verdicts and
// signatures read, and which fields an entry shows. The formats only lay them out.

#include <QString>

#include <vector>

#include "journal/journal.h"
#include "report/report_input.h"

namespace qx::report {

struct Field {
  QString label;
  QString value;
  bool code = false;  // a digest or a file name: shown in a fixed-width font
};

QString ReportTitle();
// "2026-12-18 04:30:12 UTC"; "unknown" for an invalid time.
QString TimeText(const QDateTime& time);
QString DateText(const QDate& date);
QString VerdictLabel(journal::Verdict verdict);  // "Accept", ..., "None"
QString RoleLabel(journal::Signature::Role role);  // "Operator", "Reviewer"

// User text as it may be shown: control characters (other than line breaks and tabs),
// which no format can show and some cannot even hold, become U+FFFD.
QString Printable(const QString& text);

std::vector<Field> HeaderFields(const journal::JournalHeader& header);
QString HeaderChangedText();  // said under the header when it changed after a signature
// "Entry 3"
QString EntryTitle(const journal::Entry& entry);
// Empty for an entry as first marked; else which version it is and when it was written,
// and that it was written after a signature when it was.
QString EntryVersionText(const journal::Entry& entry);
std::vector<Field> EntryFields(const journal::Entry& entry);
// One line per signature ("Operator", "A. Name, dated 2026-12-18, written ... UTC"), or
// one that says the journal is not signed.
std::vector<Field> SignatureFields(const std::vector<journal::Signature>& signatures);
// The check of the chain, for people: "Intact: ..." or what does not match.
QString VerificationText(const journal::Verification& verification);

// The summary as label and count rows: one per verdict, then the entries removed and
// those changed after a signature.
std::vector<Field> SummaryRows(const ReportSummary& summary);

}  // namespace qx::report
