/*
 * Reads the chain's records again and walks them in order, folding each one that passes into a
 * Folded state that later records are checked against. Each record is checked in turn for its
 * place, its link to the tip, its picture's and clip's bytes, its own digest and whether it can
 * follow what came before, and the first fault ends the walk. CheckedBlobs lets each blob digest
 * be read from the store only once. After the walk, an unreadable file is reported as Damaged, and
 * a chain that passes every check is intact.
 */
#include "journal/journal_verify.h"

#include <set>

#include "journal/journal_store.h"

namespace qx::journal {

namespace {

// The entry a faulty record stands for. A new entry found where an earlier one belongs
// means that earlier one is missing: that one is named.
int blamedEntry(const Folded& folded, const Record& record) {
  // The number the next new entry should get. Example: with 3 versions folded, next is 4, so an
  // entry record with id 6 blames entry 4. Any other record blames its own id, and an id of 0 or
  // below gives 0, meaning no single entry.
  const qint64 next = static_cast<qint64>(folded.versions.size()) + 1;
  const qint64 id = record.entryId();
  if (record[kKind] == kKindEntry && id > next) return static_cast<int>(next);
  return static_cast<int>(std::max<qint64>(id, 0));
}

QString whatRecordIs(const Record& record) {
  const QString& kind = record[kKind];
  if (kind == kKindHeader) return QStringLiteral("the header (record %1)").arg(record.seq);
  if (kind == kKindSignature) return QStringLiteral("a signature (record %1)").arg(record.seq);
  return QStringLiteral("record %1").arg(record.seq);
}

// Blobs whose digest was found to match, so the versions of one entry read theirs once.
struct CheckedBlobs {
  std::set<QByteArray> pictures;
  std::set<QByteArray> clips;
};

bool blobMatches(const std::optional<QByteArray>& bytes, const QByteArray& digest) {
  // A missing row or unreadable bytes count as not matching.
  return bytes && Sha256Hex(*bytes).toLatin1() == digest;
}

Verification fault(Verification::Fault kind, const Folded& folded, const Record& record, qint64 position,
                   const QString& what) {
  Verification v;
  v.fault = kind;
  v.record = position;
  v.firstBadEntry = blamedEntry(folded, record);
  // An entry of 0 means the fault cannot be put on one entry, so the text speaks of the whole
  // journal.
  v.text = v.firstBadEntry > 0 ? QStringLiteral("entry %1 does not match: %2").arg(v.firstBadEntry).arg(what)
                               : QStringLiteral("the journal does not match: %1").arg(what);
  return v;
}

}  // namespace

Verification VerifyChain(const QSqlDatabase& db, const QString& damage) {
  QString failure;
  // A closed connection yields no records, so the damage or failure text alone decides the result
  // below.
  const std::vector<Record> records = db.isOpen() ? store::ReadRecords(db, &failure) : std::vector<Record>();
  Folded folded;
  CheckedBlobs checked;
  qint64 position = 0;
  for (const Record& record : records) {
    ++position;
    Verification v;
    const QByteArray picture = record[kPictureSha256].toLatin1();
    const QByteArray clip = record[kClipSha256].toLatin1();
    // Positions count from 1, so the first record must have seq 1 and every later one the next
    // number. A gap or a swap shows here.
    if (record.seq != position) {
      v = fault(Verification::Fault::MissingRecord, folded, record, position,
                QStringLiteral("record %1 of the chain is missing or out of its place").arg(position));
    } else if (record.prevSha256 != folded.tip) {
      v = fault(Verification::Fault::BrokenLink, folded, record, position,
                QStringLiteral("%1 does not follow the record before it").arg(whatRecordIs(record)));
    } else if (!picture.isEmpty() && !checked.pictures.count(picture) &&
               !blobMatches(store::ReadPictureBytes(db, picture), picture)) {
      v = fault(Verification::Fault::ChangedPicture, folded, record, position,
                QStringLiteral("its picture was changed or is missing (record %1)").arg(position));
    } else if (!clip.isEmpty() && !checked.clips.count(clip) && !blobMatches(store::ReadClipBytes(db, clip), clip)) {
      v = fault(Verification::Fault::ChangedClip, folded, record, position,
                QStringLiteral("its clip was changed or is missing (record %1)").arg(position));
    } else if (RecordDigest(record) != record.sha256) {
      v = fault(Verification::Fault::ChangedRecord, folded, record, position,
                QStringLiteral("%1 was changed after it was written").arg(whatRecordIs(record)));
    } else if (const QString cannot = WhyCannotFollow(folded, record); !cannot.isEmpty()) {
      v = fault(Verification::Fault::Inconsistent, folded, record, position,
                QStringLiteral("%1 cannot stand where it is: %2").arg(whatRecordIs(record), cannot));
    }
    if (v.fault != Verification::Fault::None) {
      v.records = static_cast<int>(records.size());
      // v.text already holds the entry-level text, so the damage is put in front of it.
      if (!damage.isEmpty()) {
        // What does not match in a damaged file is most likely what the damage took.
        v.fault = Verification::Fault::Damaged;
        v.text = QStringLiteral("the journal cannot be read whole (%1): %2").arg(damage, v.text);
      }
      return v;
    }
    // Only records that passed every check are remembered and folded, so each later one is
    // compared against a chain that matches.
    if (!picture.isEmpty()) checked.pictures.insert(picture);
    if (!clip.isEmpty()) checked.clips.insert(clip);
    Fold(folded, record);
  }
  Verification v;
  v.records = static_cast<int>(records.size());
  // The damage found when the file was opened takes precedence over a failure while reading.
  const QString unread = !damage.isEmpty() ? damage : failure;
  if (!unread.isEmpty()) {
    v.fault = Verification::Fault::Damaged;
    // The first record that could not be read: with 5 records read, this is record 6.
    v.record = position + 1;
    v.text = records.empty() ? QStringLiteral("the journal cannot be read: %1").arg(unread)
                             : QStringLiteral("the journal cannot be read whole: %1 (the %2 records before that match)")
                                   .arg(unread)
                                   .arg(records.size());
    return v;
  }
  v.intact = true;
  v.text = QStringLiteral("intact");
  return v;
}

}  // namespace qx::journal
