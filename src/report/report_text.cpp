#include "report/report_text.h"

#include <QStringList>

namespace qx::report {

QString ReportTitle() { return QStringLiteral("Inspection report"); }

QString TimeText(const QDateTime& time) {
  if (!time.isValid()) return QStringLiteral("unknown");
  return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC");
}

QString DateText(const QDate& date) {
  return date.isValid() ? date.toString(Qt::ISODate) : QStringLiteral("no date given");
}

QString VerdictLabel(journal::Verdict verdict) {
  switch (verdict) {
    case journal::Verdict::Accept: return QStringLiteral("Accept");
    case journal::Verdict::Reject: return QStringLiteral("Reject");
    case journal::Verdict::Repair: return QStringLiteral("Repair");
    case journal::Verdict::Retest: return QStringLiteral("Re-test");
    case journal::Verdict::None: break;
  }
  return QStringLiteral("None");
}

QString RoleLabel(journal::Signature::Role role) {
  return role == journal::Signature::Role::Reviewer ? QStringLiteral("Reviewer") : QStringLiteral("Operator");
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

std::vector<Field> HeaderFields(const journal::JournalHeader& header) {
  return {
      {QStringLiteral("Object or part"), Printable(header.object)},
      {QStringLiteral("Serial or drawing number"), Printable(header.partNumber)},
      {QStringLiteral("Material"), Printable(header.material)},
      {QStringLiteral("Method"), Printable(header.method)},
      {QStringLiteral("Procedure"), Printable(header.procedure)},
      {QStringLiteral("Acceptance criteria"), Printable(header.acceptance)},
      {QStringLiteral("Operator"), Printable(header.operatorName)},
      {QStringLiteral("Qualification"), Printable(header.qualification)},
      {QStringLiteral("Place"), Printable(header.place)},
      {QStringLiteral("Instrument"), Printable(header.instrumentModel)},
      {QStringLiteral("Instrument serial"), Printable(header.instrumentSerial)},
      {QStringLiteral("Calibration date"), Printable(header.calibrationDate)},
      {QStringLiteral("Remarks"), Printable(header.freeText)},
  };
}

QString HeaderChangedText() {
  return QStringLiteral("The header above was changed after the journal was signed.");
}

QString EntryTitle(const journal::Entry& entry) { return QStringLiteral("Entry %1").arg(entry.number); }

QString EntryVersionText(const journal::Entry& entry) {
  if (entry.version <= 1 && !entry.afterSignature) return {};
  QString text = QStringLiteral("Version %1, written %2").arg(entry.version).arg(TimeText(entry.changedAt));
  if (entry.afterSignature) text += QStringLiteral(", after the journal was signed");
  return text;
}

namespace {

QString UnitText(const journal::UnitIdentity& unit) {
  QStringList parts;
  if (!unit.name.isEmpty()) parts << Printable(unit.name);
  if (!unit.serial.isEmpty()) parts << QStringLiteral("serial ") + Printable(unit.serial);
  return parts.isEmpty() ? QStringLiteral("not known") : parts.join(QStringLiteral(", "));
}

}  // namespace

std::vector<Field> EntryFields(const journal::Entry& entry) {
  const journal::EntryContent& content = entry.content;
  std::vector<Field> fields;
  fields.push_back({QStringLiteral("Time"), TimeText(content.time)});
  if (!content.replayFile.isEmpty())
    fields.push_back({QStringLiteral("Replay of"), Printable(content.replayFile), true});
  fields.push_back({QStringLiteral("Unit"), UnitText(content.unit)});
  if (!content.unit.properties.isEmpty())
    fields.push_back({QStringLiteral("Unit reports"), Printable(content.unit.properties)});
  fields.push_back({QStringLiteral("Note"), Printable(content.note)});
  fields.push_back({QStringLiteral("Place on the part"), Printable(content.location)});
  fields.push_back({QStringLiteral("Indication"), Printable(content.indication)});
  fields.push_back({QStringLiteral("Verdict"), VerdictLabel(content.verdict)});
  fields.push_back({QStringLiteral("Picture"), QStringLiteral("%1 x %2 pixels")
                                                   .arg(content.picture.width())
                                                   .arg(content.picture.height())});
  fields.push_back({QStringLiteral("SHA-256"), QString::fromLatin1(entry.digest), true});
  return fields;
}

std::vector<Field> SignatureFields(const std::vector<journal::Signature>& signatures) {
  if (signatures.empty()) return {{QStringLiteral("Signatures"), QStringLiteral("The journal is not signed.")}};
  std::vector<Field> fields;
  for (const journal::Signature& signature : signatures) {
    fields.push_back({RoleLabel(signature.role),
                      QStringLiteral("%1, dated %2 (written %3)")
                          .arg(Printable(signature.name), DateText(signature.date), TimeText(signature.signedAt))});
    fields.push_back({QStringLiteral("Signed digest"), QString::fromLatin1(signature.digest), true});
  }
  return fields;
}

QString VerificationText(const journal::Verification& verification) {
  if (verification.intact)
    return QStringLiteral("Intact: every record matches its SHA-256 and its place in the chain.");
  if (verification.text.isEmpty()) return QStringLiteral("Not intact.");
  return QStringLiteral("Not intact: ") + Printable(verification.text) + u'.';
}

std::vector<Field> SummaryRows(const ReportSummary& summary) {
  std::vector<Field> rows;
  for (std::size_t i = 0; i < std::size(kVerdictsInOrder); ++i)
    rows.push_back({VerdictLabel(kVerdictsInOrder[i]), QString::number(summary.byVerdict[i])});
  rows.push_back({QStringLiteral("Entries shown"), QString::number(summary.shown)});
  rows.push_back({QStringLiteral("Entries removed (not shown)"), QString::number(summary.removed)});
  rows.push_back({QStringLiteral("Entries changed after a signature"), QString::number(summary.changedAfterSignature)});
  return rows;
}

}  // namespace qx::report
