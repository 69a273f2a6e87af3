#pragma once
// An inspection journal: one SQLite file that holds what an inspection report must say
// (the header) and the entries the operator marked, each with the picture as it was shown,
// the screens around the mark (a clip), a note and the operator's judgement. Every change
// is a new record whose SHA-256 covers its content and the record before it, so a
// changed, removed or reordered record shows when the chain is checked. No widgets.
//
// A journal is used from one thread (the main thread in the program, the tool's own).

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace qx::journal {

// What an inspection report says of the inspection as a whole. Free texts, all optional.
struct JournalHeader {
  QString object;            // the object or part inspected
  QString partNumber;        // its serial or drawing number
  QString material;
  QString method;
  QString procedure;
  QString acceptance;        // acceptance criteria
  QString operatorName;
  QString qualification;     // the operator's qualification
  QString place;             // where the inspection was made
  QString instrumentModel;   // from the unit where it tells it, else typed in
  QString instrumentSerial;
  QString calibrationDate;
  QString freeText;

  bool operator==(const JournalHeader&) const = default;
};

enum class Verdict { None, Accept, Reject, Repair, Retest };

// The unit a picture came from, as the program knew it at the mark.
struct UnitIdentity {
  QString name;        // as the unit list names it ("" when none)
  QString serial;      // the unit's serial number where it tells it
  QString properties;  // what the property report knows, one "name: value" per line

  bool operator==(const UnitIdentity&) const = default;
};

// What one mark keeps.
struct EntryContent {
  QDateTime time;        // the mark's time (UTC); in a replay, the capture's own time
  QString replayFile;    // a mark made during a replay: the capture's file; else empty
  UnitIdentity unit;
  QImage picture;        // exactly as shown; stored losslessly and read back equal pixel
                         // for pixel (one of at most 256 colours as Format_Indexed8)
  QByteArray clip;       // a whole capture file (docs/capture-format.md): the screens
                         // from 10 s before the mark to 5 s after it
  QString note;
  QString location;      // where on the part
  QString indication;    // the indication as the operator sizes it
  Verdict verdict = Verdict::None;
};

// One entry as it stands: the newest version of what was marked.
struct Entry {
  qint64 id = 0;           // stable across the entry's versions (equal to its number)
  int number = 0;          // 1, 2, ... in the order of marking; a removed entry keeps its
                           // number, the next mark takes the next one
  int version = 1;         // each edit, removal or restoration adds one
  bool removed = false;
  bool afterSignature = false;  // this version was made after the journal was signed
  QDateTime changedAt;     // when this version was written (UTC)
  EntryContent content;
  QByteArray digest;       // SHA-256 of this version's record, lower-case hex
  QByteArray pictureDigest;  // SHA-256 of the stored PNG, hex; empty without a picture
  QByteArray clipDigest;     // SHA-256 of the clip's bytes, hex; empty without a clip
};

// What entries() reads besides the texts. Pictures and clips are the bulk of a journal: a
// list or a report that shows one entry at a time reads the others' when it needs them
// (Journal::picture, Journal::clip).
struct EntryParts {
  bool pictures = true;
  bool clips = true;
};

struct Signature {
  enum class Role { Operator, Reviewer };
  Role role = Role::Operator;
  QString name;
  QDate date;              // the date the signer gives
  QDateTime signedAt;      // when it was written (UTC)
  QByteArray digest;       // the chain's digest the signature closes, hex
};

// The answer of a check of the chain.
struct Verification {
  enum class Fault {
    None,
    Damaged,         // the file itself cannot be read whole (firstBadEntry: the first
                     // entry found not to match in what could be read, if any)
    MissingRecord,   // a record is missing or out of its place
    BrokenLink,      // a record does not name the digest of the one before it
    ChangedPicture,  // a picture's bytes do not match the digest its record holds
    ChangedClip,     // a clip's bytes do not match the digest its record holds
    ChangedRecord,   // a record's content does not match its digest
    Inconsistent,    // a record that cannot follow the ones before it
  };
  bool intact = false;
  int firstBadEntry = 0;   // the number of the first entry that does not match; 0: none
                           // (a fault in the header or a signature has no entry number)
  QString text;            // "intact", or what does not match, for people
  Fault fault = Fault::None;
  qint64 record = 0;       // the number of the first record that does not match; 0: none
  int records = 0;         // how many records were read
};

class Journal {
 public:
  // Opens the journal at `path`, making a new empty one when no file is there. A journal
  // written by a newer version of the program is refused; a damaged one opens read-only
  // with what can be read and is never written. Null with `error` set when it cannot be
  // opened at all.
  static std::unique_ptr<Journal> open(const QString& path, QString* error);
  // Opens an existing journal for reading only (the report tool); never writes the file.
  static std::unique_ptr<Journal> openReadOnly(const QString& path, QString* error);
  ~Journal();

  QString path() const;
  bool readOnly() const;
  QString readOnlyReason() const;  // why, for people; empty when writable

  JournalHeader header() const;
  // The header was changed after the journal was signed (the report says so).
  bool headerChangedAfterSignature() const;
  // Each change below is one transaction, on the disk (synced) when it returns true.
  // False with `error` set when it is refused (read-only) or the disk fails.
  bool setHeader(const JournalHeader& header, QString* error);

  // The entries as they stand, in the order of marking; removed ones only when asked.
  std::vector<Entry> entries(bool withRemoved = false) const;
  std::vector<Entry> entries(bool withRemoved, EntryParts parts) const;
  std::optional<Entry> entry(qint64 id) const;
  // Every version of one entry, oldest first.
  std::vector<Entry> history(qint64 id) const;
  // The newest version's picture and clip of one entry; null or empty when it has none or
  // they cannot be read.
  QImage picture(qint64 id) const;
  QByteArray clip(qint64 id) const;

  // Keeps a new entry; its id, or nothing with `error` set.
  std::optional<qint64> addEntry(const EntryContent& content, QString* error);
  // A new version with the editable parts of `content` (note, location, indication,
  // verdict); the picture, clip, time and unit stay as marked. An edit that changes
  // nothing writes nothing; a removed entry is refused (restore it first).
  bool editEntry(qint64 id, const EntryContent& content, QString* error);
  // Removing is a new version too: the entry stays in the chain and can be restored (the
  // window's undo). Removing a removed entry, or restoring one that stands, writes nothing.
  bool removeEntry(qint64 id, QString* error);
  bool restoreEntry(qint64 id, QString* error);

  // Signs the journal as it stands: the operator first, then a reviewer. Refused without a
  // name or a valid date. A journal may be signed again after later changes.
  bool sign(Signature::Role role, const QString& name, const QDate& date, QString* error);
  std::vector<Signature> signatures() const;

  // The digest of the newest record: it stands for the whole journal (empty while the
  // journal holds no record).
  QByteArray journalDigest() const;
  // Reads every record again and checks its digest and its place in the chain.
  Verification verify() const;

 private:
  Journal();
  static std::unique_ptr<Journal> openWith(const QString& path, bool writable, QString* error);
  struct State;
  std::unique_ptr<State> state_;
};

QString VerdictName(Verdict verdict);  // "accept", "reject", "repair", "re-test", "none"
// The verdict a name of VerdictName stands for; nothing for any other text.
std::optional<Verdict> VerdictFromName(const QString& name);
QString SignatureRoleName(Signature::Role role);  // "operator", "reviewer"

}  // namespace qx::journal
