/*
 * Turns journal records into the bytes their digests cover, converts record fields to and from a
 * journal's header and entry content, and folds a chain of records into the journal it stands for.
 * CanonicalEncoding feeds RecordDigest, which gives the digest each record stores and the next
 * record links to as its previous digest. Fold checks each record with WhyCannotFollow against the
 * state folded so far, so records must be folded in their written order. A header record replaces
 * the header, a signature record adds a signature, and every other accepted kind appends a version
 * of an entry.
 */
#include "journal/journal_record.h"

#include <QCryptographicHash>

namespace qx::journal {

// Indexed by Field, so this order must match the enum. The table's columns and the canonical
// encoding both follow it, and reordering it changes every record's digest.
const std::array<const char*, kFieldCount> kFieldColumns = {
    "kind",           "entry_id",     "version",       "written_at",       "mark_time",
    "replay_file",    "unit_name",    "unit_serial",   "unit_properties",  "picture_sha256",
    "clip_sha256",    "note",         "location",      "indication",       "verdict",
    "object",         "part_number",  "material",      "method",           "procedure",
    "acceptance",     "operator_name", "qualification", "place",           "instrument_model",
    "instrument_serial", "calibration_date", "free_text", "signer_role",  "signer_name",
    "signed_date",
};

// Only these two fields get INTEGER columns and are normalised to decimal text before a record is
// digested.
bool IsNumberField(int field) { return field == kEntryId || field == kVersion; }

namespace {

// The length counts bytes, not characters, so "né" as UTF-8 becomes "3:né,". Because every value
// carries its length, fields "ab","c" encode as "2:ab,1:c," and "a","bc" as "1:a,2:bc,", and no
// two field lists share an encoding.
void appendNetstring(QByteArray& out, const QByteArray& bytes) {
  out += QByteArray::number(bytes.size());
  out += ':';
  out += bytes;
  out += ',';
}

}  // namespace

// The tag comes first, then the number, the previous digest and all kFieldCount fields in Field
// order. The record's own sha256 is left out, since it is the digest of these bytes. The first
// record's empty previous digest encodes as "0:,".
QByteArray CanonicalEncoding(const Record& record) {
  QByteArray out;
  appendNetstring(out, kEncodingTag);
  appendNetstring(out, QByteArray::number(record.seq));
  appendNetstring(out, record.prevSha256.toUtf8());
  for (const QString& field : record.fields) appendNetstring(out, field.toUtf8());
  return out;
}

// QByteArray::toHex gives lower-case hex, which is the form stored in the sha256 columns and
// compared as text.
QString Sha256Hex(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString RecordDigest(const Record& record) { return Sha256Hex(CanonicalEncoding(record)); }

QString StorableText(const QString& text) {
  // Lone surrogates would be stored by SQLite and encoded by Qt each in its own way, and a
  // NUL ends a text in the tools that read the file by hand.
  QString clean = text;
  clean.remove(QChar(0));
  // Encoding to UTF-8 and decoding it again gives the text that reading the stored bytes back
  // would give. Storing that text keeps the digest computed now equal to one computed from the
  // file later.
  return QString::fromUtf8(clean.toUtf8());
}

QString TimeText(const QDateTime& time) {
  // An invalid time becomes the empty text. Times are converted to UTC first, so the same instant
  // always gives the same text.
  return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QDateTime TimeFromText(const QString& text) {
  // An empty text gives an invalid QDateTime, the reverse of TimeText.
  if (text.isEmpty()) return {};
  QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
  return time.toUTC();
}

// Sets only the content fields. The picture and clip digests, the kind, the id and the version are
// left for the caller to set. The verdict is one of VerdictName's fixed texts, so it is not
// cleaned.
void PutContent(Record& record, const EntryContent& content) {
  record[kMarkTime] = TimeText(content.time);
  record[kReplayFile] = StorableText(content.replayFile);
  record[kUnitName] = StorableText(content.unit.name);
  record[kUnitSerial] = StorableText(content.unit.serial);
  record[kUnitProperties] = StorableText(content.unit.properties);
  record[kNote] = StorableText(content.note);
  record[kLocation] = StorableText(content.location);
  record[kIndication] = StorableText(content.indication);
  record[kVerdict] = VerdictName(content.verdict);
}

// Reads fields back unchanged, since PutContent already made them storable. A verdict text
// VerdictFromName does not know gives Verdict::None.
EntryContent ContentOf(const Record& record) {
  EntryContent content;
  content.time = TimeFromText(record[kMarkTime]);
  content.replayFile = record[kReplayFile];
  content.unit = {record[kUnitName], record[kUnitSerial], record[kUnitProperties]};
  content.note = record[kNote];
  content.location = record[kLocation];
  content.indication = record[kIndication];
  content.verdict = VerdictFromName(record[kVerdict]).value_or(Verdict::None);
  return content;
}

// Fills only the header columns, each through StorableText. Entry and signature columns are
// untouched.
void PutHeader(Record& record, const JournalHeader& header) {
  record[kObject] = StorableText(header.object);
  record[kPartNumber] = StorableText(header.partNumber);
  record[kMaterial] = StorableText(header.material);
  record[kMethod] = StorableText(header.method);
  record[kProcedure] = StorableText(header.procedure);
  record[kAcceptance] = StorableText(header.acceptance);
  record[kOperatorName] = StorableText(header.operatorName);
  record[kQualification] = StorableText(header.qualification);
  record[kPlace] = StorableText(header.place);
  record[kInstrumentModel] = StorableText(header.instrumentModel);
  record[kInstrumentSerial] = StorableText(header.instrumentSerial);
  record[kCalibrationDate] = StorableText(header.calibrationDate);
  record[kFreeText] = StorableText(header.freeText);
}

JournalHeader HeaderOf(const Record& record) {
  JournalHeader header;
  header.object = record[kObject];
  header.partNumber = record[kPartNumber];
  header.material = record[kMaterial];
  header.method = record[kMethod];
  header.procedure = record[kProcedure];
  header.acceptance = record[kAcceptance];
  header.operatorName = record[kOperatorName];
  header.qualification = record[kQualification];
  header.place = record[kPlace];
  header.instrumentModel = record[kInstrumentModel];
  header.instrumentSerial = record[kInstrumentSerial];
  header.calibrationDate = record[kCalibrationDate];
  header.freeText = record[kFreeText];
  return header;
}

namespace {

// Versions are appended in the order they are folded, so the vector's back is the newest. The
// pointer is only valid while `folded` is not changed.
const Entry* newestVersion(const Folded& folded, qint64 id) {
  const auto found = folded.versions.find(id);
  return found == folded.versions.end() || found->second.empty() ? nullptr : &found->second.back();
}

bool hasOperatorSignature(const Folded& folded) {
  for (const Signature& s : folded.signatures) {
    if (s.role == Signature::Role::Operator) return true;
  }
  return false;
}

}  // namespace

// A header record can always follow and replaces the header before it. Only signature roles and
// record kinds outside the known names are refused as unknown.
QString WhyCannotFollow(const Folded& folded, const Record& record) {
  const QString& kind = record[kKind];
  const qint64 id = record.entryId();
  if (kind == kKindHeader) return {};
  if (kind == kKindEntry) {
    // Entry ids run 1, 2, 3 without gaps. With two entries folded, a new entry must have id 3 and
    // version 1.
    const qint64 next = static_cast<qint64>(folded.versions.size()) + 1;
    if (id != next) return QStringLiteral("entry %1 is written where entry %2 belongs").arg(id).arg(next);
    if (record.version() != 1) return QStringLiteral("a new entry has version %1").arg(record.version());
    return {};
  }
  if (kind == kKindEdit || kind == kKindRemove || kind == kKindRestore) {
    // Edit, remove and restore records are all new versions of an existing entry. For an entry
    // whose newest version is 2, only version 3 may follow.
    const Entry* before = newestVersion(folded, id);
    if (!before) return QStringLiteral("a change of entry %1, which was never added").arg(id);
    if (record.version() != before->version + 1) {
      return QStringLiteral("version %1 of entry %2 follows version %3").arg(record.version()).arg(id).arg(before->version);
    }
    // A new version may change the note, location, indication and verdict. It must repeat exactly
    // the picture, the clip, the mark time, the replay file and the unit of the version before.
    if (record[kPictureSha256] != QString::fromLatin1(before->pictureDigest) ||
        record[kClipSha256] != QString::fromLatin1(before->clipDigest) ||
        record[kMarkTime] != TimeText(before->content.time) ||
        record[kReplayFile] != before->content.replayFile || record[kUnitName] != before->content.unit.name ||
        record[kUnitSerial] != before->content.unit.serial ||
        record[kUnitProperties] != before->content.unit.properties) {
      return QStringLiteral("a new version of entry %1 changes what was marked").arg(id);
    }
    return {};
  }
  if (kind == kKindSignature) {
    // A reviewer may sign only once some operator signature has been folded. Operators may sign at
    // any point.
    if (record[kSignerRole] == SignatureRoleName(Signature::Role::Reviewer)) {
      return hasOperatorSignature(folded) ? QString() : QStringLiteral("a reviewer signed before the operator");
    }
    if (record[kSignerRole] == SignatureRoleName(Signature::Role::Operator)) return {};
    return QStringLiteral("a signature by an unknown role \"%1\"").arg(record[kSignerRole]);
  }
  return QStringLiteral("a record of an unknown kind \"%1\"").arg(kind);
}

void Fold(Folded& folded, const Record& record) {
  // Set before the check, so a refused record still advances the chain's number and tip. The next
  // record written then links after it, even though its content is left out of the journal.
  folded.lastSeq = record.seq;
  folded.tip = record.sha256;
  if (!WhyCannotFollow(folded, record).isEmpty()) return;
  const QString& kind = record[kKind];
  if (kind == kKindHeader) {
    folded.header = HeaderOf(record);
    folded.headerSeq = record.seq;
    return;
  }
  if (kind == kKindSignature) {
    Signature signature;
    // Only "reviewer" and "operator" pass WhyCannotFollow, so any other role text never reaches
    // this point.
    signature.role = record[kSignerRole] == SignatureRoleName(Signature::Role::Reviewer) ? Signature::Role::Reviewer
                                                                                        : Signature::Role::Operator;
    signature.name = record[kSignerName];
    signature.date = QDate::fromString(record[kSignedDate], Qt::ISODate);
    signature.signedAt = TimeFromText(record[kWrittenAt]);
    // The previous record's digest pins the chain exactly as it stood when the signature was
    // written.
    signature.digest = record.prevSha256.toLatin1();
    folded.signatures.push_back(signature);
    // Keeps the sequence number of the first signature only. Later signatures leave it unchanged.
    if (folded.firstSignatureSeq == 0) folded.firstSignatureSeq = record.seq;
    return;
  }
  Entry entry;
  entry.id = record.entryId();
  entry.number = static_cast<int>(entry.id);
  entry.version = record.version();
  entry.removed = kind == kKindRemove;
  // Marks entry versions written after the journal was first signed.
  entry.afterSignature = folded.firstSignatureSeq != 0;
  entry.changedAt = TimeFromText(record[kWrittenAt]);
  entry.content = ContentOf(record);
  entry.digest = record.sha256.toLatin1();
  entry.pictureDigest = record[kPictureSha256].toLatin1();
  entry.clipDigest = record[kClipSha256].toLatin1();
  folded.versions[entry.id].push_back(entry);
}

Folded FoldAll(const std::vector<Record>& records) {
  Folded folded;
  for (const Record& record : records) Fold(folded, record);
  return folded;
}

QString VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Accept: return QStringLiteral("accept");
    case Verdict::Reject: return QStringLiteral("reject");
    case Verdict::Repair: return QStringLiteral("repair");
    case Verdict::Retest: return QStringLiteral("re-test");
    case Verdict::None: break;
  }
  return QStringLiteral("none");
}

std::optional<Verdict> VerdictFromName(const QString& name) {
  // Every name comes from VerdictName, so "none" maps to Verdict::None. Only texts that no verdict
  // produces give nullopt.
  for (Verdict v : {Verdict::None, Verdict::Accept, Verdict::Reject, Verdict::Repair, Verdict::Retest}) {
    if (VerdictName(v) == name) return v;
  }
  return std::nullopt;
}

QString SignatureRoleName(Signature::Role role) {
  // Any role other than Reviewer is named "operator".
  return role == Signature::Role::Reviewer ? QStringLiteral("reviewer") : QStringLiteral("operator");
}

}  // namespace qx::journal
