// The inspection journal's file: what goes in comes back (pictures pixel for pixel), every
// change is a version in a chain that shows tampering, a journal survives the program
// being killed, and files that are no journal, damaged or newer are never written.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <unistd.h>

#include "journal/journal.h"

namespace {

using namespace qx::journal;

// A picture whose every pixel differs from its neighbours, in the format given.
QImage patternPicture(QImage::Format format, int seed = 0) {
  // 61 by 47 pixels. A palette picture gets 16 colours whose red parts all differ (0, 16, ...
  // 240). Its index (3x + 5y + seed) mod 16 changes by 3 along a row and by 5 down a column, so
  // neighbours never share an index.
  QImage picture(61, 47, format);
  if (format == QImage::Format_Indexed8) {
    QList<QRgb> colours;
    for (int i = 0; i < 16; ++i) colours << qRgb(i * 16, 255 - i * 13, (i * 71 + seed) % 256);
    picture.setColorTable(colours);
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, static_cast<uint>((x * 3 + y * 5 + seed) % 16));
    }
    return picture;
  }
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      // Formats without alpha get opaque pixels. With alpha, the value steps by 7 along a row and
      // by 1 down a column.
      const int alpha = picture.hasAlphaChannel() ? (x * 7 + y) % 256 : 255;
      // Red steps by 37 along a row and green by 53 down a column. The seed shifts red and blue,
      // so entries with different seeds get different pictures.
      picture.setPixelColor(x, y, QColor((x * 37 + seed) % 256, (y * 53) % 256, (x * y + seed) % 256, alpha));
    }
  }
  return picture;
}

// Compares ARGB values from pixel(), so pictures of different formats match when their colours
// agree. Two null pictures match, and a null picture never matches one that is not null.
bool samePixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull() != b.isNull()) return false;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (a.pixel(x, y) != b.pixel(x, y)) return false;
    }
  }
  return true;
}

// Every field is derived from `n`, so entries differ. The millisecond 500 + n stays valid for n up
// to 499. Odd n is a Reject and even n an Accept. The note carries non-ASCII text, and the clip
// has 3000 bytes of a letter chosen by n mod 26.
EntryContent sampleContent(int n) {
  EntryContent content;
  content.time = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53, 500 + n), Qt::UTC);
  content.unit = {QStringLiteral("QXC2207 #%1").arg(n), QStringLiteral("SN-%1").arg(1000 + n),
                  QStringLiteral("Firmware: 2.07\nProbe: 4 MHz")};
  content.picture = patternPicture(QImage::Format_RGB32, n);
  content.clip = QByteArray("clip of entry ") + QByteArray::number(n) + QByteArray(3000, char('a' + n % 26));
  content.note = QStringLiteral("Reflector at 42 mm, entry %1 — Ω ёж").arg(n);
  content.location = QStringLiteral("weld W%1, 120 mm from datum").arg(n);
  content.indication = QStringLiteral("%1 dB over reference, 8 mm long").arg(n);
  content.verdict = n % 2 ? Verdict::Reject : Verdict::Accept;
  return content;
}

// Every header field is filled, some with non-ASCII characters and a line break.
JournalHeader sampleHeader() {
  JournalHeader header;
  header.object = QStringLiteral("Pressure vessel PV-7");
  header.partNumber = QStringLiteral("DRW-2231 rev C");
  header.material = QStringLiteral("P355NL1, 24 mm");
  header.method = QStringLiteral("Contact pulse echo, 60° angle beam");
  header.procedure = QStringLiteral("UT-PROC-14");
  header.acceptance = QStringLiteral("Level 2");
  header.operatorName = QStringLiteral("A. Operator");
  header.qualification = QStringLiteral("UT level 2");
  header.place = QStringLiteral("Bay 3");
  header.instrumentModel = QStringLiteral("QX4470");
  header.instrumentSerial = QStringLiteral("44-0071");
  header.calibrationDate = QStringLiteral("2026-01-10");
  header.freeText = QStringLiteral("Second shift.\nAmbient 18 °C.");
  return header;
}

// Compares every content field, the picture by its pixels rather than its format.
void expectSameContent(const EntryContent& got, const EntryContent& want) {
  EXPECT_EQ(got.time, want.time);
  EXPECT_EQ(got.replayFile, want.replayFile);
  EXPECT_EQ(got.unit, want.unit);
  EXPECT_TRUE(samePixels(got.picture, want.picture));
  EXPECT_EQ(got.clip, want.clip);
  EXPECT_EQ(got.note, want.note);
  EXPECT_EQ(got.location, want.location);
  EXPECT_EQ(got.indication, want.indication);
  EXPECT_EQ(got.verdict, want.verdict);
}

// Records a failure with the journal's reason and returns null, so callers still need ASSERT_TRUE.
std::unique_ptr<Journal> openJournal(const QString& path) {
  QString error;
  std::unique_ptr<Journal> journal = Journal::open(path, &error);
  EXPECT_TRUE(journal) << error.toStdString();
  return journal;
}

// The new entry's id. On failure, a test failure is recorded and 0 is returned.
qint64 add(Journal& journal, const EntryContent& content) {
  QString error;
  const std::optional<qint64> id = journal.addEntry(content, &error);
  EXPECT_TRUE(id) << error.toStdString();
  return id.value_or(0);
}

// An unreadable or missing file reads as empty bytes.
QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Statements run on the file behind the journal's back, as someone with sqlite3 would.
void runOnFile(const QString& path, const QStringList& statements) {
  // A connection name of its own keeps this away from any default connection.
  const QString name = QStringLiteral("tamper");
  {
    // The inner block ends the database and query objects before removeDatabase, which Qt expects
    // of a connection that is to be removed.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    ASSERT_TRUE(db.open());
    QSqlQuery query(db);
    for (const QString& statement : statements) {
      ASSERT_TRUE(query.exec(statement)) << statement.toStdString() << ": " << query.lastError().text().toStdString();
    }
    // Ends the last statement and closes the file before the objects go out of scope.
    query.finish();
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
}

class JournalFile : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  // A fresh folder for each test. The file does not exist until a journal is opened on it.
  QString path = dir.filePath(QStringLiteral("inspection.qxj"));
};

// Three openings: the first writes the header and entries 1 to 3, the second adds entry 4, and the
// third reads everything back.
TEST_F(JournalFile, KeepsHeaderAndEntriesAcrossOpenings) {
  std::vector<EntryContent> marked;
  {
    auto journal = openJournal(path);
    ASSERT_TRUE(journal);
    EXPECT_FALSE(journal->readOnly());
    EXPECT_TRUE(journal->entries().empty());
    EXPECT_EQ(journal->header(), JournalHeader{});
    QString error;
    ASSERT_TRUE(journal->setHeader(sampleHeader(), &error)) << error.toStdString();
    for (int n = 1; n <= 3; ++n) {
      marked.push_back(sampleContent(n));
      // Ids start at 1 and follow the order of adding.
      EXPECT_EQ(add(*journal, marked.back()), n);
    }
    marked[1].replayFile = QStringLiteral("/data/captures/weld 7.qxcap");
  }
  {
    auto journal = openJournal(path);
    ASSERT_TRUE(journal);
    QString error;
    EntryContent replayed = sampleContent(4);
    // Added in a new opening, entry 4 still gets the next id. It carries a replay file and a
    // Retest verdict.
    replayed.replayFile = QStringLiteral("/data/captures/weld 7.qxcap");
    replayed.verdict = Verdict::Retest;
    marked.push_back(replayed);
    EXPECT_EQ(add(*journal, replayed), 4);
  }
  // The expectation for entry 2 goes back to no replay file, which is how it was added.
  marked[1].replayFile.clear();
  auto journal = openJournal(path);
  ASSERT_TRUE(journal);
  EXPECT_EQ(journal->header(), sampleHeader());
  const std::vector<Entry> entries = journal->entries();
  ASSERT_EQ(entries.size(), marked.size());
  QSet<QByteArray> digests;
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].number, static_cast<int>(i) + 1);
    EXPECT_EQ(entries[i].version, 1);
    EXPECT_FALSE(entries[i].removed);
    EXPECT_FALSE(entries[i].afterSignature);
    EXPECT_TRUE(entries[i].changedAt.isValid());
    // Each digest is 64 bytes long, and all of them differ.
    EXPECT_EQ(entries[i].digest.size(), 64);
    digests.insert(entries[i].digest);
    expectSameContent(entries[i].content, marked[i]);
  }
  EXPECT_EQ(digests.size(), static_cast<int>(entries.size()));
  // The journal's digest is that of its newest record.
  EXPECT_EQ(journal->journalDigest(), entries.back().digest);
  const Verification check = journal->verify();
  EXPECT_TRUE(check.intact) << check.text.toStdString();
  EXPECT_EQ(check.text, QStringLiteral("intact"));
  // Five records: the header and the four entries.
  EXPECT_EQ(check.records, 5);
}

// A screen as the window shows it: a few colours, in a 32-bit picture.
QImage fewColours(QImage::Format format) {
  // At most 16 colours. In formats with alpha, every third pixel of row 1 is made translucent with
  // alpha 77.
  QImage picture = patternPicture(QImage::Format_Indexed8).convertToFormat(format);
  if (picture.hasAlphaChannel()) {
    for (int x = 0; x < picture.width(); x += 3) picture.setPixelColor(x, 1, QColor(10, 20, 30, 77));
  }
  return picture;
}

// Nine pictures, one per entry, then an entry with neither picture nor clip. Everything is read
// back after reopening.
TEST_F(JournalFile, PicturesComeBackPixelForPixelInEveryFormat) {
  // Many colours are kept as they are; up to 256 (a screen) as a palette.
  const std::vector<QImage> given = {
      patternPicture(QImage::Format_RGB32),     patternPicture(QImage::Format_ARGB32),
      patternPicture(QImage::Format_Indexed8),  patternPicture(QImage::Format_Grayscale8),
      patternPicture(QImage::Format_RGB888),    patternPicture(QImage::Format_RGB16),
      fewColours(QImage::Format_RGB32),         fewColours(QImage::Format_ARGB32),
      fewColours(QImage::Format_ARGB32_Premultiplied),
  };
  auto journal = openJournal(path);
  ASSERT_TRUE(journal);
  std::vector<QImage> pictures;
  for (const QImage& picture : given) {
    EntryContent content = sampleContent(1);
    content.picture = picture;
    // PNG holds colours without premultiplied alpha: a translucent pixel comes back as the
    // colour Qt's conversion gives it (a picture as shown is opaque and loses nothing).
    pictures.push_back(picture.format() == QImage::Format_ARGB32_Premultiplied
                           ? picture.convertToFormat(QImage::Format_ARGB32)
                           : picture);
    add(*journal, content);
  }
  EntryContent noPicture = sampleContent(2);
  noPicture.picture = QImage();
  noPicture.clip.clear();
  // The entry without a picture should come back with a null image.
  pictures.push_back(QImage());
  add(*journal, noPicture);
  // Reopens, so pictures are read from the file and not from memory.
  journal.reset();
  journal = openJournal(path);
  const std::vector<Entry> entries = journal->entries();
  ASSERT_EQ(entries.size(), pictures.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(samePixels(entries[i].content.picture, pictures[i]));
    // The entry's picture and the one fetched by id agree.
    EXPECT_TRUE(samePixels(journal->picture(entries[i].id), pictures[i]));
  }
  // Entry 6 is the few-colour RGB32 picture; it comes back as a palette picture.
  EXPECT_EQ(entries[6].content.picture.format(), QImage::Format_Indexed8);  // a screen: a palette PNG
  // No picture means no picture digest.
  EXPECT_TRUE(entries.back().pictureDigest.isEmpty());
  EXPECT_TRUE(entries.back().content.clip.isEmpty());
  EXPECT_TRUE(journal->verify().intact);
}

TEST_F(JournalFile, EditsRemovalsAndSignaturesAreVersionsInTheChain) {
  auto journal = openJournal(path);
  ASSERT_TRUE(journal);
  QString error;
  const qint64 first = add(*journal, sampleContent(1));
  const qint64 second = add(*journal, sampleContent(2));

  // Built from entry 9's content, but only the note, location and verdict are expected to be
  // taken. Time, unit, picture and clip stay those of entry 1.
  EntryContent edit = sampleContent(9);  // only the editable parts may change
  edit.note = QStringLiteral("Re-sized: 6 mm");
  edit.verdict = Verdict::Repair;
  ASSERT_TRUE(journal->editEntry(first, edit, &error)) << error.toStdString();
  std::optional<Entry> edited = journal->entry(first);
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->version, 2);
  EXPECT_EQ(edited->content.note, edit.note);
  EXPECT_EQ(edited->content.location, edit.location);
  EXPECT_EQ(edited->content.verdict, Verdict::Repair);
  EXPECT_EQ(edited->content.time, sampleContent(1).time);
  EXPECT_EQ(edited->content.unit, sampleContent(1).unit);
  EXPECT_TRUE(samePixels(edited->content.picture, sampleContent(1).picture));
  EXPECT_EQ(edited->content.clip, sampleContent(1).clip);
  const QByteArray digestBefore = journal->journalDigest();
  // An edit identical to the current version adds no version, so the chain's digest stays the
  // same.
  EXPECT_TRUE(journal->editEntry(first, edit, &error));  // the same again writes nothing
  EXPECT_EQ(journal->journalDigest(), digestBefore);

  // A removed entry drops out of entries() but stays in entries(true), marked removed.
  ASSERT_TRUE(journal->removeEntry(second, &error)) << error.toStdString();
  EXPECT_EQ(journal->entries().size(), 1u);
  ASSERT_EQ(journal->entries(true).size(), 2u);
  EXPECT_TRUE(journal->entries(true)[1].removed);
  // A removed entry cannot be edited, and the refusal comes with a reason.
  EXPECT_FALSE(journal->editEntry(second, edit, &error));
  EXPECT_FALSE(error.isEmpty());
  ASSERT_TRUE(journal->restoreEntry(second, &error)) << error.toStdString();
  EXPECT_EQ(journal->entries().size(), 2u);
  // An id that does not exist is refused with a message naming it.
  EXPECT_FALSE(journal->removeEntry(77, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("77"))) << error.toStdString();

  // A reviewer cannot sign before the operator, and a blank name is refused.
  EXPECT_FALSE(journal->sign(Signature::Role::Reviewer, QStringLiteral("R. Reviewer"), QDate(2026, 3, 15), &error));
  EXPECT_FALSE(journal->sign(Signature::Role::Operator, QStringLiteral("  "), QDate(2026, 3, 15), &error));
  // The digest before the operator signs is the one the signature records.
  const QByteArray signedDigest = journal->journalDigest();
  ASSERT_TRUE(journal->sign(Signature::Role::Operator, QStringLiteral("A. Operator"), QDate(2026, 3, 14), &error))
      << error.toStdString();
  ASSERT_TRUE(journal->sign(Signature::Role::Reviewer, QStringLiteral("R. Reviewer"), QDate(2026, 3, 15), &error))
      << error.toStdString();
  const std::vector<Signature> signatures = journal->signatures();
  ASSERT_EQ(signatures.size(), 2u);
  EXPECT_EQ(signatures[0].role, Signature::Role::Operator);
  EXPECT_EQ(signatures[0].name, QStringLiteral("A. Operator"));
  EXPECT_EQ(signatures[0].date, QDate(2026, 3, 14));
  EXPECT_EQ(signatures[0].digest, signedDigest);
  EXPECT_EQ(signatures[1].role, Signature::Role::Reviewer);
  EXPECT_TRUE(signatures[1].signedAt.isValid());

  // Entries added or edited before the signatures leave the header unflagged.
  EXPECT_FALSE(journal->headerChangedAfterSignature());
  edit.note = QStringLiteral("Changed after the signatures");
  ASSERT_TRUE(journal->editEntry(second, edit, &error));
  ASSERT_TRUE(journal->setHeader(sampleHeader(), &error));
  EXPECT_TRUE(journal->headerChangedAfterSignature());
  const std::vector<Entry> entries = journal->entries();
  // Entry 1 was last changed before the signatures and stays unflagged. Entry 2 was edited after
  // them.
  EXPECT_FALSE(entries[0].afterSignature);
  EXPECT_TRUE(entries[1].afterSignature);
  const std::vector<Entry> history = journal->history(second);
  ASSERT_EQ(history.size(), 4u);  // marked, removed, restored, edited
  EXPECT_EQ(history[1].removed, true);
  EXPECT_EQ(history[2].removed, false);
  EXPECT_EQ(history[3].version, 4);
  EXPECT_EQ(history[0].content.note, sampleContent(2).note);
  EXPECT_EQ(history[3].content.note, edit.note);
  // Only the version written after the signatures is flagged.
  EXPECT_FALSE(history[2].afterSignature);
  EXPECT_TRUE(history[3].afterSignature);
  const Verification check = journal->verify();
  EXPECT_TRUE(check.intact) << check.text.toStdString();
}

// A journal's file renamed or removed while it is open: a change would go where nobody
// looks for it, or be lost with the log left under the old name. It is refused, and taken
// again once the file is back.
TEST_F(JournalFile, AFileMovedWhileOpenTakesNoChange) {
  // One entry is added under the original name before the file is renamed.
  auto journal = openJournal(path);
  ASSERT_TRUE(journal);
  add(*journal, sampleContent(1));
  const QString moved = dir.filePath(QStringLiteral("moved.qxj"));
  ASSERT_TRUE(QFile::rename(path, moved));
  QString error;
  // With the file renamed, every change is refused and the message says where it no longer is.
  EXPECT_FALSE(journal->addEntry(sampleContent(2), &error));
  EXPECT_TRUE(error.contains(QStringLiteral("no longer at"))) << error.toStdString();
  EXPECT_FALSE(journal->removeEntry(1, &error));
  ASSERT_TRUE(QFile::rename(moved, path));
  // Back under its name, the same opening takes changes again, and the ids go on at 2.
  EXPECT_EQ(add(*journal, sampleContent(2)), 2);
  {
    // Creates an empty file that is then put under the journal's name.
    QFile other(dir.filePath(QStringLiteral("other.qxj")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(QFile::rename(path, moved));
  ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("other.qxj")), path));  // another file under the name
  EXPECT_FALSE(journal->setHeader(sampleHeader(), &error));
  // The other file stays empty: the refused change was not written into it.
  EXPECT_EQ(QFileInfo(path).size(), 0);
}

// The program's window and its report (or a second program) may hold one journal at once:
// each sees the other's changes, and their changes make one chain.
TEST_F(JournalFile, TwoOpeningsOfOneFileMakeOneChain) {
  // Two openings of the same file at once.
  auto window = openJournal(path);
  auto other = openJournal(path);
  ASSERT_TRUE(window && other);
  EXPECT_TRUE(other->entries().empty());
  EXPECT_EQ(add(*window, sampleContent(1)), 1);
  // The second opening sees the first one's entry without being reopened.
  ASSERT_EQ(other->entries().size(), 1u);
  // Ids continue across the openings.
  EXPECT_EQ(add(*other, sampleContent(2)), 2);
  QString error;
  ASSERT_TRUE(window->removeEntry(2, &error)) << error.toStdString();
  EXPECT_EQ(other->entries().size(), 1u);
  // Both openings report the same newest digest after a removal made by the other.
  EXPECT_EQ(other->journalDigest(), window->journalDigest());
  EXPECT_TRUE(other->verify().intact);
}

// What someone with sqlite3 might do to the file, and what the check must say.
struct Tampering {
  const char* name;
  QStringList statements;
  int firstBadEntry;
  Verification::Fault fault;
};

// Each case builds a fresh journal of a header, four entries and an edit, checks it intact, then
// alters the closed file with SQL. It expects the first damaged entry and the kind of fault, where
// entry 0 stands for the header.
TEST_F(JournalFile, VerifyNamesTheFirstEntryThatWasTamperedWith) {
  // Records: 1 header, 2..5 entries 1..4, 6 edit of entry 1.
  const std::vector<Tampering> cases = {
      {"a changed picture",
       {"UPDATE pictures SET png = substr(png, 1, length(png) - 1) WHERE sha256 = "
        "(SELECT picture_sha256 FROM records WHERE entry_id = 3)"},
       3, Verification::Fault::ChangedPicture},
      {"a changed note", {"UPDATE records SET note = 'nothing found' WHERE entry_id = 2"}, 2,
       Verification::Fault::ChangedRecord},
      {"a changed clip",
       {"UPDATE clips SET capture = X'00' WHERE sha256 = (SELECT clip_sha256 FROM records WHERE entry_id = 4)"}, 4,
       Verification::Fault::ChangedClip},
      {"a removed entry", {"DELETE FROM records WHERE entry_id = 2"}, 2, Verification::Fault::MissingRecord},
      {"a removed entry, renumbered",
       {"DELETE FROM records WHERE entry_id = 2", "UPDATE records SET seq = seq - 1 WHERE seq > 3"}, 2,
       Verification::Fault::BrokenLink},
      {"two entries swapped",
       {"UPDATE records SET seq = 100 WHERE seq = 3", "UPDATE records SET seq = 3 WHERE seq = 4",
        "UPDATE records SET seq = 4 WHERE seq = 100"},
       2, Verification::Fault::BrokenLink},
      {"a changed header", {"UPDATE records SET place = 'Bay 4' WHERE kind = 'header'"}, 0,
       Verification::Fault::ChangedRecord},
  };
  for (const Tampering& tampering : cases) {
    SCOPED_TRACE(tampering.name);
    // Each case starts from no file.
    QFile::remove(path);
    {
      auto journal = openJournal(path);
      ASSERT_TRUE(journal);
      QString error;
      ASSERT_TRUE(journal->setHeader(sampleHeader(), &error));
      for (int n = 1; n <= 4; ++n) add(*journal, sampleContent(n));
      EntryContent edit = sampleContent(1);
      edit.note = QStringLiteral("second look");
      ASSERT_TRUE(journal->editEntry(1, edit, &error));
      ASSERT_TRUE(journal->verify().intact);
    }
    // The file is altered only after the journal has been closed.
    runOnFile(path, tampering.statements);
    auto journal = openJournal(path);
    ASSERT_TRUE(journal);
    const Verification check = journal->verify();
    EXPECT_FALSE(check.intact);
    EXPECT_EQ(check.firstBadEntry, tampering.firstBadEntry) << check.text.toStdString();
    EXPECT_EQ(check.fault, tampering.fault) << check.text.toStdString();
    // The message starts "entry N " only for entries; the header case has no number.
    if (tampering.firstBadEntry > 0) {
      EXPECT_TRUE(check.text.startsWith(QStringLiteral("entry %1 ").arg(tampering.firstBadEntry)))
          << check.text.toStdString();
    }
  }
}

// An empty journal is marked as a newer format. Both ways of opening refuse it and leave its bytes
// untouched.
TEST_F(JournalFile, AJournalOfANewerFormatIsRefused) {
  { openJournal(path); }
  runOnFile(path, {"PRAGMA user_version = 2"});
  const QByteArray before = fileBytes(path);
  for (bool readOnly : {false, true}) {
    QString error;
    const std::unique_ptr<Journal> journal = readOnly ? Journal::openReadOnly(path, &error) : Journal::open(path, &error);
    EXPECT_FALSE(journal);
    EXPECT_TRUE(error.contains(QStringLiteral("newer version"))) << error.toStdString();
  }
  EXPECT_EQ(fileBytes(path), before);
}

// How a journal's file can be damaged, given its bytes.
struct Damage {
  const char* name;
  std::function<QByteArray(const QByteArray&)> damage;
  // Nothing: no entries should be readable. Something: the header and at least one entry should
  // still come back.
  enum { Nothing, Something } readable;
};

TEST_F(JournalFile, ADamagedJournalIsReadAsFarAsItCanBeAndNeverWritten) {
  const std::vector<Damage> cases = {
      {"not SQLite at all", [](const QByteArray&) { return QByteArray("Notes from the shift, not a journal\n"); },
       Damage::Nothing},
      {"its first bytes overwritten", [](const QByteArray& b) { return QByteArray(16, 'x') + b.mid(16); },
       Damage::Nothing},
      {"cut in half", [](const QByteArray& b) { return b.left(b.size() / 2); }, Damage::Something},
      // Page 2 is the records table's root: a page type SQLite does not know.
      {"a table's page garbled",
       [](const QByteArray& b) {
         QByteArray garbled = b;
         // The SQLite file header holds the page size big-endian at offsets 16 and 17. Page 2
         // starts at byte pageSize, so with 4096 its first eight bytes, 4096 to 4103, become 0xEE.
         const int pageSize = (static_cast<uchar>(b[16]) << 8) | static_cast<uchar>(b[17]);
         for (int i = 0; i < 8; ++i) garbled[pageSize + i] = char(0xEE);
         return garbled;
       },
       Damage::Nothing},
  };
  // The intact file: a header and six entries, read after the journal has been closed.
  QByteArray whole;
  {
    auto journal = openJournal(path);
    ASSERT_TRUE(journal);
    QString error;
    ASSERT_TRUE(journal->setHeader(sampleHeader(), &error));
    for (int n = 1; n <= 6; ++n) add(*journal, sampleContent(n));
  }
  whole = fileBytes(path);
  // The journal must leave no write-ahead log once it is closed, so the bytes taken cover every
  // record.
  ASSERT_FALSE(QFile::exists(path + QStringLiteral("-wal")));  // all of it is in the file
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray damaged = c.damage(whole);
    {
      // Each case replaces the whole file with its damaged bytes.
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(damaged);
    }
    {
      QString error;
      // A damaged file still opens, read-only and with a reason given.
      auto journal = Journal::open(path, &error);
      ASSERT_TRUE(journal) << error.toStdString();
      EXPECT_TRUE(journal->readOnly());
      EXPECT_FALSE(journal->readOnlyReason().isEmpty());
      if (c.readable == Damage::Nothing) {
        EXPECT_TRUE(journal->entries().empty());
      } else {
        EXPECT_EQ(journal->header(), sampleHeader());
        EXPECT_FALSE(journal->entries().empty());
      }
      // Never more entries than were written.
      EXPECT_LE(journal->entries().size(), 6u);
      const Verification check = journal->verify();
      EXPECT_FALSE(check.intact);
      EXPECT_EQ(check.fault, Verification::Fault::Damaged) << check.text.toStdString();
      JournalHeader other;
      other.object = QStringLiteral("other");
      EXPECT_FALSE(journal->setHeader(other, &error));
      EXPECT_TRUE(error.contains(QStringLiteral("cannot be changed"))) << error.toStdString();
      EXPECT_FALSE(journal->addEntry(sampleContent(7), &error));
      EXPECT_FALSE(journal->sign(Signature::Role::Operator, QStringLiteral("A"), QDate(2026, 1, 1), &error));
      // The bytes stay as they were, both while the journal is open and after it is closed.
      EXPECT_EQ(fileBytes(path), damaged);
    }
    EXPECT_EQ(fileBytes(path), damaged);
  }
}

TEST_F(JournalFile, WhatCannotBeOpenedSaysWhy) {
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
  {
    // A valid SQLite file whose only table is unrelated: it opens as a database but is not a
    // journal.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
    db.setDatabaseName(dir.filePath(QStringLiteral("other.sqlite")));
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE addresses (name TEXT)")));
    db.close();
  }
  // Called only after the database object has gone out of scope.
  QSqlDatabase::removeDatabase(QStringLiteral("other"));
  struct Case {
    QString path;
    bool readOnly;
    QString says;
  };
  const std::vector<Case> cases = {
      {dir.filePath(QStringLiteral("folder")), false, QStringLiteral("is a folder")},
      {dir.filePath(QStringLiteral("missing/inspection.qxj")), false, QStringLiteral("does not exist")},
      {dir.filePath(QStringLiteral("absent.qxj")), true, QStringLiteral("no journal at")},
      {dir.filePath(QStringLiteral("other.sqlite")), false, QStringLiteral("not a journal")},
      {QString(), false, QStringLiteral("no journal file")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    QString error;
    const auto journal = c.readOnly ? Journal::openReadOnly(c.path, &error) : Journal::open(c.path, &error);
    EXPECT_FALSE(journal);
    EXPECT_TRUE(error.contains(c.says)) << error.toStdString();
  }
  // Opening a missing path read-only does not create the file.
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("absent.qxj"))));
}

TEST_F(JournalFile, AFileThatMayNotBeReadSaysSo) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  { openJournal(path); }
  // Takes away every permission, the owner's included.
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
  QString error;
  EXPECT_FALSE(Journal::open(path, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("cannot read"))) << error.toStdString();
}

TEST_F(JournalFile, OpenedForReadingItIsNeverWritten) {
  {
    auto journal = openJournal(path);
    add(*journal, sampleContent(1));
  }
  const QByteArray before = fileBytes(path);
  QString error;
  auto reader = Journal::openReadOnly(path, &error);
  ASSERT_TRUE(reader) << error.toStdString();
  EXPECT_TRUE(reader->readOnly());
  EXPECT_EQ(reader->entries().size(), 1u);
  EXPECT_TRUE(reader->verify().intact);
  EXPECT_FALSE(reader->removeEntry(1, &error));
  reader.reset();
  // Nothing is written, not even on closing.
  EXPECT_EQ(fileBytes(path), before);
}

TEST(Verdicts, NamesReadBack) {
  // Every verdict's name reads back as that verdict. The name "Accept", capitalised, is not one of
  // them.
  for (Verdict v : {Verdict::None, Verdict::Accept, Verdict::Reject, Verdict::Repair, Verdict::Retest}) {
    EXPECT_EQ(VerdictFromName(VerdictName(v)), v);
  }
  EXPECT_EQ(VerdictName(Verdict::Retest), QStringLiteral("re-test"));
  EXPECT_FALSE(VerdictFromName(QStringLiteral("Accept")));
}

// ---- durability ----

// The writer of the durability and full-disk tests, in a process of its own: it marks
// until it is killed or the disk refuses, and prints each entry's id once addEntry
// returned. Given a ballast file, it removes that at the first refusal and goes on.
constexpr char kWriterVariable[] = "QX4470_JOURNAL_WRITER";
// Read by the writer: a file whose removal frees room on a full disk.
constexpr char kBallastVariable[] = "QX4470_JOURNAL_BALLAST";

// Each result is one line, "kept <id>" or "error <reason>", flushed at once so the parent reads it
// before a kill. On a refusal with a ballast file still present, the ballast is removed once and
// the same entry tried again. A second refusal ends the writer.
void writeUntilKilled(const QString& path) {
  QString error;
  auto journal = Journal::open(path, &error);
  if (!journal) {
    std::printf("error %s\n", qPrintable(error));
    std::fflush(stdout);
    return;
  }
  QString ballast = qEnvironmentVariable(kBallastVariable);
  for (int n = 1;; ++n) {
    const std::optional<qint64> id = journal->addEntry(sampleContent(n), &error);
    if (!id) {
      std::printf("error %s\n", qPrintable(error));
      std::fflush(stdout);
      if (!ballast.isEmpty() && QFile::remove(ballast)) {
        ballast.clear();
        // Entry n is retried, so ids keep matching sampleContent(n).
        --n;  // the same mark again, now that there is room
        continue;
      }
      return;
    }
    std::printf("kept %lld\n", static_cast<long long>(*id));
    std::fflush(stdout);
  }
}

// Runs before main. The writer test is registered only in a process started with the writer
// variable set, and that process runs it alone through its filter. Normal runs never register it.
const bool writerRegistered = [] {
  if (!qEnvironmentVariableIsSet(kWriterVariable)) return false;
  ::testing::RegisterTest("JournalWriter", "WritesUntilKilled", nullptr, nullptr, __FILE__, __LINE__, [] {
    class Writer : public ::testing::Test {
      void TestBody() override { writeUntilKilled(qEnvironmentVariable(kWriterVariable)); }
    };
    return static_cast<::testing::Test*>(new Writer);
  });
  return true;
}();

// For each count, a fresh writer is killed once it has acknowledged that many entries.
TEST_F(JournalFile, EveryEntryAcknowledgedBeforeAKillIsThere) {
  for (int killAfter : {1, 7, 23}) {
    SCOPED_TRACE(killAfter);
    QFile::remove(path);
    QProcess writer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kWriterVariable), path);
    writer.setProcessEnvironment(environment);
    // Starts this same test program as the writer.
    writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=JournalWriter.*")});
    ASSERT_TRUE(writer.waitForStarted(10000));
    QStringList acknowledged;
    QByteArray pending;
    // Reads whole lines as they come; a partial line waits in `pending` for its end.
    while (acknowledged.size() < killAfter) {
      ASSERT_TRUE(writer.waitForReadyRead(30000)) << "the writer said nothing";
      pending += writer.readAllStandardOutput();
      while (pending.contains('\n')) {
        const qsizetype end = pending.indexOf('\n');
        const QByteArray line = pending.left(end);
        pending.remove(0, end + 1);
        if (line.startsWith("kept ")) acknowledged << QString::fromUtf8(line.mid(5));
        ASSERT_FALSE(line.startsWith("error")) << line.toStdString();
      }
    }
    writer.kill();  // SIGKILL, maybe in the middle of the next entry
    ASSERT_TRUE(writer.waitForFinished(10000));
    // Lines written before the kill but not yet read still count as acknowledged.
    pending += writer.readAllStandardOutput();
    for (const QByteArray& line : pending.split('\n')) {
      if (line.startsWith("kept ")) acknowledged << QString::fromUtf8(line.mid(5));
    }

    // The report tool first: it reads the entries still in the log without writing.
    const QByteArray left = fileBytes(path);
    {
      QString error;
      auto reader = Journal::openReadOnly(path, &error);
      ASSERT_TRUE(reader) << error.toStdString();
      // Read without pictures or clips. There may be more entries than acknowledged, since the
      // entry in flight may also have been stored.
      EXPECT_GE(reader->entries(false, {.pictures = false, .clips = false}).size(),
                static_cast<size_t>(acknowledged.size()));
      EXPECT_TRUE(reader->verify().intact);
    }
    EXPECT_EQ(fileBytes(path), left);

    // Then a writable opening, which may take the log into the file.
    auto journal = openJournal(path);
    ASSERT_TRUE(journal);
    const std::vector<Entry> entries = journal->entries();
    ASSERT_GE(entries.size(), static_cast<size_t>(acknowledged.size()));
    for (const QString& id : acknowledged) {
      const std::optional<Entry> entry = journal->entry(id.toLongLong());
      ASSERT_TRUE(entry) << id.toStdString();
      // In a fresh file entry n gets id n, so each id names the content it was written with.
      expectSameContent(entry->content, sampleContent(id.toInt()));
    }
    const Verification check = journal->verify();
    EXPECT_TRUE(check.intact) << check.text.toStdString();
  }
}

// ---- a power cut ----
//
// A change is on the disk, not only in the system's cache, when the call returns: the
// file's and its log's pages in the page cache are neither dirty nor under writeback
// (cachestat(2), Linux 6.5 on), so a power cut at that moment keeps them. On a file
// system that lives in memory, or a kernel without cachestat, the question has no answer.

#ifndef __NR_cachestat
#define __NR_cachestat 451
#endif

// Pages of the file that are dirty or under writeback, over the whole file (offset 0, length 0).
// The two structs follow the kernel's cachestat range and result layouts. No value if the file
// cannot be opened or the call fails.
std::optional<std::uint64_t> pagesNotOnDisk(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct {
    std::uint64_t offset, length;
  } range{0, 0};
  struct {
    std::uint64_t cached, dirty, writeback, evicted, recentlyEvicted;
  } state{};
  const long result = ::syscall(__NR_cachestat, fd, &range, &state, 0);
  ::close(fd);
  if (result != 0) return std::nullopt;
  return state.dirty + state.writeback;
}

TEST(JournalPowerCut, AChangeIsOnTheDiskWhenItReturns) {
  // Made under the current folder, since the usual temporary folder may be in memory.
  QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/journal-power-XXXXXX"));
  ASSERT_TRUE(dir.isValid());
  struct statfs where {};
  ASSERT_EQ(::statfs(QFile::encodeName(dir.path()).constData(), &where), 0);
  if (where.f_type == TMPFS_MAGIC || where.f_type == RAMFS_MAGIC) GTEST_SKIP() << "the folder lives in memory";
  const QString path = dir.filePath(QStringLiteral("power.qxj"));
  auto journal = openJournal(path);
  ASSERT_TRUE(journal);
  add(*journal, sampleContent(1));
  // The first measurement, after one entry, also finds out whether the kernel has the call.
  if (!pagesNotOnDisk(path)) GTEST_SKIP() << "this kernel has no cachestat (Linux 6.5 and later have it)";
  QString error;
  const std::vector<std::function<bool()>> changes = {
      [&] { return journal->addEntry(sampleContent(2), &error).has_value(); },
      [&] { return journal->setHeader(sampleHeader(), &error); },
      [&] { return journal->editEntry(1, sampleContent(3), &error); },
      [&] { return journal->removeEntry(2, &error); },
      [&] { return journal->sign(Signature::Role::Operator, QStringLiteral("A"), QDate(2026, 3, 14), &error); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(changes[i]()) << error.toStdString();
    // A file that cannot be opened, or a failing call, reads as 1 and fails the check; so does a
    // missing -wal file.
    EXPECT_EQ(pagesNotOnDisk(path).value_or(1), 0u);
    EXPECT_EQ(pagesNotOnDisk(path + QStringLiteral("-wal")).value_or(1), 0u);
  }
}

// ---- a full disk ----

// The journal on a small file system that fills up: the entry that does not fit is
// refused with the system's reason, every entry kept before it stays, and once there is
// room again the same opening keeps entries again. The file system is a tmpfs mounted in
// a user and mount namespace of the writer's own (unshare), which needs no privileges
// where user namespaces are allowed; it is a CTest entry of its own that skips where not.
TEST_F(JournalFile, AFullDiskRefusesAnEntryAndLosesNone) {
  const QString mount = dir.filePath(QStringLiteral("mnt"));
  const QString kept = dir.filePath(QStringLiteral("kept"));
  ASSERT_TRUE(QDir().mkpath(mount) && QDir().mkpath(kept));
  // $1 is the mount point, $2 the folder the files are copied to and $3 this program. Exit 99
  // marks a tmpfs or ballast that could not be made. The ballast takes 96 KiB of the 320 KiB, and
  // the journal and its side files are copied out before the namespace ends.
  const QString script = QStringLiteral(
      "mount -t tmpfs -o size=320k tmpfs \"$1\" || exit 99\n"
      "head -c 96k /dev/zero > \"$1/ballast\" || exit 99\n"
      "QX4470_JOURNAL_WRITER=\"$1/j.qxj\" QX4470_JOURNAL_BALLAST=\"$1/ballast\" \"$3\" --gtest_filter=JournalWriter.*\n"
      "cp \"$1\"/j.qxj* \"$2\"/\n");
  QProcess shell;
  // unshare -r maps the caller to root in a new user namespace and -m gives it a mount namespace
  // of its own; "sh" becomes the script's $0.
  shell.start(QStringLiteral("unshare"), {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                                          QStringLiteral("sh"), mount, kept, QCoreApplication::applicationFilePath()});
  ASSERT_TRUE(shell.waitForFinished(60000)) << "the writer did not finish";
  if (shell.exitCode() == 99 || shell.exitStatus() != QProcess::NormalExit) {
    GTEST_SKIP() << "cannot mount a small tmpfs in a namespace of our own (unshare -rm): "
                 << shell.readAllStandardError().left(200).toStdString();
  }
  QStringList before, after, errors;
  for (const QByteArray& line : shell.readAllStandardOutput().split('\n')) {
    // Ids kept before the first error go to `before`; those kept after it, once the ballast is
    // gone, go to `after`.
    if (line.startsWith("kept ")) (errors.isEmpty() ? before : after) << QString::fromUtf8(line.mid(5));
    if (line.startsWith("error ")) errors << QString::fromUtf8(line.mid(6));
  }
  // Two refusals: the first when the disk fills, and the last, when it is full again after the
  // ballast has gone.
  ASSERT_EQ(errors.size(), 2) << errors.join('\n').toStdString();
  EXPECT_TRUE(errors[0].contains(QStringLiteral("full"))) << errors[0].toStdString();
  EXPECT_GT(before.size(), 3);
  EXPECT_GE(after.size(), 1);

  auto journal = openJournal(kept + QStringLiteral("/j.qxj"));
  ASSERT_TRUE(journal);
  // Exactly the acknowledged entries are stored; the refused one is not.
  EXPECT_EQ(journal->entries().size(), static_cast<size_t>(before.size() + after.size()));
  for (const QString& id : before + after) {
    const std::optional<Entry> entry = journal->entry(id.toLongLong());
    ASSERT_TRUE(entry) << id.toStdString();
    expectSameContent(entry->content, sampleContent(id.toInt()));
  }
  const Verification check = journal->verify();
  EXPECT_TRUE(check.intact) << check.text.toStdString();
}

// ---- the hand check of docs/journal-format.md ----

// The code blocks of a Markdown file, in order.
QStringList codeBlocks(const QString& markdown) {
  QStringList blocks;
  // Lazy, and with the dot matching line breaks, so each match is one fenced block. The capture
  // starts after the fence's optional language word and its line break.
  const QRegularExpression fence(QStringLiteral("```[a-z]*\\n(.*?)```"), QRegularExpression::DotMatchesEverythingOption);
  for (auto match = fence.globalMatch(markdown); match.hasNext();) blocks << match.next().captured(1);
  return blocks;
}

// Runs the documented commands in `folder` on the journal at `path`; their output.
QString runHandCheck(const QStringList& blocks, const QString& folder, const QString& path) {
  // Block 0 is written as records.sql. Blocks 1 and 2 are joined into a bash script in which
  // JOURNAL becomes "$1", the journal's path; "check" is $0.
  QFile sql(folder + QStringLiteral("/records.sql"));
  EXPECT_TRUE(sql.open(QIODevice::WriteOnly));
  sql.write(blocks[0].toUtf8());
  sql.close();
  QString script = blocks[1] + blocks[2];
  script.replace(QStringLiteral("JOURNAL"), QStringLiteral("\"$1\""));
  QProcess shell;
  shell.setWorkingDirectory(folder);
  // Errors go into the same output as the results.
  shell.setProcessChannelMode(QProcess::MergedChannels);
  shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), script, QStringLiteral("check"), path});
  EXPECT_TRUE(shell.waitForFinished(60000));
  return QString::fromUtf8(shell.readAll());
}

TEST_F(JournalFile, HandCheckOfTheFormatDocumentAgreesWithTheProgram) {
  if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty()) GTEST_SKIP() << "sqlite3 not found";
  // The document's folder comes from the QX4470_DOCS variable.
  QFile document(qEnvironmentVariable("QX4470_DOCS") + QStringLiteral("/journal-format.md"));
  ASSERT_TRUE(document.open(QIODevice::ReadOnly)) << document.fileName().toStdString();
  QStringList blocks = codeBlocks(QString::fromUtf8(document.readAll()));
  ASSERT_GE(blocks.size(), 3);
  // Block 0 must be the SQL that writes the record- files, which the later blocks rely on.
  ASSERT_TRUE(blocks[0].contains(QStringLiteral("writefile('record-'")));
  {
    auto journal = openJournal(path);
    ASSERT_TRUE(journal);
    QString error;
    ASSERT_TRUE(journal->setHeader(sampleHeader(), &error));
    for (int n = 1; n <= 3; ++n) add(*journal, sampleContent(n));
    EntryContent edit = sampleContent(2);
    // A note with a line break, both kinds of quote and non-ASCII letters, and a signer whose name
    // holds an apostrophe.
    edit.note = QStringLiteral("Line one\nline two, \"quoted\", 'single' — ü");
    ASSERT_TRUE(journal->editEntry(2, edit, &error));
    ASSERT_TRUE(journal->removeEntry(3, &error));
    ASSERT_TRUE(journal->sign(Signature::Role::Operator, QStringLiteral("O'Neill"), QDate(2026, 3, 14), &error));
  }
  QTemporaryDir intact;
  EXPECT_EQ(runHandCheck(blocks, intact.path(), path), QStringLiteral("every record matches its digest\n"));

  // Three alterations: the note of record 3, the picture of record 4 cut to 100 bytes, and record
  // 6 removed.
  runOnFile(path, {"UPDATE records SET note = 'nothing found' WHERE seq = 3",
                   "UPDATE pictures SET png = substr(png, 1, 100) WHERE sha256 = "
                   "(SELECT picture_sha256 FROM records WHERE seq = 4)",
                   "DELETE FROM records WHERE seq = 6"});
  QTemporaryDir tampered;
  const QString output = runHandCheck(blocks, tampered.path(), path);
  EXPECT_FALSE(output.contains(QStringLiteral("every record matches"))) << output.toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral(".png differs"))) << output.toStdString();
  // Expects a line that is exactly 7.
  EXPECT_TRUE(output.contains(QRegularExpression(QStringLiteral("(^|\\n)7\\n")))) << output.toStdString();
}

}  // namespace
