#pragma once
// One record of a journal's chain as it is stored (docs/journal-format.md): the columns of
// the `records` table, the canonical encoding its digest covers, and the fold of a chain
// into the journal as it stands. Inside the room only.

#include <QByteArray>
#include <QString>

#include <array>
#include <map>
#include <optional>
#include <vector>

#include "journal/journal.h"

namespace qx::journal {

// The columns of a record after its number and before the digests, in the order of the
// canonical encoding. Numbers are written in decimal, times as ISO 8601 in UTC with
// milliseconds, everything as UTF-8.
enum Field {
  kKind,
  kEntryId,
  kVersion,
  kWrittenAt,
  kMarkTime,
  kReplayFile,
  kUnitName,
  kUnitSerial,
  kUnitProperties,
  kPictureSha256,
  kClipSha256,
  kNote,
  kLocation,
  kIndication,
  kVerdict,
  kObject,
  kPartNumber,
  kMaterial,
  kMethod,
  kProcedure,
  kAcceptance,
  kOperatorName,
  kQualification,
  kPlace,
  kInstrumentModel,
  kInstrumentSerial,
  kCalibrationDate,
  kFreeText,
  kSignerRole,
  kSignerName,
  kSignedDate,
  kFieldCount
};

// The column of each field, in the same order.
extern const std::array<const char*, kFieldCount> kFieldColumns;
// Fields stored as INTEGER; all others are TEXT.
bool IsNumberField(int field);

// The kinds of records.
inline constexpr char kKindHeader[] = "header";
inline constexpr char kKindEntry[] = "entry";
inline constexpr char kKindEdit[] = "edit";
inline constexpr char kKindRemove[] = "remove";
inline constexpr char kKindRestore[] = "restore";
inline constexpr char kKindSignature[] = "signature";

// The first field of every encoding: what the bytes are, and in which layout.
inline constexpr char kEncodingTag[] = "qx4470 journal record 1";

struct Record {
  qint64 seq = 0;          // 1, 2, ... in the order written
  QString prevSha256;      // the record before's digest; empty for the first
  std::array<QString, kFieldCount> fields;
  QString sha256;          // SHA-256 of the canonical encoding, lower-case hex

  const QString& operator[](int field) const { return fields[field]; }
  QString& operator[](int field) { return fields[field]; }
  qint64 entryId() const { return fields[kEntryId].toLongLong(); }
  int version() const { return fields[kVersion].toInt(); }
};

// The bytes a record's digest covers: netstrings ("LENGTH:BYTES,", the length in decimal
// bytes) of the tag, the number, the previous digest and each field in order.
QByteArray CanonicalEncoding(const Record& record);
QString RecordDigest(const Record& record);
QString Sha256Hex(const QByteArray& bytes);

// Texts as they can be stored and read back unchanged: valid UTF-8, no NUL.
QString StorableText(const QString& text);
QString TimeText(const QDateTime& time);
QDateTime TimeFromText(const QString& text);

// The journal a chain of records stands for. Records that cannot follow the ones before
// (an edit of an entry never added, a reviewer before an operator) are left out; verify()
// names them.
struct Folded {
  JournalHeader header;
  std::map<qint64, std::vector<Entry>> versions;  // by entry id, oldest version first
  std::vector<Signature> signatures;
  qint64 firstSignatureSeq = 0;  // 0: not signed
  qint64 headerSeq = 0;          // the newest header record; 0: none
  qint64 lastSeq = 0;
  QString tip;                   // the newest record's digest
};

// Why `record` cannot follow the chain folded so far, or "" when it can.
QString WhyCannotFollow(const Folded& folded, const Record& record);
void Fold(Folded& folded, const Record& record);
Folded FoldAll(const std::vector<Record>& records);

// Record fields from the parts of a journal, and back.
void PutContent(Record& record, const EntryContent& content);
void PutHeader(Record& record, const JournalHeader& header);
EntryContent ContentOf(const Record& record);
JournalHeader HeaderOf(const Record& record);

}  // namespace qx::journal
