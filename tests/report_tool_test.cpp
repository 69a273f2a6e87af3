// qx4470-report run as a user runs it, on a journal written by the store: its refusals
// (which write nothing), the reports of a real journal, which it never writes, an entry's
// clip in each format, and --verify on an intact journal and on tampered ones. The clip's
// GIF and video are read back with ffprobe: the cases named Ffprobe run where it is.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <map>

#include "journal/journal.h"
#include "record_export_support.h"
#include "report_support.h"

namespace {

using namespace qx::journal;
using qx::report::test::NoisyPicture;
using qx::report::test::ProgramRun;
using qx::report::test::RunProgram;

// Returns empty bytes when the file cannot be opened, so a missing file and an empty one compare
// the same; callers comparing against `clip` or a digest cannot tell them apart.
QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file of a folder with its bytes' digest: what "nothing was written" means.
std::map<QString, QByteArray> FolderState(const QString& folder) {
  // Keyed by bare file name and not recursive, so the `folder.pdf` subfolder made by the refusal
  // test is never listed; only what sits directly in the folder counts.
  std::map<QString, QByteArray> state;
  // `Hidden` and `System` widen the listing past ordinary files. The `link.pdf` symlink is read
  // through `FileBytes`, so its digest is the journal's, and a changed journal would show as two
  // changed names.
  for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
    state[info.fileName()] = QCryptographicHash::hash(FileBytes(info.filePath()), QCryptographicHash::Sha256);
  return state;
}

// SQLite's reader of a journal in write-ahead mode makes the log and its index beside it
// when they are not there (empty): they are the journal's own, not something written.
std::map<QString, QByteArray> WithoutCompanions(std::map<QString, QByteArray> state) {
  // Written as an explicit loop because `erase` invalidates the erased iterator; the loop
  // continues from the iterator that `erase` returns. The suffixes match the journal's name with
  // `-wal` and `-shm` appended.
  for (auto it = state.begin(); it != state.end();)
    it = it->first.endsWith(QLatin1String(".qxj-wal")) || it->first.endsWith(QLatin1String(".qxj-shm")) ? state.erase(it)
                                                                                                         : std::next(it);
  return state;
}

// What changed from `before` to `after`, for people; empty when nothing did.
QString Changes(const std::map<QString, QByteArray>& before, const std::map<QString, QByteArray>& after) {
  // Names in `after` come first, in the map's sorted order, then names only in `before`. Example:
  // before {a}, after {a changed, b} gives "changed a, new b". The report test's expected "new
  // report.html, new report.pdf" relies on this order.
  QStringList changes;
  for (const auto& [name, digest] : after) {
    const auto was = before.find(name);
    if (was == before.end()) changes << QStringLiteral("new ") + name;
    else if (was->second != digest) changes << QStringLiteral("changed ") + name;
  }
  for (const auto& [name, digest] : before)
    if (!after.count(name)) changes << QStringLiteral("gone ") + name;
  return changes.join(QStringLiteral(", "));
}

// Statements run on the file behind the store's back, as someone with sqlite3 would.
void RunOnFile(const QString& path, const QStringList& statements) {
  // The connection name is fixed, so this helper must not be running twice at once; the inner
  // block ends `db` and `query` before `removeDatabase`, which needs the connection to be unused.
  const QString name = QStringLiteral("tamper");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    ASSERT_TRUE(db.open());
    QSqlQuery query(db);
    for (const QString& statement : statements)
      ASSERT_TRUE(query.exec(statement)) << statement.toStdString() << ": " << query.lastError().text().toStdString();
    // Releases the last statement before closing, so the file is left without an open read on it
    // when the tool runs next.
    query.finish();
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
}

class ReportTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tool's path comes only from the environment; without it every case is skipped rather
    // than failing.
    tool = qEnvironmentVariable("QX4470_REPORT_TOOL");
    if (tool.isEmpty()) GTEST_SKIP() << "QX4470_REPORT_TOOL is not set (run through ctest)";
    ASSERT_TRUE(dir.isValid());
    journalPath = dir.filePath(QStringLiteral("vessel.qxj"));
    // An empty string from `WriteCapture` means it succeeded. The capture is kept as bytes for
    // every entry and for the clip comparisons, then its file is deleted so the folder holds only
    // the journal.
    const std::string problem = qx::record::test::WriteCapture(dir.filePath(QStringLiteral("clip.qxcap")),
                                                               qx::record::test::MakeSequence().screens, 1'000'000);
    ASSERT_EQ(problem, "");
    clip = FileBytes(dir.filePath(QStringLiteral("clip.qxcap")));
    QFile::remove(dir.filePath(QStringLiteral("clip.qxcap")));
    // Must follow the read of `clip`, since every entry is given those bytes.
    WriteJournal();
  }

  // Entries 1 to 4; entry 2 edited, entry 3 removed, the journal signed by the operator,
  // then entry 4 edited after the signature.
  void WriteJournal() {
    QString error;
    // Opens the file at `journalPath`, which the fixture has not made beforehand; on failure
    // `error` says why.
    std::unique_ptr<Journal> journal = Journal::open(journalPath, &error);
    ASSERT_TRUE(journal) << error.toStdString();
    JournalHeader header;
    header.object = QStringLiteral("Pressure vessel V-12");
    header.operatorName = QStringLiteral("Anna Smirnova");
    ASSERT_TRUE(journal->setHeader(header, &error)) << error.toStdString();
    // Entry n gets the time 10:0n:30, so n must stay a single digit for the report test's
    // "10:0%1:30" to match, e.g. n=4 gives 10:04:30. `ids` maps these numbers to the store's ids,
    // and `contents` keeps what each entry now holds.
    for (int n = 1; n <= 4; ++n) {
      EntryContent content;
      content.time = QDateTime(QDate(2026, 12, 18), QTime(10, n, 30), Qt::UTC);
      // Serials run SN-771 to SN-774, one per entry, which the report test looks for.
      content.unit = {QStringLiteral("QXC2207 on bus 1"), QStringLiteral("SN-77%1").arg(n), QString()};
      // Entry 1 has a screen's few colours, which the report holds as 8-bit indices.
      content.picture = n == 1 ? qx::report::test::FewColourPicture({320, 234}, 101, QImage::Format_RGB32)
                               : NoisyPicture({320, 234}, static_cast<quint32>(100 + n));
      content.clip = clip;
      // The note carries markup and quotes, so the report passes only if it escapes them; the
      // tests look for the `toHtmlEscaped` form.
      content.note = QStringLiteral("note of entry %1 <b>\"as typed\"</b>").arg(n);
      // Only entry 1 is accepted; the others are rejected.
      content.verdict = n == 1 ? Verdict::Accept : Verdict::Reject;
      const std::optional<qint64> id = journal->addEntry(content, &error);
      ASSERT_TRUE(id) << error.toStdString();
      ids[n] = *id;
      contents[n] = content;
    }
    // `contents[2]` is overwritten so the fixture holds the newest version; the report must show
    // this note and not the first one.
    contents[2].note = QStringLiteral("second look at entry 2");
    ASSERT_TRUE(journal->editEntry(ids[2], contents[2], &error)) << error.toStdString();
    // `contents[3]` keeps the removed entry, and its clip can still be asked for with `--clip 3`.
    ASSERT_TRUE(journal->removeEntry(ids[3], &error)) << error.toStdString();
    // The signature comes after the edit of 2 and the removal of 3 but before the edit of 4, so
    // only entry 4 is changed after signing. The verify test's record numbering follows this exact
    // order.
    ASSERT_TRUE(journal->sign(Signature::Role::Operator, QStringLiteral("Anna Smirnova"), QDate(2026, 12, 18), &error));
    contents[4].note = QStringLiteral("entry 4 after the signature");
    ASSERT_TRUE(journal->editEntry(ids[4], contents[4], &error)) << error.toStdString();
  }

  // Runs the tool with `arguments` through the shared helper, which returns its exit code and both
  // output streams.
  ProgramRun Run(const QStringList& arguments) const { return RunProgram(tool, arguments); }
  QString Path(const QString& name) const { return dir.filePath(name); }

  QString tool;
  // Everything the tests write goes here and goes away with the fixture.
  QTemporaryDir dir;
  QString journalPath;
  QByteArray clip;
  // Entry number (1 to 4) to the id the store gave it.
  std::map<int, qint64> ids;
  std::map<int, EntryContent> contents;
};

// One refused command line: the tool must exit 2, print nothing to standard output, leave the
// folder unchanged, and say `said` on standard error.
struct Refusal {
  // Names the case in the failure trace.
  const char* what;
  QStringList arguments;  // JOURNAL and DIR stand for the journal and the folder
  const char* said;       // on standard error
};

TEST_F(ReportTool, RefusesWhatItCannotDoAndWritesNothing) {
  // "the journal as output" is caught by its extension before anything else. Entry 9 is refused
  // with the range 1 to 4, which still counts the removed entry 3. Clip and verify runs refuse
  // `--language` outright.
  const std::vector<Refusal> refusals = {
      {"no arguments", {}, "need a journal and an output file"},
      {"an unknown option", {"--colour", "JOURNAL", "DIR/r.pdf"}, "unknown option --colour"},
      {"--help with more", {"--help", "JOURNAL"}, "--help takes no other arguments"},
      {"a format it does not write", {"JOURNAL", "DIR/r.docx"}, "written as PDF (.pdf) or HTML (.html)"},
      {"a clip format it does not write", {"JOURNAL", "--clip", "1", "DIR/c.avi"}, "written as a capture (.qxcap)"},
      {"a missing folder", {"JOURNAL", "DIR/missing/r.pdf"}, "does not exist"},
      {"a folder as output", {"JOURNAL", "DIR/folder.pdf"}, "it is a folder"},
      {"the journal as output", {"JOURNAL", "JOURNAL"}, "written as PDF"},
      {"the journal as output under a .pdf link", {"JOURNAL", "DIR/link.pdf"}, "it would be overwritten"},
      {"a missing journal", {"DIR/none.qxj", "DIR/r.pdf"}, "no such file"},
      {"a file that is no journal", {"DIR/notes.txt", "DIR/r.pdf"}, "nothing of it can be read as a journal"},
      {"an entry number of nothing", {"JOURNAL", "--clip", "0", "DIR/c.qxcap"}, "--clip takes one entry number"},
      {"an entry it does not have", {"JOURNAL", "--clip", "9", "DIR/c.qxcap"}, "no entry 9 (its entries are 1 to 4)"},
      {"--verify with an output", {"--verify", "JOURNAL", "DIR/r.pdf"}, "--verify takes one journal"},
      {"a language it does not write", {"--language", "de", "JOURNAL", "DIR/r.pdf"}, "en or ru"},
      {"--language without one", {"JOURNAL", "DIR/r.pdf", "--language"}, "en or ru"},
      {"--language twice", {"--language", "ru", "--language", "en", "JOURNAL", "DIR/r.pdf"}, "en or ru"},
      {"--language for a clip", {"--language", "ru", "JOURNAL", "--clip", "1", "DIR/c.qxcap"}, "a clip has no words"},
      {"--language for --verify", {"--language", "ru", "--verify", "JOURNAL"}, "--verify takes one journal"},
  };
  // The link has a name that passes the format check but resolves to the journal; `folder.pdf` is
  // a folder with a report's extension; `notes.txt` exists but is not a journal.
  ASSERT_TRUE(QFile::link(journalPath, Path(QStringLiteral("link.pdf"))));
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.pdf")));
  QFile notes(Path(QStringLiteral("notes.txt")));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.write("not a journal\n");
  notes.close();
  // Taken after these files are made, so they are not counted as changes. The companions are
  // dropped because opening the journal may create them.
  const std::map<QString, QByteArray> before = WithoutCompanions(FolderState(dir.path()));
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    QStringList arguments;
    // `argument` is a copy, so `replace` leaves the case list untouched for the next run;
    // "DIR/r.pdf" becomes the temporary folder's path followed by "/r.pdf".
    for (QString argument : refusal.arguments)
      arguments << argument.replace(QStringLiteral("JOURNAL"), journalPath).replace(QStringLiteral("DIR"), dir.path());
    const ProgramRun run = Run(arguments);
    EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
    // Checked as a substring, so the tool may say more than `said`.
    EXPECT_TRUE(QString::fromLocal8Bit(run.err).contains(QLatin1String(refusal.said))) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    // Checked after every case, so the case that wrote something is the one named in the trace.
    EXPECT_EQ(Changes(before, WithoutCompanions(FolderState(dir.path()))).toStdString(), "");
  }
}

TEST_F(ReportTool, SaysItsVersionAndHelp) {
  // Both answers go to standard output with exit code 0, unlike refusals, which go to standard
  // error with 2.
  const ProgramRun version = Run({QStringLiteral("--version")});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(version.out.startsWith("qx4470-report ")) << version.out.toStdString();
  const ProgramRun help = Run({QStringLiteral("--help")});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.contains("Exit codes:")) << help.out.toStdString();
}

// Run without a desktop session (root at a console, a service), the tool still says only
// what it has to say: Qt's GUI layer finds a runtime folder and does not warn.
TEST_F(ReportTool, SaysNothingButItsOwnWithoutASession) {
  // Started directly instead of through `Run`, so that the environment can be changed.
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
  process.setProcessEnvironment(environment);
  process.start(tool, {journalPath, Path(QStringLiteral("quiet.pdf"))});
  // Fails if the tool has not ended within 60 seconds.
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 0);
  // Any line at all on standard error fails this case, warnings included.
  EXPECT_EQ(process.readAllStandardError().toStdString(), "");
}

TEST_F(ReportTool, WritesTheJournalsReportsAndNeverTheJournal) {
  const std::map<QString, QByteArray> before = WithoutCompanions(FolderState(dir.path()));
  for (const char* name : {"report.html", "report.pdf"}) {
    // HTML is written first, then PDF; each must exit 0.
    const ProgramRun run = Run({journalPath, Path(QLatin1String(name))});
    EXPECT_EQ(run.exitCode, 0) << name << ": " << run.err.toStdString();
  }
  // Only the two reports are new; the journal's file is as it was.
  EXPECT_EQ(Changes(before, WithoutCompanions(FolderState(dir.path()))).toStdString(),
            "new report.html, new report.pdf");
  // A PDF file begins with this signature.
  EXPECT_TRUE(FileBytes(Path(QStringLiteral("report.pdf"))).startsWith("%PDF-"));

  // The page says what the journal holds as it stands: the newest versions, entry 3
  // counted as removed, entry 4 marked as changed after the signature.
  const QString page = QString::fromUtf8(FileBytes(Path(QStringLiteral("report.html"))));
  // Entry 2 must show its edited note and entry 4 its note changed after signing; entry 3 is not
  // shown.
  for (int n : {1, 2, 4}) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(page.contains(contents[n].note.toHtmlEscaped())) << contents[n].note.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("SN-77%1").arg(n)));
    // E.g. for n=2 the page holds "10:02:30 UTC" after the date.
    EXPECT_TRUE(page.contains(QStringLiteral("2026-12-18 10:0%1:30 UTC").arg(n)));
  }
  EXPECT_FALSE(page.contains(QStringLiteral("note of entry 3")));
  EXPECT_FALSE(page.contains(QStringLiteral("note of entry 2")));
  // The trailing "<" pins the count to exactly 1, so a cell holding 10 would not match.
  EXPECT_TRUE(page.contains(QStringLiteral("Entries removed (not shown)</td><td>1<")));
  EXPECT_TRUE(page.contains(QStringLiteral("after the journal was signed")));
  EXPECT_TRUE(page.contains(QStringLiteral("Anna Smirnova, dated 2026-12-18")));
  EXPECT_TRUE(page.contains(QStringLiteral("Intact: every record matches")));
  // Its pictures are the journal's, pixel for pixel.
  static const QRegularExpression png(QStringLiteral("src=\"data:image/png;base64,([A-Za-z0-9+/=]+)\""));
  std::vector<QImage> pictures;
  for (const QRegularExpressionMatch& m : png.globalMatch(page))
    pictures.push_back(QImage::fromData(QByteArray::fromBase64(m.captured(1).toLatin1()), "PNG"));
  // One picture per shown entry; none for the removed entry 3.
  ASSERT_EQ(pictures.size(), 3u);
  int i = 0;
  // Both sides are converted to the same format, so an indexed PNG with the same pixels as entry
  // 1's picture still compares equal.
  for (int n : {1, 2, 4})
    EXPECT_EQ(pictures[static_cast<std::size_t>(i++)].convertToFormat(QImage::Format_RGB32),
              contents[n].picture.convertToFormat(QImage::Format_RGB32)) << n;
}

// --language ru: the report's own words in Russian, the journal's texts and pictures as in
// the English one.
TEST_F(ReportTool, WritesTheReportInRussianWhenAsked) {
  const QString english = Path(QStringLiteral("en.html"));
  const QString russian = Path(QStringLiteral("ru.html"));
  // The English page is made first, for the picture comparison below.
  ASSERT_EQ(Run({journalPath, english}).exitCode, 0);
  const ProgramRun run = Run({QStringLiteral("--language"), QStringLiteral("ru"), journalPath, russian});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  const QString page = QString::fromUtf8(FileBytes(russian));
  EXPECT_TRUE(page.contains(QStringLiteral("<html lang=\"ru\">")));
  for (const char* russianWord : {"Протокол контроля", "Записей удалено (не показаны)</td><td>1<", "Годен",
                                  "после подписания журнала", "Anna Smirnova, дата 2026-12-18", "Не нарушена"})
    EXPECT_TRUE(page.contains(QString::fromUtf8(russianWord))) << russianWord;
  // None of the English labels may be left untranslated.
  for (const char* englishWord : {"Inspection report", "Verdict", "Entries removed", "Intact:"})
    EXPECT_FALSE(page.contains(QLatin1String(englishWord))) << englishWord;
  // The journal's own texts are not translated.
  for (int n : {1, 2, 4}) EXPECT_TRUE(page.contains(contents[n].note.toHtmlEscaped())) << n;

  // The same pictures, byte for byte.
  static const QRegularExpression png(QStringLiteral("src=\"data:image/png;base64,[A-Za-z0-9+/=]+\""));
  const auto pictures = [](const QString& html) {
    QStringList found;
    for (const QRegularExpressionMatch& m : png.globalMatch(html)) found << m.captured(0);
    return found;
  };
  EXPECT_EQ(pictures(page), pictures(QString::fromUtf8(FileBytes(english))));
  EXPECT_EQ(pictures(page).size(), 3);
}

TEST_F(ReportTool, WritesAnEntrysClipAsKept) {
  // Entry 2 was edited, yet its clip must come back exactly as given to the store.
  const ProgramRun run = Run({journalPath, QStringLiteral("--clip"), QStringLiteral("2"), Path(QStringLiteral("two.qxcap"))});
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(FileBytes(Path(QStringLiteral("two.qxcap"))), clip);
  // A removed entry's clip is still evidence: written, with a note.
  const ProgramRun removed = Run({journalPath, QStringLiteral("--clip"), QStringLiteral("3"), Path(QStringLiteral("three.qxcap"))});
  EXPECT_EQ(removed.exitCode, 0) << removed.err.toStdString();
  EXPECT_TRUE(removed.err.contains("entry 3 was removed")) << removed.err.toStdString();
  EXPECT_EQ(FileBytes(Path(QStringLiteral("three.qxcap"))), clip);
}

TEST_F(ReportTool, FfprobeReadsAnEntrysClipAsGifAndVideo) {
  // Looks for `ffprobe` on the search path only.
  const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
  if (ffprobe.isEmpty()) GTEST_SKIP() << "ffprobe not found";
  // The output file's extension picks the format: `.gif` must come out as a GIF stream, `.mp4` as
  // H.264.
  for (const auto& [name, codec] : {std::pair{"one.gif", "codec_name=gif"}, std::pair{"one.mp4", "codec_name=h264"}}) {
    SCOPED_TRACE(name);
    const ProgramRun run = Run({journalPath, QStringLiteral("--clip"), QStringLiteral("1"), Path(QLatin1String(name))});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // With `-count_frames`, `ffprobe` decodes the whole stream to fill in `nb_read_frames`; the
    // writer setting prints plain key=value lines.
    const ProgramRun probe = RunProgram(ffprobe, {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                                  "stream=codec_name,nb_read_frames,width,height", "-of",
                                                  "default=noprint_wrappers=1", Path(QLatin1String(name))});
    const QString report = QString::fromLatin1(probe.out);
    EXPECT_TRUE(report.contains(QLatin1String(codec))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("width=320")) && report.contains(QStringLiteral("height=234")))
        << report.toStdString();
    const QRegularExpressionMatch frames = QRegularExpression(QStringLiteral("nb_read_frames=(\\d+)")).match(report);
    // At least two frames, so a single still image fails. When the key is missing, the capture is
    // empty and `toInt` gives 0, which fails too.
    EXPECT_GE(frames.captured(1).toInt(), 2) << report.toStdString();
  }
  // No private copy of the clip stays behind in the temporary folder.
  EXPECT_TRUE(QDir(QDir::tempPath()).entryList({QStringLiteral("qx4470-clip-*")}).isEmpty());
}

// One tampering: SQL run on the file, and the entry number `--verify` must name first.
struct Tampering {
  const char* what;
  QStringList statements;
  int firstBadEntry;
};

TEST_F(ReportTool, VerifySaysIntactOrNamesTheFirstEntryThatDoesNotMatch) {
  // The intact journal gives exit 0 and exactly "intact" on one line.
  const ProgramRun intact = Run({QStringLiteral("--verify"), journalPath});
  EXPECT_EQ(intact.exitCode, 0) << intact.err.toStdString();
  EXPECT_EQ(intact.out, "intact\n");

  // Records: 1 header, 2..5 entries 1..4, 6 edit of 2, 7 removal of 3, 8 signature, 9
  // edit of 4.
  const std::vector<Tampering> cases = {
      {"a changed picture",
       {"UPDATE pictures SET png = substr(png, 1, length(png) - 1) WHERE sha256 = "
        "(SELECT picture_sha256 FROM records WHERE entry_id = 1)"},
       1},
      {"a changed note", {"UPDATE records SET note = 'nothing found' WHERE seq = 6"}, 2},
      {"a removed entry", {"DELETE FROM records WHERE seq = 3"}, 2},
      {"two entries swapped",
       {"UPDATE records SET seq = 100 WHERE seq = 4", "UPDATE records SET seq = 4 WHERE seq = 5",
        "UPDATE records SET seq = 5 WHERE seq = 100"},
       3},
  };
  // A clean copy is kept so each case starts from the untampered journal. The swap goes through
  // seq 100 so that no two rows hold the same seq midway. Swapping seq 4 (entry 3) with seq 5
  // (entry 4) makes entry 3 the first bad one, while deleting seq 3 (entry 2) makes it entry 2.
  const QString pristine = Path(QStringLiteral("pristine.qxj"));
  ASSERT_TRUE(QFile::copy(journalPath, pristine));
  for (const Tampering& tampering : cases) {
    SCOPED_TRACE(tampering.what);
    // `QFile::copy` does not overwrite an existing file, so the tampered one is removed first.
    QFile::remove(journalPath);
    ASSERT_TRUE(QFile::copy(pristine, journalPath));
    RunOnFile(journalPath, tampering.statements);
    const ProgramRun run = Run({QStringLiteral("--verify"), journalPath});
    // Exit 1 marks a mismatch, apart from exit 0 for intact and exit 2 for a refusal.
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("entry %1 does not match: ").arg(tampering.firstBadEntry).toUtf8()))
        << run.out.toStdString();
    // The report says so too.
    const ProgramRun report = Run({journalPath, Path(QStringLiteral("tampered.html"))});
    // The report is still written for a tampered journal.
    EXPECT_EQ(report.exitCode, 0) << report.err.toStdString();
    EXPECT_TRUE(FileBytes(Path(QStringLiteral("tampered.html")))
                    .contains(QStringLiteral("Not intact: entry %1 does not match").arg(tampering.firstBadEntry).toUtf8()));
  }
}

}  // namespace
