/*
 * Keeps a journal in an SQLite file opened through named Qt SQL connections. The file holds a
 * chain table of records, plus pictures and clips stored by the SHA-256 of their bytes. Inspect
 * classifies an existing file as usable, needing tables, refused or damaged, and the Open and
 * Create functions then set up the named connection in the matching mode. Append is the only
 * writer of records. Inside one immediate transaction it rereads and folds the whole chain, lets
 * the caller's callback build the next record, then links, digests and inserts it with its blobs,
 * so concurrent writers cannot interleave. Readers fetch records in sequence order and blobs by
 * digest. LosslessPng prepares picture bytes and only accepts a PNG that decodes back to the same
 * pixels.
 */
#include "journal/journal_store.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <cstring>

namespace qx::journal::store {

namespace {

constexpr char kDriver[] = "QSQLITE";
// Another program (the report tool, a second window) may hold the file for a moment.
constexpr char kBusyOption[] = "QSQLITE_BUSY_TIMEOUT=5000";

QString sqlError(const QSqlError& error) {
  // Prefers SQLite's own message, then Qt's, and never returns an empty text, so callers can treat
  // an empty error string as success.
  const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
  return text.isEmpty() ? QStringLiteral("unknown SQLite error") : text;
}

QString recordColumns() {
  // The column order is seq, prev_sha256, every field in Field order, then sha256. ReadRecords
  // reads values by these positions (0, 1, 2 + field, 2 + kFieldCount), and insertRecord binds in
  // the same order, with kFieldCount + 3 placeholders.
  QStringList columns{QStringLiteral("seq"), QStringLiteral("prev_sha256")};
  for (const char* column : kFieldColumns) columns << QString::fromLatin1(column);
  columns << QStringLiteral("sha256");
  return columns.join(QStringLiteral(", "));
}

// The tables' definitions: fixed texts of ours, no value of a user in them.
QStringList tableDefinitions() {
  // seq is the integer primary key, so a second record with the same number cannot be inserted.
  QStringList fields{QStringLiteral("seq INTEGER PRIMARY KEY"), QStringLiteral("prev_sha256 TEXT NOT NULL")};
  for (int f = 0; f < kFieldCount; ++f) {
    fields << QStringLiteral("%1 %2 NOT NULL")
                  .arg(QString::fromLatin1(kFieldColumns[f]),
                       IsNumberField(f) ? QStringLiteral("INTEGER") : QStringLiteral("TEXT"));
  }
  fields << QStringLiteral("sha256 TEXT NOT NULL");
  return {
      QStringLiteral("CREATE TABLE records (%1)").arg(fields.join(QStringLiteral(", "))),
      QStringLiteral("CREATE TABLE pictures (sha256 TEXT PRIMARY KEY, png BLOB NOT NULL)"),
      QStringLiteral("CREATE TABLE clips (sha256 TEXT PRIMARY KEY, capture BLOB NOT NULL)"),
  };
}

// Sets *error only on failure, so `error` must not be null.
bool run(QSqlQuery& query, const QString& statement, QString* error) {
  if (query.exec(statement)) return true;
  *error = sqlError(query.lastError());
  return false;
}

// One value of a single-row statement, or nothing.
std::optional<QVariant> single(const QSqlDatabase& db, const QString& statement, QString* error) {
  QSqlQuery query(db);
  if (!run(query, statement, error)) return std::nullopt;
  // A statement that runs but returns no row is an error too. This lets callers rely on a nullopt
  // result always having set *error.
  if (!query.next()) {
    *error = query.lastError().isValid() ? sqlError(query.lastError()) : QStringLiteral("no answer");
    return std::nullopt;
  }
  return query.value(0);
}

QSqlDatabase connectTo(const QString& connection, const QString& path, bool readOnly) {
  // Reuses the connection of that name if there is one, without opening it, and closes it before
  // changing the file or options. Failure to open is not reported here: callers check isOpen() and
  // lastError().
  QSqlDatabase db = QSqlDatabase::contains(connection) ? QSqlDatabase::database(connection, false)
                                                        : QSqlDatabase::addDatabase(kDriver, connection);
  if (db.isOpen()) db.close();
  db.setDatabaseName(path);
  db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;%1").arg(kBusyOption)
                                : QString::fromLatin1(kBusyOption));
  db.open();
  return db;
}

// Write-ahead log, each commit synced: a change that returned survives the program's end
// and a power cut.
bool makeDurable(const QSqlDatabase& db, QString* error) {
  const std::optional<QVariant> mode = single(db, QStringLiteral("PRAGMA journal_mode=WAL"), error);
  if (!mode) return false;
  if (mode->toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0) {
    *error = QStringLiteral("the write-ahead log cannot be kept beside the file");
    return false;
  }
  QSqlQuery query(db);
  return run(query, QStringLiteral("PRAGMA synchronous=FULL"), error);
}

bool makeTables(const QSqlDatabase& db, QString* error) {
  QSqlQuery query(db);
  if (!run(query, QStringLiteral("BEGIN IMMEDIATE"), error)) return false;
  QStringList statements = tableDefinitions();
  statements << QStringLiteral("PRAGMA application_id=%1").arg(kApplicationId)
             << QStringLiteral("PRAGMA user_version=%1").arg(kFormatVersion);
  for (const QString& statement : statements) {
    if (!run(query, statement, error)) {
      // A fresh query is used for the rollback, so the failed query's error, already copied into
      // *error, is kept.
      QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
      return false;
    }
  }
  if (run(query, QStringLiteral("COMMIT"), error)) return true;
  QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
  return false;
}

QStringList tableNames(const QSqlDatabase& db, QString* error) {
  QSqlQuery query(db);
  // Lists only tables, which Inspect checks by name.
  if (!run(query, QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table'"), error)) return {};
  QStringList names;
  while (query.next()) names << query.value(0).toString();
  if (query.lastError().isValid()) *error = sqlError(query.lastError());
  return names;
}

}  // namespace

Inspection Inspect(const QString& connection, const QString& path) {
  Inspection inspection;
  const QString shown = QDir::toNativeSeparators(path);
  // Read-only, so inspecting never creates or changes the file.
  const QSqlDatabase db = connectTo(connection, path, /*readOnly=*/true);
  if (!db.isOpen()) {
    inspection.damage = sqlError(db.lastError());
    return inspection;
  }
  QString error;
  const std::optional<QVariant> application = single(db, QStringLiteral("PRAGMA application_id"), &error);
  // Each step runs only if the one before succeeded. A nullopt always comes with `error` set, so
  // once `error` is empty both optionals hold values and the dereferences below are safe.
  const std::optional<QVariant> format = application ? single(db, QStringLiteral("PRAGMA user_version"), &error)
                                                     : std::nullopt;
  const QStringList tables = format ? tableNames(db, &error) : QStringList();
  if (!error.isEmpty()) {
    inspection.damage = error;
    return inspection;
  }
  if (application->toInt() != kApplicationId) {
    // An application id other than the journal's, with no tables and user version 0, is an empty
    // SQLite file. Such a file can be made into a journal instead of being refused.
    if (tables.isEmpty() && format->toInt() == 0) {
      inspection.needsTables = true;
      return inspection;
    }
    inspection.refusal = QStringLiteral("%1 is an SQLite database, but not a journal").arg(shown);
    return inspection;
  }
  if (format->toInt() > kFormatVersion) {
    inspection.refusal = QStringLiteral("%1 was written by a newer version of the program (journal format %2; "
                                        "this version reads format %3 and older): open it with the newer version")
                             .arg(shown)
                             .arg(format->toInt())
                             .arg(kFormatVersion);
    return inspection;
  }
  QSqlQuery check(db);
  // The quick check runs only once the file is known to be a journal in a readable format.
  if (!run(check, QStringLiteral("PRAGMA quick_check"), &error)) {
    inspection.damage = error;
    return inspection;
  }
  QStringList problems;
  while (check.next()) {
    for (const QString& line : check.value(0).toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      // "ok" means no problem. Lines starting "*** in database" only head the problems that
      // follow, so neither counts as a problem.
      if (line != QLatin1String("ok") && !line.startsWith(QLatin1String("*** in database"))) problems << line;
    }
  }
  if (check.lastError().isValid()) problems << sqlError(check.lastError());
  if (!problems.isEmpty()) {
    // Reports at most the first three problems.
    inspection.damage = problems.mid(0, 3).join(QStringLiteral("; "));
    return inspection;
  }
  for (const char* table : {"records", "pictures", "clips"}) {
    if (!tables.contains(QLatin1String(table))) {
      inspection.damage = QStringLiteral("its table \"%1\" is missing").arg(QLatin1String(table));
      return inspection;
    }
  }
  // With damage, refusal and needsTables left unset, the file is a usable journal.
  return inspection;
}

bool CreateJournal(const QString& connection, const QString& path, QString* error) {
  // Checked before connecting, because opening for writing creates the file.
  const bool existed = QFileInfo::exists(path);
  const QSqlDatabase db = connectTo(connection, path, /*readOnly=*/false);
  QString why;
  // The durable log mode is set up before the tables, so the tables' commit already goes through
  // the write-ahead log.
  const bool made = db.isOpen() ? makeDurable(db, &why) && makeTables(db, &why) : (why = sqlError(db.lastError()), false);
  if (made) return true;
  *error = QStringLiteral("cannot make a journal at %1: %2").arg(QDir::toNativeSeparators(path), why);
  // The connection is closed before removing files.
  QSqlDatabase(db).close();
  if (!existed) {
    // Only files this call created are removed: the database and SQLite's -wal and -shm files
    // beside it. A file that existed before is left in place.
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
  }
  return false;
}

bool OpenForWriting(const QString& connection, const QString& path, bool makeTablesToo, QString* error) {
  const QSqlDatabase db = connectTo(connection, path, /*readOnly=*/false);
  QString why;
  if (!db.isOpen()) {
    why = sqlError(db.lastError());
  } else if (makeDurable(db, &why) && (!makeTablesToo || makeTables(db, &why))) {
    return true;
  }
  *error = QStringLiteral("the journal can only be read: %1").arg(why);
  return false;
}

bool OpenDamaged(const QString& connection, const QString& path) {
  const QSqlDatabase db = connectTo(connection, path, /*readOnly=*/true);
  // SQLite refuses a file shorter than its header says as a whole; with the schema taken
  // as writable it reads the pages that are there. The connection is read-only: nothing is
  // ever written through it.
  return db.isOpen() && QSqlQuery(db).exec(QStringLiteral("PRAGMA writable_schema=ON"));
}

bool OpenForReading(const QString& connection, const QString& path, QString* error) {
  const QSqlDatabase db = connectTo(connection, path, /*readOnly=*/true);
  if (db.isOpen()) return true;
  *error = QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(path), sqlError(db.lastError()));
  return false;
}

// Records come back in seq order, the order Fold needs. On a failure part way through, *failure is
// set and the records read up to then are still returned.
std::vector<Record> ReadRecords(const QSqlDatabase& db, QString* failure) {
  std::vector<Record> records;
  QSqlQuery query(db);
  // Forward-only, so Qt keeps no copy of the rows already read.
  query.setForwardOnly(true);
  if (!query.exec(QStringLiteral("SELECT %1 FROM records ORDER BY seq").arg(recordColumns()))) {
    *failure = sqlError(query.lastError());
    return records;
  }
  while (query.next()) {
    Record record;
    record.seq = query.value(0).toLongLong();
    record.prevSha256 = query.value(1).toString();
    for (int f = 0; f < kFieldCount; ++f) record.fields[f] = query.value(2 + f).toString();
    record.sha256 = query.value(2 + kFieldCount).toString();
    records.push_back(std::move(record));
  }
  if (query.lastError().isValid()) *failure = sqlError(query.lastError());
  return records;
}

namespace {

std::optional<QByteArray> readBlob(const QSqlDatabase& db, const QString& statement, const QByteArray& digest) {
  // An empty digest, a closed connection, a failed query and a missing row all give nullopt.
  if (digest.isEmpty() || !db.isOpen()) return std::nullopt;
  QSqlQuery query(db);
  query.setForwardOnly(true);
  query.prepare(statement);
  // Bound as text, matching the sha256 column.
  query.addBindValue(QString::fromLatin1(digest));
  if (!query.exec() || !query.next()) return std::nullopt;
  return query.value(0).toByteArray();
}

}  // namespace

std::optional<QByteArray> ReadPictureBytes(const QSqlDatabase& db, const QByteArray& digest) {
  return readBlob(db, QStringLiteral("SELECT png FROM pictures WHERE sha256 = ?"), digest);
}

std::optional<QByteArray> ReadClipBytes(const QSqlDatabase& db, const QByteArray& digest) {
  return readBlob(db, QStringLiteral("SELECT capture FROM clips WHERE sha256 = ?"), digest);
}

QImage ReadPicture(const QSqlDatabase& db, const QByteArray& digest) {
  const std::optional<QByteArray> png = ReadPictureBytes(db, digest);
  // Gives a null picture both when no bytes are stored and when they do not decode as PNG.
  return png ? QImage::fromData(*png, "PNG") : QImage();
}

// A missing clip gives empty bytes.
QByteArray ReadClip(const QSqlDatabase& db, const QByteArray& digest) {
  return ReadClipBytes(db, digest).value_or(QByteArray());
}

bool SamePixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return false;
  // Converting both to ARGB32 compares colours regardless of the formats the pictures came in.
  const QImage left = a.convertToFormat(QImage::Format_ARGB32);
  const QImage right = b.convertToFormat(QImage::Format_ARGB32);
  // Only the pixel bytes of each row are compared, leaving out any padding at a scanline's end.
  const qsizetype rowBytes = static_cast<qsizetype>(left.width()) * 4;
  for (int y = 0; y < left.height(); ++y) {
    if (std::memcmp(left.constScanLine(y), right.constScanLine(y), static_cast<size_t>(rowBytes)) != 0) return false;
  }
  return true;
}

namespace {

// The picture as an 8-bit indexed picture of the same pixels, or a null picture when it has
// more than 256 colours. A screen has a handful: its palette PNG is a fraction of the size
// and is written and read several times faster than the same pixels as RGB.
QImage samePixelsIndexed(const QImage& picture) {
  // A picture that is already indexed is returned as it is.
  if (picture.format() == QImage::Format_Indexed8) return picture;
  const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
  QImage indexed(argb.size(), QImage::Format_Indexed8);
  QHash<QRgb, uchar> indexOf;
  QList<QRgb> colours;
  for (int y = 0; y < argb.height(); ++y) {
    const QRgb* from = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    uchar* to = indexed.scanLine(y);
    QRgb last = 0;
    uchar lastIndex = 0;
    bool haveLast = false;
    for (int x = 0; x < argb.width(); ++x) {
      // Runs of one colour reuse the last index, skipping the hash lookup. Colours get indices in
      // the order they first appear.
      if (!haveLast || from[x] != last) {
        auto found = indexOf.constFind(from[x]);
        if (found == indexOf.constEnd()) {
          // A 257th distinct colour does not fit in 8 bits, so the indexed form is given up.
          if (colours.size() == 256) return QImage();
          found = indexOf.insert(from[x], static_cast<uchar>(colours.size()));
          colours << from[x];
        }
        last = from[x];
        lastIndex = found.value();
        haveLast = true;
      }
      to[x] = lastIndex;
    }
  }
  indexed.setColorTable(colours);
  // Keeps the resolution, so the PNG records the same physical size as the original.
  indexed.setDotsPerMeterX(picture.dotsPerMeterX());
  indexed.setDotsPerMeterY(picture.dotsPerMeterY());
  return indexed;
}

std::optional<QByteArray> pngIfLossless(const QImage& written, const QImage& original) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!written.save(&buffer, "PNG")) return std::nullopt;
  // Decodes the PNG just written and compares it with the original picture, not with `written`. A
  // PNG that would change any pixel is never returned.
  if (!SamePixels(original, QImage::fromData(png, "PNG"))) return std::nullopt;
  return png;
}

}  // namespace

std::optional<QByteArray> LosslessPng(const QImage& picture, QString* error) {
  const QImage indexed = samePixelsIndexed(picture);
  // The indexed form is tried first. If it cannot be made or does not round-trip, the picture is
  // encoded as it is. *error is set only when both attempts fail.
  std::optional<QByteArray> png = indexed.isNull() ? std::nullopt : pngIfLossless(indexed, picture);
  if (!png) png = pngIfLossless(picture, picture);
  if (!png) *error = QStringLiteral("the picture cannot be kept as PNG without changing it");
  return png;
}

namespace {

// Qt binds a null text as NULL; the columns hold empty texts instead.
QString text(const QString& value) { return value.isNull() ? QStringLiteral("") : value; }

bool insertBlob(const QSqlDatabase& db, const QString& statement, const QByteArray& bytes, QString* error) {
  // Empty bytes mean there is no blob to store, and nothing is written.
  if (bytes.isEmpty()) return true;
  QSqlQuery query(db);
  query.prepare(statement);
  // The key is computed here from the bytes. Both insert statements use OR IGNORE, so bytes
  // already stored keep their row and cause no error.
  query.addBindValue(Sha256Hex(bytes));
  query.addBindValue(bytes);
  if (query.exec()) return true;
  *error = sqlError(query.lastError());
  return false;
}

bool insertRecord(const QSqlDatabase& db, const Record& record, QString* error) {
  QStringList marks;
  for (int i = 0; i < kFieldCount + 3; ++i) marks << QStringLiteral("?");
  QSqlQuery query(db);
  query.prepare(QStringLiteral("INSERT INTO records (%1) VALUES (%2)").arg(recordColumns(), marks.join(QLatin1Char(','))));
  query.addBindValue(record.seq);
  query.addBindValue(text(record.prevSha256));
  for (int f = 0; f < kFieldCount; ++f) {
    if (IsNumberField(f)) {
      // Bound as integers to suit the INTEGER columns. Append has already normalised these texts
      // to decimal, so the stored number reads back as the same text that was digested.
      query.addBindValue(record.fields[f].toLongLong());
    } else {
      query.addBindValue(text(record.fields[f]));
    }
  }
  query.addBindValue(text(record.sha256));
  if (query.exec()) return true;
  *error = sqlError(query.lastError());
  return false;
}

void rollBack(const QSqlDatabase& db) { QSqlQuery(db).exec(QStringLiteral("ROLLBACK")); }

}  // namespace

bool Append(const QSqlDatabase& db, const MakeRecord& make, const Blobs& blobs, QString* error) {
  if (!db.isOpen()) {
    *error = QStringLiteral("the journal is not open");
    return false;
  }
  QSqlQuery begin(db);
  // The write lock is taken before reading, so no other writer can add a record between the fold
  // and the insert. That keeps seq and prev_sha256 correct.
  if (!run(begin, QStringLiteral("BEGIN IMMEDIATE"), error)) {
    *error = QStringLiteral("cannot change the journal: %1").arg(*error);
    return false;
  }
  QString failure;
  const std::vector<Record> records = ReadRecords(db, &failure);
  if (!failure.isEmpty()) {
    rollBack(db);
    *error = QStringLiteral("cannot read the journal: %1").arg(failure);
    return false;
  }
  const Folded folded = FoldAll(records);
  Record record;
  // The callback fills the record's fields from the folded journal and decides the outcome. Only
  // Write goes on. NothingToWrite ends in success and any other outcome in failure, both with the
  // transaction rolled back.
  const Outcome outcome = make(folded, record, error);
  if (outcome != Outcome::Write) {
    rollBack(db);
    return outcome == Outcome::NothingToWrite;
  }
  // Refused records still advanced lastSeq and tip in the fold, so the new record follows the last
  // one stored.
  record.seq = folded.lastSeq + 1;
  record.prevSha256 = folded.tip;
  record[kWrittenAt] = TimeText(QDateTime::currentDateTimeUtc());
  for (int f = 0; f < kFieldCount; ++f) {
    // Normalises numeric texts before digesting. "007" becomes "7" and an empty text becomes "0",
    // matching what the INTEGER column reads back as.
    if (IsNumberField(f)) record.fields[f] = QString::number(record.fields[f].toLongLong());
  }
  // The digest is computed after every field, the number and the link are set, since it covers all
  // of them.
  record.sha256 = RecordDigest(record);
  QString why;
  const bool written =
      insertBlob(db, QStringLiteral("INSERT OR IGNORE INTO pictures (sha256, png) VALUES (?, ?)"), blobs.png, &why) &&
      insertBlob(db, QStringLiteral("INSERT OR IGNORE INTO clips (sha256, capture) VALUES (?, ?)"), blobs.clip, &why) &&
      insertRecord(db, record, &why) && run(begin, QStringLiteral("COMMIT"), &why);
  if (written) return true;
  rollBack(db);
  *error = QStringLiteral("the journal was not changed: %1").arg(why);
  return false;
}

}  // namespace qx::journal::store
