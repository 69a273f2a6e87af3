#pragma once
// The journal's SQLite file through Qt SQL (docs/journal-format.md): opening it for reading
// or writing, its tables, reading the chain and the pictures and clips, and appending one
// record in one transaction. Every value goes in as a bound parameter. Inside the room only.

#include <QByteArray>
#include <QImage>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "journal/journal_record.h"

namespace qx::journal::store {

// PRAGMA user_version: the layout of the tables and of the records' encoding. A file with a
// higher one was written by a newer program and is not read.
inline constexpr int kFormatVersion = 1;
// PRAGMA application_id: "QXJ1", so `file` and sqlite3 can tell a journal from another
// SQLite file.
inline constexpr int kApplicationId = 0x51584A31;

// What an existing SQLite file turned out to be, read through a read-only connection that
// stays open under the given name.
struct Inspection {
  QString refusal;           // not to be opened at all (newer format, another program's file)
  QString damage;            // can be read only in part
  bool needsTables = false;  // an empty SQLite file: a new journal once its tables are made
};
Inspection Inspect(const QString& connection, const QString& path);

// Makes the journal's tables in a new file (or an empty SQLite file) and leaves the
// connection open for writing. A file made here is removed again when this fails.
bool CreateJournal(const QString& connection, const QString& path, QString* error);
// Reopens the connection of an inspection for writing: write-ahead log, full syncs.
bool OpenForWriting(const QString& connection, const QString& path, bool makeTables, QString* error);
// Reopens the connection of an inspection that found damage, to read what can be read.
bool OpenDamaged(const QString& connection, const QString& path);
// Reopens it for reading only.
bool OpenForReading(const QString& connection, const QString& path, QString* error);

// The records in the order of their numbers, as far as they can be read; `failure` says
// why the rest could not.
std::vector<Record> ReadRecords(const QSqlDatabase& db, QString* failure);
// The stored bytes under a digest; nothing when there is no such row or it cannot be read.
std::optional<QByteArray> ReadPictureBytes(const QSqlDatabase& db, const QByteArray& digest);
std::optional<QByteArray> ReadClipBytes(const QSqlDatabase& db, const QByteArray& digest);
QImage ReadPicture(const QSqlDatabase& db, const QByteArray& digest);
QByteArray ReadClip(const QSqlDatabase& db, const QByteArray& digest);

// The picture as PNG, checked by reading it back: pixel for pixel what was given. A picture
// of at most 256 colours becomes a palette PNG (read back as Format_Indexed8).
std::optional<QByteArray> LosslessPng(const QImage& picture, QString* error);
bool SamePixels(const QImage& a, const QImage& b);

struct Blobs {
  QByteArray png;
  QByteArray clip;
};
enum class Outcome { Write, NothingToWrite, Refuse };
// Fills the new record's fields from the journal as it stands inside the transaction; the
// number, the previous digest, the time written and the digest are added after.
using MakeRecord = std::function<Outcome(const Folded& folded, Record& record, QString* error)>;
// One change as one transaction: the journal read again, the record made, the blobs and the
// record written, committed (synced to the disk). False with `error` when refused or failed.
bool Append(const QSqlDatabase& db, const MakeRecord& make, const Blobs& blobs, QString* error);

}  // namespace qx::journal::store
