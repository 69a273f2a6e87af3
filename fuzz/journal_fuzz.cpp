// The journal opened from a file of any content, as the report tool opens one: it is
// refused with a reason, or read (read-only) as far as it can be, and its check says
// "intact" only of a chain that holds; nothing is ever written to the file. Reading the
// entries, their versions and the signatures of whatever the file holds never crashes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "journal/journal.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "journal reading: %s\n", what);
  std::abort();
}

// Qt finds its SQLite driver through the application object.
void ensureApplication() {
  static int argc = 1;
  static char name[] = "journal_fuzz";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* application = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)application;
}

QTemporaryDir& temporaryFolder() {
  static QTemporaryDir folder = QDir(QStringLiteral("/dev/shm")).exists()
                                    ? QTemporaryDir(QStringLiteral("/dev/shm/journal_fuzz-XXXXXX"))
                                    : QTemporaryDir();
  return folder;
}

QByteArray bytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void readEverything(const qx::journal::Journal& journal) {
  (void)journal.header();
  (void)journal.headerChangedAfterSignature();
  for (const qx::journal::Entry& entry : journal.entries(true)) {
    const std::vector<qx::journal::Entry> versions = journal.history(entry.id);
    if (versions.empty() || versions.back().version != entry.version) fail("an entry without its versions");
    (void)journal.picture(entry.id);
    (void)journal.clip(entry.id);
  }
  (void)journal.signatures();
  (void)journal.journalDigest();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ensureApplication();
  const QString path = temporaryFolder().filePath(QStringLiteral("input.qxj"));
  for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
  const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(input) != input.size()) fail("cannot write the input");
  }
  {
    QString error;
    const std::unique_ptr<qx::journal::Journal> journal = qx::journal::Journal::openReadOnly(path, &error);
    if (!journal) {
      if (error.isEmpty()) fail("refused without a reason");
    } else {
      if (!journal->readOnly()) fail("opened for reading, yet writable");
      readEverything(*journal);
      const qx::journal::Verification check = journal->verify();
      if (check.text.isEmpty()) fail("a check without words");
      if (check.intact != (check.fault == qx::journal::Verification::Fault::None)) fail("intact and at fault at once");
      if (check.intact && check.text != QLatin1String("intact")) fail("intact, but said otherwise");
      if (check.firstBadEntry < 0) fail("a negative entry number");
      QString refused;
      if (journal->setHeader(qx::journal::JournalHeader{}, &refused)) fail("a read-only journal took a change");
    }
  }
  if (bytesOf(path) != input) fail("the file was written");
  return 0;
}
