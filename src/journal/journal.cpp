/*
 * Opens a journal file only after checking what stands at the path, then keeps a named SQLite
 * connection and a folded view of the journal's records. openWith either creates a new file, or
 * inspects an existing one and opens it writable or read-only with a reason. It then holds the
 * file and notes its device and inode. Every read goes through State::current, which folds all
 * records again when this journal dropped its fold or SQLite's data_version moved. Every change
 * goes through State::append, with a callback that fills one record from the fold and answers
 * Write, NothingToWrite or Refuse.
 */
#include "journal/journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "journal/journal_record.h"
#include "journal/journal_store.h"
#include "journal/journal_verify.h"
#include "record/files_in_use.h"

Q_LOGGING_CATEGORY(lcJournal, "qx.journal")

namespace qx::journal {

namespace {

// QSqlDatabase keeps its connections by name across the whole process, so each journal takes a
// distinct name ("qx.journal.1", "qx.journal.2", ...). The atomic counter means two journals never
// share one.
QString connectionNameForNewJournal() {
  static std::atomic<int> counter{0};
  return QStringLiteral("qx.journal.%1").arg(++counter);
}

// The folder's entry for a new file is on the disk only once the folder is synced.
void syncFolderOf(const QString& path) {
  // absolutePath makes a bare file name sync the current folder.
  const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened, or a failed fsync, is not reported to the caller.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// SQLite database files begin with these 16 bytes, the text followed by a zero byte. The explicit
// length keeps that zero byte in the comparison.
bool startsLikeSqlite(const QByteArray& head) { return head.startsWith(QByteArray("SQLite format 3\0", 16)); }

QString nativePath(const QString& path) { return QDir::toNativeSeparators(path); }

}  // namespace

// Which file a name leads to, to tell when the journal's file was moved or replaced.
struct JournalFileIdentity {
  // False when stat failed. Such an identity never matches any file.
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
};

static JournalFileIdentity identityOf(const QString& path) {
  struct stat info {};
  // stat follows symbolic links, so the identity is that of the file a link leads to.
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return {};
  return {true, info.st_dev, info.st_ino};
}

struct Journal::State {
  QString path;
  QString connection;
  bool readOnly = false;
  QString readOnlyReason;
  QString damage;  // why the file cannot be read whole; empty when it can
  std::unique_ptr<record::FileInUse> inUse;
  JournalFileIdentity file;  // the file opened under `path`

  // The journal as it stands, folded again only when the file changed: by this journal
  // (which forgets its fold) or by another connection (SQLite's data version moves).
  mutable std::optional<Folded> folded;
  mutable qint64 foldedAtVersion = -1;

  // Passing false means a closed connection is not opened again here.
  QSqlDatabase db() const { return QSqlDatabase::database(connection, false); }

  const Folded& current() const {
    const QSqlDatabase database = db();
    // With no open connection there are no records to read, so an empty fold is kept and returned.
    if (!database.isOpen()) {
      if (!folded) folded.emplace();
      return *folded;
    }
    QSqlQuery query(database);
    // SQLite's data_version moves when another connection commits to the file, but not for this
    // connection's own commits. That is why append drops the fold itself.
    const qint64 version = query.exec(QStringLiteral("PRAGMA data_version")) && query.next()
                               ? query.value(0).toLongLong()
                               : -1;
    if (!folded || version < 0 || version != foldedAtVersion) {
      QString failure;
      folded = FoldAll(store::ReadRecords(database, &failure));
      foldedAtVersion = version;
    }
    return *folded;
  }

  bool refuseWhenReadOnly(QString* error) const {
    if (!readOnly) return false;
    *error = QStringLiteral("the journal cannot be changed: %1").arg(readOnlyReason);
    return true;
  }
  // SQLite goes on writing to the file it opened, and keeps its log beside the name it
  // opened: after a rename or a removal a change would not be where the journal is looked
  // for, or would be lost with the log. Refused instead.
  bool refuseWhenMoved(QString* error) const {
    const JournalFileIdentity now = identityOf(path);
    // An identity that was unknown at open never refuses. A name that now leads to no file, or to
    // another inode, is refused; for example, a different file renamed over the journal.
    if (!file.known || (now.known && now.device == file.device && now.inode == file.inode)) return false;
    *error = QStringLiteral("the journal's file is no longer at %1 (moved, renamed or removed while open): "
                            "nothing was written; open the journal again")
                 .arg(QDir::toNativeSeparators(path));
    return true;
  }
  // One change: one transaction, on the disk when it returns true.
  bool append(const store::MakeRecord& make, const store::Blobs& blobs, QString* error) const {
    // `error` may be null; in that case the reason goes to a local string.
    QString ignored;
    QString& why = error ? *error : ignored;
    // Both checks run before the fold is dropped, so a refused change keeps the fold.
    if (refuseWhenReadOnly(&why) || refuseWhenMoved(&why)) return false;
    // Without this reset, the next read would return the fold from before this change, because
    // data_version does not move for this connection's own commits.
    folded.reset();
    return store::Append(db(), make, blobs, &why);
  }
};

Journal::Journal() : state_(std::make_unique<State>()) {}

Journal::~Journal() {
  if (state_->connection.isEmpty()) return;
  {
    // The local copy of the connection must be destroyed before removeDatabase, or Qt reports the
    // connection as still in use. The braces end the copy's life first.
    QSqlDatabase db = state_->db();
    if (db.isOpen()) db.close();
  }
  QSqlDatabase::removeDatabase(state_->connection);
}

namespace {

// What the file at a path is, before SQLite is let near it.
struct FileLook {
  bool exists = false;
  bool empty = false;
  bool sqlite = false;
  bool writable = false;
};

std::optional<FileLook> lookAtFile(const QString& path, QString* error) {
  const QFileInfo info(path);
  FileLook look;
  if (!info.exists()) {
    // QFileInfo::exists follows links, so a link to nothing reads as absent. It is refused here,
    // so no new journal is made through it.
    if (info.isSymLink()) {
      *error = QStringLiteral("%1 is a link to nothing").arg(nativePath(path));
      return std::nullopt;
    }
    return look;
  }
  if (info.isDir()) {
    *error = QStringLiteral("%1 is a folder, not a journal").arg(nativePath(path));
    return std::nullopt;
  }
  if (!info.isFile()) {
    *error = QStringLiteral("%1 is not a regular file").arg(nativePath(path));
    return std::nullopt;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read %1: %2").arg(nativePath(path), file.errorString());
    return std::nullopt;
  }
  const QByteArray head = file.read(16);
  look.exists = true;
  // Only a file that yielded no bytes and stands at its end counts as empty, and an empty file is
  // later made into a new journal.
  look.empty = head.isEmpty() && file.atEnd();
  look.sqlite = startsLikeSqlite(head);
  look.writable = info.isWritable();
  return look;
}

}  // namespace

std::unique_ptr<Journal> Journal::open(const QString& path, QString* error) {
  return openWith(path, /*writable=*/true, error);
}

std::unique_ptr<Journal> Journal::openReadOnly(const QString& path, QString* error) {
  return openWith(path, /*writable=*/false, error);
}

std::unique_ptr<Journal> Journal::openWith(const QString& path, bool writable, QString* error) {
  QString ignored;
  QString& why = error ? *error : ignored;
  // Cleared first, so a journal that opens leaves `error` empty.
  why.clear();
  if (path.isEmpty()) {
    why = QStringLiteral("no journal file was named");
    return nullptr;
  }
  if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
    why = QStringLiteral("journals need Qt's SQLite driver, which is not installed (Debian: libqt6sql6-sqlite)");
    return nullptr;
  }
  const std::optional<FileLook> look = lookAtFile(path, &why);
  if (!look) return nullptr;

  std::unique_ptr<Journal> journal(new Journal());
  State& state = *journal->state_;
  state.path = QFileInfo(path).absoluteFilePath();
  state.connection = connectionNameForNewJournal();

  // No file and a zero-length file are treated alike: either way a new journal is created.
  const bool fresh = !look->exists || look->empty;
  if (fresh) {
    if (!writable) {
      // A read-only open never creates a file, so it names which of the two cases it found.
      why = look->exists ? QStringLiteral("%1 is empty: there is no journal in it").arg(nativePath(path))
                         : QStringLiteral("there is no journal at %1").arg(nativePath(path));
      return nullptr;
    }
    // The folder is checked first so that a missing folder gets a plain message naming it.
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.isDir()) {
      why = QStringLiteral("cannot make a journal at %1: the folder %2 does not exist")
                .arg(nativePath(path), nativePath(folder.filePath()));
      return nullptr;
    }
    if (!store::CreateJournal(state.connection, state.path, &why)) return nullptr;
    // The new file's folder entry is synced so the journal's name survives a crash.
    syncFolderOf(state.path);
  } else if (!look->sqlite) {
    // No SQLite connection is opened on such a file, so current() gives an empty fold. verify()
    // receives the damage text instead.
    state.readOnly = true;
    state.damage = QStringLiteral("%1 is not a journal, or its first page is damaged: it is no SQLite database")
                       .arg(nativePath(path));
    state.readOnlyReason = state.damage;
  } else {
    const store::Inspection inspection = store::Inspect(state.connection, state.path);
    // A refusal ends the open with no journal, whereas damage below still opens what can be read.
    if (!inspection.refusal.isEmpty()) {
      why = inspection.refusal;
      return nullptr;
    }
    if (!inspection.damage.isEmpty()) {
      store::OpenDamaged(state.connection, state.path);
      state.readOnly = true;
      state.damage = inspection.damage;
      state.readOnlyReason = QStringLiteral("the journal is damaged and is only read: %1").arg(inspection.damage);
    } else if (!writable) {
      state.readOnly = true;
      state.readOnlyReason = QStringLiteral("opened for reading only");
    } else if (!look->writable) {
      state.readOnly = true;
      state.readOnlyReason = QStringLiteral("the file may not be written (its permissions)");
    } else if (!QFileInfo(QFileInfo(state.path).absolutePath()).isWritable()) {
      state.readOnly = true;
      state.readOnlyReason = QStringLiteral("its folder may not be written, and a journal keeps its log beside it");
    } else {
      QString notWritable;
      // When opening for writing fails, the file is opened for reading, and the write failure's
      // text becomes the read-only reason. Only a failure to read as well ends the open.
      if (!store::OpenForWriting(state.connection, state.path, inspection.needsTables, &notWritable)) {
        // It can still be read.
        if (!store::OpenForReading(state.connection, state.path, &why)) return nullptr;
        state.readOnly = true;
        state.readOnlyReason = notWritable;
      }
    }
  }
  {
    // Held while open, so that no recording or export of this program writes over it.
    QFile held(state.path);
    // If the file cannot be opened here, `inUse` stays null and the journal still opens.
    if (held.open(QIODevice::ReadOnly)) state.inUse = std::make_unique<record::FileInUse>(held.handle());
  }
  // Taken after any creation, so refuseWhenMoved compares against the file as it was opened.
  state.file = identityOf(state.path);
  // Only a journal that asked to write warns; openReadOnly's read-only state is expected.
  if (state.readOnly && writable) {
    qCWarning(lcJournal).noquote() << nativePath(state.path) << "read only:" << state.readOnlyReason;
  }
  return journal;
}

QString Journal::path() const { return state_->path; }
bool Journal::readOnly() const { return state_->readOnly; }
QString Journal::readOnlyReason() const { return state_->readOnly ? state_->readOnlyReason : QString(); }

JournalHeader Journal::header() const { return state_->current().header; }

std::vector<Entry> Journal::entries(bool withRemoved) const { return entries(withRemoved, EntryParts{}); }

std::vector<Entry> Journal::entries(bool withRemoved, EntryParts parts) const {
  const QSqlDatabase db = state_->db();
  const Folded& folded = state_->current();
  std::vector<Entry> out;
  for (const auto& [id, versions] : folded.versions) {
    const Entry& newest = versions.back();
    // Only the newest version of each id is listed, and a removed one is skipped unless
    // withRemoved is set.
    if (newest.removed && !withRemoved) continue;
    out.push_back(newest);
  }
  // Pictures and clips are read after filtering, so skipped entries' blobs are never read.
  for (Entry& entry : out) {
    if (parts.pictures) entry.content.picture = store::ReadPicture(db, entry.pictureDigest);
    if (parts.clips) entry.content.clip = store::ReadClip(db, entry.clipDigest);
  }
  return out;
}

std::optional<Entry> Journal::entry(qint64 id) const {
  const QSqlDatabase db = state_->db();
  const Folded& folded = state_->current();
  const auto found = folded.versions.find(id);
  if (found == folded.versions.end()) return std::nullopt;
  Entry entry = found->second.back();
  entry.content.picture = store::ReadPicture(db, entry.pictureDigest);
  entry.content.clip = store::ReadClip(db, entry.clipDigest);
  return entry;
}

std::vector<Entry> Journal::history(qint64 id) const {
  const QSqlDatabase db = state_->db();
  const Folded& folded = state_->current();
  const auto found = folded.versions.find(id);
  if (found == folded.versions.end()) return {};
  std::vector<Entry> versions = found->second;
  // Every version holds what was marked; it is read once.
  const QImage picture = store::ReadPicture(db, versions.front().pictureDigest);
  const QByteArray clip = store::ReadClip(db, versions.front().clipDigest);
  for (Entry& version : versions) {
    version.content.picture = picture;
    version.content.clip = clip;
  }
  return versions;
}

QImage Journal::picture(qint64 id) const {
  const QSqlDatabase db = state_->db();
  const Folded& folded = state_->current();
  const auto found = folded.versions.find(id);
  return found == folded.versions.end() ? QImage() : store::ReadPicture(db, found->second.back().pictureDigest);
}

QByteArray Journal::clip(qint64 id) const {
  const QSqlDatabase db = state_->db();
  const Folded& folded = state_->current();
  const auto found = folded.versions.find(id);
  return found == folded.versions.end() ? QByteArray() : store::ReadClip(db, found->second.back().clipDigest);
}

// The damage text is passed along so that verify() can report a file that could not be read whole.
Verification Journal::verify() const { return VerifyChain(state_->db(), state_->damage); }

bool Journal::headerChangedAfterSignature() const {
  const Folded& folded = state_->current();
  // A firstSignatureSeq of 0 means the journal has never been signed. For example, a first
  // signature at record 5 and a header at record 7 gives true.
  return folded.firstSignatureSeq != 0 && folded.headerSeq > folded.firstSignatureSeq;
}

std::vector<Signature> Journal::signatures() const { return state_->current().signatures; }

QByteArray Journal::journalDigest() const { return state_->current().tip.toLatin1(); }

// ---- changes ----

bool Journal::setHeader(const JournalHeader& header, QString* error) {
  return state_->append(
      [&](const Folded& folded, Record& record, QString*) {
        record[kKind] = kKindHeader;
        PutHeader(record, header);
        // Setting a header equal to the current one writes nothing.
        return HeaderOf(record) == folded.header ? store::Outcome::NothingToWrite : store::Outcome::Write;
      },
      {}, error);
}

std::optional<qint64> Journal::addEntry(const EntryContent& content, QString* error) {
  QString ignored;
  QString& why = error ? *error : ignored;
  // Checked before the PNG is encoded, so a read-only journal is refused without the encoding
  // work. append checks again, and also checks for a moved file.
  if (state_->refuseWhenReadOnly(&why)) return std::nullopt;
  store::Blobs blobs;
  if (!content.picture.isNull()) {
    // Encoded once, outside the callback, so the stored bytes and their digest come from the same
    // PNG.
    const std::optional<QByteArray> png = store::LosslessPng(content.picture, &why);
    if (!png) return std::nullopt;
    blobs.png = *png;
  }
  blobs.clip = content.clip;
  qint64 id = 0;
  const bool kept = state_->append(
      [&](const Folded& folded, Record& record, QString*) {
        // `versions` keeps removed entries too, so with three ids already present the new entry
        // gets 4 and no id is reused.
        id = static_cast<qint64>(folded.versions.size()) + 1;
        record[kKind] = kKindEntry;
        record[kEntryId] = QString::number(id);
        record[kVersion] = QStringLiteral("1");
        PutContent(record, content);
        // Without a picture or a clip, the digest field is empty.
        record[kPictureSha256] = blobs.png.isEmpty() ? QString() : Sha256Hex(blobs.png);
        record[kClipSha256] = blobs.clip.isEmpty() ? QString() : Sha256Hex(blobs.clip);
        return store::Outcome::Write;
      },
      blobs, &why);
  if (!kept) return std::nullopt;
  return id;
}

namespace {

// The newest version of entry `id` as a record to change, or an error.
const Entry* entryToChange(const Folded& folded, qint64 id, QString* error) {
  const auto found = folded.versions.find(id);
  if (found == folded.versions.end()) {
    *error = QStringLiteral("the journal has no entry %1").arg(id);
    return nullptr;
  }
  return &found->second.back();
}

// Carries forward the id, content and blob digests of the version before, and raises the version
// number by one.
void putNewVersion(Record& record, const Entry& before, const char* kind) {
  record[kKind] = kind;
  record[kEntryId] = QString::number(before.id);
  record[kVersion] = QString::number(before.version + 1);
  PutContent(record, before.content);
  record[kPictureSha256] = QString::fromLatin1(before.pictureDigest);
  record[kClipSha256] = QString::fromLatin1(before.clipDigest);
}

}  // namespace

bool Journal::editEntry(qint64 id, const EntryContent& content, QString* error) {
  return state_->append(
      [&](const Folded& folded, Record& record, QString* why) {
        const Entry* before = entryToChange(folded, id, why);
        if (!before) return store::Outcome::Refuse;
        if (before->removed) {
          *why = QStringLiteral("entry %1 is removed; restore it to change it").arg(id);
          return store::Outcome::Refuse;
        }
        putNewVersion(record, *before, kKindEdit);
        // Starts from the previous content, so picture, clip, time, unit and replay file stay as
        // marked; only the four editable fields are replaced.
        EntryContent edited = before->content;
        edited.note = content.note;
        edited.location = content.location;
        edited.indication = content.indication;
        edited.verdict = content.verdict;
        PutContent(record, edited);
        // The texts are compared as PutContent stored them, so an edit that matches after storing
        // writes nothing. For example, re-saving an unchanged note writes no record.
        if (ContentOf(record).note == before->content.note && ContentOf(record).location == before->content.location &&
            ContentOf(record).indication == before->content.indication && edited.verdict == before->content.verdict) {
          return store::Outcome::NothingToWrite;
        }
        return store::Outcome::Write;
      },
      {}, error);
}

bool Journal::removeEntry(qint64 id, QString* error) {
  return state_->append(
      [&](const Folded& folded, Record& record, QString* why) {
        const Entry* before = entryToChange(folded, id, why);
        if (!before) return store::Outcome::Refuse;
        // Removing an entry that is already removed succeeds without a record.
        if (before->removed) return store::Outcome::NothingToWrite;
        putNewVersion(record, *before, kKindRemove);
        return store::Outcome::Write;
      },
      {}, error);
}

bool Journal::restoreEntry(qint64 id, QString* error) {
  return state_->append(
      [&](const Folded& folded, Record& record, QString* why) {
        const Entry* before = entryToChange(folded, id, why);
        if (!before) return store::Outcome::Refuse;
        if (!before->removed) return store::Outcome::NothingToWrite;
        putNewVersion(record, *before, kKindRestore);
        return store::Outcome::Write;
      },
      {}, error);
}

bool Journal::sign(Signature::Role role, const QString& name, const QDate& date, QString* error) {
  return state_->append(
      [&](const Folded& folded, Record& record, QString* why) {
        // A name made only of spaces trims to empty and is refused.
        const QString signer = StorableText(name).trimmed();
        if (signer.isEmpty()) {
          *why = QStringLiteral("a signature needs the signer's name");
          return store::Outcome::Refuse;
        }
        if (!date.isValid()) {
          *why = QStringLiteral("a signature needs a date");
          return store::Outcome::Refuse;
        }
        record[kKind] = kKindSignature;
        record[kSignerRole] = SignatureRoleName(role);
        record[kSignerName] = signer;
        record[kSignedDate] = date.toString(Qt::ISODate);
        // WhyCannotFollow decides whether this signature may follow the records before it. A
        // reviewer refused here gets the fixed message about signing order in place of its reason.
        const QString cannot = WhyCannotFollow(folded, record);
        if (!cannot.isEmpty()) {
          *why = role == Signature::Role::Reviewer ? QStringLiteral("the operator signs first, then a reviewer")
                                                   : cannot;
          return store::Outcome::Refuse;
        }
        return store::Outcome::Write;
      },
      {}, error);
}

}  // namespace qx::journal
