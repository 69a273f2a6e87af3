/*
 * Turns the parts of a ReportInput into words in the report's language and into label–value Fields
 * that a report lays out in order. Every free text taken from the journal passes through Printable
 * first. Times read in UTC and dates in ISO form, and an invalid one becomes a word. The third
 * member of a Field is set for digests and file names, which the PDF sets in a monospace font.
 */
#include "report/report_text.h"

#include <QStringList>

namespace qx::report {

QString ReportTitle(ReportLanguage language) { return ReportWord(language, "Inspection report"); }

// Converting to UTC makes every time read in one zone, whatever offset it was stored with.
QString TimeText(ReportLanguage language, const QDateTime& time) {
  if (!time.isValid()) return ReportWord(language, "unknown");
  return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC");
}

QString DateText(ReportLanguage language, const QDate& date) {
  return date.isValid() ? date.toString(Qt::ISODate) : ReportWord(language, "no date given");
}

// Verdict::None, and any value outside the listed cases, falls through to the "None" label.
QString VerdictLabel(ReportLanguage language, journal::Verdict verdict) {
  switch (verdict) {
    case journal::Verdict::Accept: return ReportWord(language, "Accept");
    case journal::Verdict::Reject: return ReportWord(language, "Reject");
    case journal::Verdict::Repair: return ReportWord(language, "Repair");
    case journal::Verdict::Retest: return ReportWord(language, "Re-test");
    case journal::Verdict::None: break;
  }
  return ReportWord(language, "None");
}

// Any role other than Reviewer is labelled Operator.
QString RoleLabel(ReportLanguage language, journal::Signature::Role role) {
  return ReportWord(language, role == journal::Signature::Role::Reviewer ? "Reviewer" : "Operator");
}

QString Printable(const QString& text) {
  QString shown = text;
  for (QChar& c : shown) {
    const char16_t u = c.unicode();
    const bool control = u < 0x20 || (u >= 0x7f && u < 0xa0);
    if (control && u != u'\n' && u != u'\t') c = QChar(QChar::ReplacementCharacter);
  }
  return shown;
}

// The fields come back in the order the header is printed. Labels come from the word table, and
// every value is made printable.
std::vector<Field> HeaderFields(ReportLanguage language, const journal::JournalHeader& header) {
  const auto field = [language](const char* label, const QString& value) {
    return Field{ReportWord(language, label), Printable(value)};
  };
  return {
      field("Object or part", header.object),
      field("Serial or drawing number", header.partNumber),
      field("Material", header.material),
      field("Method", header.method),
      field("Procedure", header.procedure),
      field("Acceptance criteria", header.acceptance),
      field("Operator", header.operatorName),
      field("Qualification", header.qualification),
      field("Place", header.place),
      field("Instrument", header.instrumentModel),
      field("Instrument serial", header.instrumentSerial),
      field("Calibration date", header.calibrationDate),
      field("Remarks", header.freeText),
  };
}

QString HeaderChangedText(ReportLanguage language) {
  return ReportWord(language, "The header above was changed after the journal was signed.");
}

QString EntryTitle(ReportLanguage language, const journal::Entry& entry) {
  return ReportWord(language, "Entry %1").arg(entry.number);
}

QString EntryVersionText(ReportLanguage language, const journal::Entry& entry) {
  // This returns nothing for a first version that was not written after a signature, and the
  // layout then prints no line. Version 1 written after signing reads "Version 1, written …, after
  // the journal was signed". Version 3 written before signing gets no suffix.
  if (entry.version <= 1 && !entry.afterSignature) return {};
  QString text =
      ReportWord(language, "Version %1, written %2").arg(entry.version).arg(TimeText(language, entry.changedAt));
  if (entry.afterSignature) text += ReportWord(language, ", after the journal was signed");
  return text;
}

namespace {

// The name and serial are joined with ", ". If both are empty, the text is "not known".
QString UnitText(ReportLanguage language, const journal::UnitIdentity& unit) {
  QStringList parts;
  if (!unit.name.isEmpty()) parts << Printable(unit.name);
  if (!unit.serial.isEmpty()) parts << ReportWord(language, "serial %1").arg(Printable(unit.serial));
  return parts.isEmpty() ? ReportWord(language, "not known") : parts.join(QStringLiteral(", "));
}

}  // namespace

// Time, Unit, Note, Place on the part, Indication, Verdict, Picture and SHA-256 always appear;
// Replay of and Unit reports appear only when they are non-empty. A null picture reads "0 x 0
// pixels". The SHA-256 label is the same in both languages.
std::vector<Field> EntryFields(ReportLanguage language, const journal::Entry& entry) {
  const journal::EntryContent& content = entry.content;
  const auto word = [language](const char* english) { return ReportWord(language, english); };
  std::vector<Field> fields;
  fields.push_back({word("Time"), TimeText(language, content.time)});
  if (!content.replayFile.isEmpty()) fields.push_back({word("Replay of"), Printable(content.replayFile), true});
  fields.push_back({word("Unit"), UnitText(language, content.unit)});
  if (!content.unit.properties.isEmpty()) fields.push_back({word("Unit reports"), Printable(content.unit.properties)});
  fields.push_back({word("Note"), Printable(content.note)});
  fields.push_back({word("Place on the part"), Printable(content.location)});
  fields.push_back({word("Indication"), Printable(content.indication)});
  fields.push_back({word("Verdict"), VerdictLabel(language, content.verdict)});
  fields.push_back(
      {word("Picture"), word("%1 x %2 pixels").arg(content.picture.width()).arg(content.picture.height())});
  fields.push_back({QStringLiteral("SHA-256"), QString::fromLatin1(entry.digest), true});
  return fields;
}

// With no signatures this is a single row saying so. Otherwise each signature gives two rows: its
// role with the name and dates, then the digest it signed.
std::vector<Field> SignatureFields(ReportLanguage language, const std::vector<journal::Signature>& signatures) {
  if (signatures.empty())
    return {{ReportWord(language, "Signatures"), ReportWord(language, "The journal is not signed.")}};
  std::vector<Field> fields;
  for (const journal::Signature& signature : signatures) {
    fields.push_back({RoleLabel(language, signature.role),
                      ReportWord(language, "%1, dated %2 (written %3)")
                          .arg(Printable(signature.name), DateText(language, signature.date),
                               TimeText(language, signature.signedAt))});
    fields.push_back({ReportWord(language, "Signed digest"), QString::fromLatin1(signature.digest), true});
  }
  return fields;
}

// A failure's own text is made printable before it goes into the sentence. If it is empty, the
// sentence is just "Not intact.".
QString VerificationText(ReportLanguage language, const journal::Verification& verification) {
  if (verification.intact)
    return ReportWord(language, "Intact: every record matches its SHA-256 and its place in the chain.");
  if (verification.text.isEmpty()) return ReportWord(language, "Not intact.");
  return ReportWord(language, "Not intact: %1.").arg(Printable(verification.text));
}

// byVerdict is indexed by position in kVerdictsInOrder, so it needs that many elements, as
// Summarise gives it. The result is the five verdict rows followed by three totals, eight rows in
// all.
std::vector<Field> SummaryRows(ReportLanguage language, const ReportSummary& summary) {
  std::vector<Field> rows;
  for (std::size_t i = 0; i < std::size(kVerdictsInOrder); ++i)
    rows.push_back({VerdictLabel(language, kVerdictsInOrder[i]), QString::number(summary.byVerdict[i])});
  rows.push_back({ReportWord(language, "Entries shown"), QString::number(summary.shown)});
  rows.push_back({ReportWord(language, "Entries removed (not shown)"), QString::number(summary.removed)});
  rows.push_back(
      {ReportWord(language, "Entries changed after a signature"), QString::number(summary.changedAfterSignature)});
  return rows;
}

}  // namespace qx::report
