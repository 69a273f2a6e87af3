/*
 * Tests ParseCommandLine and the built program against each other. Table-driven cases feed
 * argument lists to the parser and compare the resulting CommandLine fields or its one-line error.
 * Process tests start the executable named by QX4470_PROGRAM and check exit codes, standard error
 * and the capture files it writes; they skip when that variable is unset. File-system cases build
 * their own temporary folders with existing captures, links, FIFOs and non-text names, and
 * afterwards check that nothing in them was created or altered. In-process window tests point
 * XDG_CONFIG_HOME at a temporary folder so kept settings start empty.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QRegularExpression>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include "files/file_name.h"
#include "link/protocol.h"
#include "record/capture_reader.h"
#include "support/wait_until.h"

#include "app/command_line.h"
#include "ui/interface_language.h"
#include "app/platforms.h"
#include "app/program.h"
#include "drawing/dx_draw.h"
#include "monitor/link_form.h"
#include "panel/main_form.h"

using qx::CommandLine;
using namespace std::chrono_literals;
using qx::ParseCommandLine;

// One parser case: the expected action and, only when that action is Run, the demo flag, demo unit
// count and verbosity. The other fields are ignored for help, version and failure outcomes.
struct LineCase {
  QStringList arguments;
  CommandLine::Action action;
  bool demo;
  int units;
  bool verbose;
};

class CommandLineCases : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineCases, Parse) {
  const LineCase& c = GetParam();
  const CommandLine line = ParseCommandLine(c.arguments);
  EXPECT_EQ(line.action, c.action) << line.error.toStdString();
  // Help and Version are not checked for an error text; only Fail must explain itself.
  if (c.action != CommandLine::Action::Run) {
    if (c.action == CommandLine::Action::Fail) {
      EXPECT_FALSE(line.error.isEmpty());
    }
    return;
  }
  EXPECT_EQ(line.demo, c.demo);
  EXPECT_EQ(line.demoUnits, c.units);
  EXPECT_EQ(line.verbose, c.verbose);
}

// The unit count defaults to 1; 3 and 6 are accepted, while 0, 7, a word and a missing value are
// refused. Giving it in either form implies --demo, as --demo-units=6 alone yields demo true.
// --help and --version fail when anything else is on the line.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineCases,
    ::testing::Values(LineCase{{}, CommandLine::Action::Run, false, 1, false},
                      LineCase{{"--demo"}, CommandLine::Action::Run, true, 1, false},
                      LineCase{{"--demo", "--demo-units", "3"}, CommandLine::Action::Run, true, 3, false},
                      LineCase{{"--demo-units=6", "--verbose"}, CommandLine::Action::Run, true, 6, true},
                      LineCase{{"--demo-units", "0"}, CommandLine::Action::Fail, false, 1, false},
                      LineCase{{"--demo-units", "7"}, CommandLine::Action::Fail, false, 1, false},
                      LineCase{{"--demo-units", "two"}, CommandLine::Action::Fail, false, 1, false},
                      LineCase{{"--demo-units"}, CommandLine::Action::Fail, false, 1, false},
                      LineCase{{"--frobnicate"}, CommandLine::Action::Fail, false, 1, false},
                      LineCase{{"--help"}, CommandLine::Action::ShowHelp, false, 1, false},
                      LineCase{{"-h"}, CommandLine::Action::ShowHelp, false, 1, false},
                      // alone or not at all: nothing else of the line is quietly dropped
                      LineCase{{"--demo", "--help"}, CommandLine::Action::Fail, false, 1, false},
                      LineCase{{"--help", "extra"}, CommandLine::Action::Fail, false, 1, false},
                      LineCase{{"--version", "extra"}, CommandLine::Action::Fail, false, 1, false},
                      LineCase{{"--version"}, CommandLine::Action::ShowVersion, false, 1, false}));

// ---- --demo-script -------------------------------------------------------------------------

namespace {

// Writes `text` to `name` in `dir` and returns the path even if the file could not be opened; in
// that case nothing is written and a later parse sees no file.
QString WriteScript(const QTemporaryDir& dir, const char* name, const QByteArray& text) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(text);
  return path;
}

TEST(DemoScriptOption, ReadsTheScriptAtStartAndImpliesDemo) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The comment line is skipped, so two events remain, and 1.5 seconds becomes 1500 ms.
  const QString path = WriteScript(dir, "good.txt", "# a stall\n1.5 stall\n4 normal\n");
  // Both the separate-value and the '=' spelling must give the same result.
  for (const QStringList& arguments : {QStringList{"--demo-script", path}, QStringList{"--demo-script=" + path}}) {
    const CommandLine line = ParseCommandLine(arguments);
    ASSERT_EQ(line.action, CommandLine::Action::Run) << line.error.toStdString();
    EXPECT_TRUE(line.demo);
    EXPECT_EQ(line.demoScriptPath, path);
    ASSERT_EQ(line.demoScript.events.size(), 2u);
    EXPECT_EQ(line.demoScript.events[0].at, std::chrono::milliseconds(1500));
  }
}

TEST(DemoScriptOption, ABadScriptStopsTheStartNamingFileAndLine) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString bad = WriteScript(dir, "bad.txt", "1 stall\n\n3 meltdown\n");
  const CommandLine line = ParseCommandLine({"--demo-script", bad});
  EXPECT_EQ(line.action, CommandLine::Action::Fail);
  EXPECT_TRUE(line.error.contains(bad + QStringLiteral("': line 3: unknown event 'meltdown'"))) << line.error.toStdString();

  // A missing value, an empty value after '=' and a file that does not exist are each refused.
  EXPECT_EQ(ParseCommandLine({"--demo-script"}).action, CommandLine::Action::Fail);
  EXPECT_EQ(ParseCommandLine({"--demo-script="}).action, CommandLine::Action::Fail);
  EXPECT_EQ(ParseCommandLine({"--demo-script", dir.filePath("none.txt")}).action, CommandLine::Action::Fail);
}

// The program itself, as a user starts it: refused before any window, with exit code 2.
TEST(DemoScriptOption, TheProgramEndsWithExitCodeTwoOnABadScript) {
  const QString program = qEnvironmentVariable("QX4470_PROGRAM");
  // Skipped, not failed, when no program path is given, as outside a ctest run.
  if (program.isEmpty()) GTEST_SKIP() << "QX4470_PROGRAM is not set (run through ctest)";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    QString script;
    QString says;
  };
  // One bad script and one missing file; each must end with exit code 2 and a standard-error text
  // naming the problem.
  const Case cases[] = {
      {WriteScript(dir, "bad.txt", "0 stall\n2 later\n"), QStringLiteral("line 2: unknown event 'later'")},
      {dir.filePath("missing.txt"), QStringLiteral("missing.txt'")},
  };
  for (const Case& c : cases) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, {QStringLiteral("--demo-script"), c.script});
    // Sixty seconds only bounds a hang; the program is expected to refuse before any window opens.
    ASSERT_TRUE(process.waitForFinished(60000)) << "it did not end";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(c.says)) << c.says.toStdString();
  }
}

}  // namespace
TEST(CommandLineCaptures, RecordReplayAndLoop) {
  QTemporaryDir dir;  // --record is checked against the file system at once
  ASSERT_TRUE(dir.isValid());
  // a, b and d are outputs that must not exist yet. c lives in a separate folder, so the emptiness
  // check at the end concerns the outputs only.
  const QString a = dir.filePath("a.qxcap");
  const QString b = dir.filePath("b.qxcap");
  const QString d = dir.filePath("d.qxcap");
  QTemporaryDir inputs;  // a capture to replay must exist
  ASSERT_TRUE(inputs.isValid());
  const QString c = inputs.filePath("c.qxcap");
  {
    QFile file(c);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  struct Case {
    QStringList arguments;
    bool ok;
    QString record;
    QString replay;
    bool loop;
    bool demo;
  };
  // --replay and --record may be combined (recording while replaying), --loop needs --replay,
  // --replay excludes --demo, and --record must not take the next option as its file name.
  const Case cases[] = {
      {{"--record", a}, true, a, "", false, false},
      {{"--demo", "--record=" + b}, true, b, "", false, true},
      {{"--replay", c, "--loop"}, true, "", c, true, false},
      {{"--replay", c, "--record", d}, true, d, c, false, false},
      {{"--record"}, false, "", "", false, false},
      {{"--record", "--demo"}, false, "", "", false, false},  // the name is missing, not "--demo"
      {{"--record="}, false, "", "", false, false},
      {{"--replay"}, false, "", "", false, false},
      {{"--loop"}, false, "", "", false, false},              // nothing to loop
      {{"--replay", c, "--demo"}, false, "", "", false, false},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.arguments.join(' ').toStdString());
    const CommandLine line = ParseCommandLine(one.arguments);
    // Each case either runs or fails; a failure needs only a non-empty error here.
    EXPECT_EQ(line.action, one.ok ? CommandLine::Action::Run : CommandLine::Action::Fail);
    if (!one.ok) {
      EXPECT_FALSE(line.error.isEmpty());
      continue;
    }
    EXPECT_EQ(line.recordPath, one.record);
    EXPECT_EQ(line.replayPath, one.replay);
    EXPECT_EQ(line.loop, one.loop);
    EXPECT_EQ(line.demo, one.demo);
  }
  // Parsing only checks the paths: none of the accepted --record files may have been created by
  // it.
  EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "parsing the options created a file";
}

// --record is refused at start where the recording could not even begin, so that an
// unattended session never runs on without recording; nothing is created by the check.
TEST(CommandLineCaptures, RecordWhereNoFileCanBeWrittenIsRefused) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // old.qxcap stands for an earlier recording; locked.qxcap is made read-only below for users
  // other than root.
  for (const char* name : {"old.qxcap", "locked.qxcap"}) {
    QFile existing(dir.filePath(name));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
  // A symbolic link whose target folder does not exist, so the link itself exists but leads
  // nowhere.
  ASSERT_TRUE(QFile::link(dir.filePath("nowhere/x"), dir.filePath("dangling.qxcap")));
  struct Case {
    QString path;
    const char* says;  // "" when the recording may start
  };
  // A vector, since two cases are added only for users other than root.
  std::vector<Case> cases = {
      {dir.filePath("new.qxcap"), ""},
      {dir.filePath("old.qxcap"), "exists already; add --force"},  // an earlier recording is kept
      {dir.filePath("missing/new.qxcap"), "does not exist"},
      {dir.filePath("old.qxcap/new.qxcap"), "old.qxcap is not a folder"},  // a file where a folder should be
      {dir.filePath("dangling.qxcap"), "is a symbolic link to nothing"},
      {dir.filePath("folder"), "is a folder"},
      {"/dev/null", "is not a regular file"},
  };
  // The permission bits hold only for a user without the power to override them.
  if (::geteuid() != 0) {
    // A folder the owner may enter but not write into, so no new file can be created in it.
    ASSERT_TRUE(QDir(dir.path()).mkdir("read-only"));
    ASSERT_TRUE(QFile::setPermissions(dir.filePath("read-only"), QFile::ReadOwner | QFile::ExeOwner));
    cases.push_back({dir.filePath("read-only/new.qxcap"), "cannot be written"});
    // An existing file the owner can only read; its refusal must say that it cannot be written.
    ASSERT_TRUE(QFile::setPermissions(dir.filePath("locked.qxcap"), QFile::ReadOwner));
    cases.push_back({dir.filePath("locked.qxcap"), "cannot be written"});
  }
  // Snapshot of the folder's entries, compared after all cases to prove that the checks created
  // and removed nothing.
  const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const CommandLine line = ParseCommandLine({"--demo", "--record", c.path});
    if (*c.says == '\0') {
      EXPECT_EQ(line.action, CommandLine::Action::Run) << line.error.toStdString();
      continue;
    }
    EXPECT_EQ(line.action, CommandLine::Action::Fail);
    EXPECT_TRUE(line.error.contains(QString::fromLatin1(c.says))) << line.error.toStdString();
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
  // Gives write permission back before QTemporaryDir removes the folder. The result is not
  // checked, since as root the folder was never made.
  QFile::setPermissions(dir.filePath("read-only"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A folder holding what a careless command line could destroy or block on: an earlier
// capture (kEarlier in it), a symbolic link and a hard link to it, and a FIFO.
QString ShownFolder(const QTemporaryDir& dir) { return dir.path() + u'/'; }

// Members are initialised in declaration order, so dir must stay first: every path is taken from
// dir.filePath. QTemporaryDir removes the folder with the links and the FIFO when the struct goes.
struct FilesAtRisk {
  static constexpr const char* kEarlier = "an earlier inspection";
  QTemporaryDir dir;
  QString capture = dir.filePath("take.qxcap");
  QString symlink = dir.filePath("symlink.qxcap");
  QString hardlink = dir.filePath("hardlink.qxcap");
  QString fifo = dir.filePath("pipe");

  // Returns false as soon as any step fails: the folder, the capture holding kEarlier, the
  // symbolic link, the hard link (another name for the same file) or the FIFO with mode 0600.
  bool Make() {
    if (!dir.isValid()) return false;
    {
      QFile file(capture);
      if (!file.open(QIODevice::WriteOnly) || file.write(kEarlier) <= 0) return false;
    }
    return QFile::link(capture, symlink) &&
           ::link(QFile::encodeName(capture).constData(), QFile::encodeName(hardlink).constData()) == 0 &&
           ::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0;
  }
  // What the earlier capture holds now.
  QByteArray Held() const {
    QFile file(capture);
    // An unreadable or deleted capture reads as empty, which never equals kEarlier, so either case
    // fails the check.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
};

// An input is never the output: --record onto the capture being replayed is refused under
// any of its names (another path, a symbolic or hard link), --force or not; an existing
// file is replaced only with --force; FIFOs are refused for both, without blocking.
TEST(CommandLineCaptures, InputsAreNeverOverwrittenAndOnlyRegularFilesAreUsed) {
  FilesAtRisk files;
  ASSERT_TRUE(files.Make());
  const QTemporaryDir& dir = files.dir;
  const QString& capture = files.capture;
  const QString& fifo = files.fifo;
  const QString other = dir.filePath("other.qxcap");
  struct Case {
    QStringList arguments;
    QString says;  // "" when the start may go on
  };
  // In the hard-link case the test replays through the hard link and records into a different
  // spelling of the capture's path ('/./'), so the refusal must compare files, not text. Opening a
  // FIFO with no peer blocks, so every FIFO case must be refused without waiting.
  const Case cases[] = {
      {{"--replay", capture, "--record", capture}, "is the capture given to --replay"},
      {{"--replay", capture, "--record", capture, "--force"}, "is the capture given to --replay"},
      {{"--replay", capture, "--record", files.symlink, "--force"}, "is the capture given to --replay"},
      {{"--replay", files.hardlink, "--record", dir.path() + "/./take.qxcap", "--force"},
       "is the capture given to --replay"},
      {{"--replay", capture, "--record", other}, ""},
      {{"--demo", "--record", capture}, "exists already; add --force to replace it"},
      {{"--demo", "--record", capture, "--force"}, ""},
      {{"--demo", "--force"}, "--force needs --record"},
      {{"--demo", "--record", fifo}, "is not a regular file"},
      {{"--demo", "--record", fifo, "--force"}, "is not a regular file"},
      {{"--replay", fifo}, "--replay: " + fifo + " is not a regular file"},
      {{"--replay", "/dev/zero"}, "is not a regular file"},
      {{"--replay", dir.path()}, "is a folder"},
      {{"--replay", dir.filePath("missing.qxcap")}, "--replay: " + dir.filePath("missing.qxcap") + " does not exist"},
      {{"--demo-script", fifo}, "--demo-script: " + fifo + " is not a regular file"},
      // the journal: a database of its own, never one of the captures, never a FIFO
      {{"--demo", "--journal", dir.filePath("inspection.qxjournal")}, ""},
      {{"--demo", "--journal"}, "--journal needs a file name"},
      {{"--demo", "--journal", fifo}, "--journal: " + fifo + " is not a regular file"},
      {{"--demo", "--journal", dir.path()}, "is a folder, not a journal"},
      {{"--demo", "--journal", dir.filePath("missing/inspection.qxjournal")}, "does not exist"},
      {{"--replay", capture, "--journal", files.symlink}, "is a capture given to --record or --replay"},
      {{"--demo", "--record", other, "--journal", other}, "is a capture given to --record or --replay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const CommandLine line = ParseCommandLine(c.arguments);
    if (c.says.isEmpty()) {
      EXPECT_EQ(line.action, CommandLine::Action::Run) << line.error.toStdString();
      continue;
    }
    EXPECT_EQ(line.action, CommandLine::Action::Fail);
    EXPECT_TRUE(line.error.contains(c.says)) << line.error.toStdString();
  }
  // The capture, reached under four names, must keep its original text after every case.
  EXPECT_EQ(files.Held(), FilesAtRisk::kEarlier);
}

// Names are bytes: --record, --replay and --demo-script find exactly the file whose bytes
// were given, text or not; a name that differs only in its bytes is another file.
TEST(CommandLineCaptures, NamesAreTheirBytes) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Byte path of the folder with a trailing slash; the names made below are appended as raw bytes.
  const QByteArray folder = QFile::encodeName(dir.path()) + '/';
  // Two names that are not valid UTF-8: a capture and a demo script.
  for (const QByteArray& made : {QByteArray("\xff.qxcap"), QByteArray("s\xff")}) {
    // ::open with O_EXCL creates the file under the exact bytes and fails if it already exists.
    const int fd = ::open((folder + made).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    if (made.startsWith('s')) {
      // The script holds one valid event, 8 bytes, so parsing it succeeds.
      ASSERT_EQ(::write(fd, "1 stall\n", 8), 8);
    }
    ::close(fd);
  }
  // Turns a byte name in the folder into the QString the parser is given; error texts show a
  // non-text byte as an escape such as \xFF.
  const auto name = [&folder](const char* bytes) { return qx::files::NameFromBytes(folder + bytes); };
  struct Case {
    QStringList arguments;
    QString says;  // "" when the start may go on
  };
  // The \xfe names are never created, so they take the not-found path. The escape's spelling and
  // the U+FFFD text are other names, free to record into. --share-cert and --journal refuse a name
  // that is not text, while a valid UTF-8 name (j followed by two bytes) is accepted.
  const Case cases[] = {
      {{"--demo", "--record", name("\xff.qxcap")}, "\\xFF.qxcap exists already"},
      {{"--demo", "--record", name("\xfe.qxcap")}, ""},
      {{"--demo", "--record", name("\\xff.qxcap")}, ""},  // the escape's form is another name
      {{"--demo", "--record", QString::fromUtf8(folder + "\xef\xbf\xbd.qxcap")}, ""},  // U+FFFD: text, another name
      {{"--replay", name("\xff.qxcap")}, ""},
      {{"--replay", name("\xfe.qxcap")}, "--replay: " + ShownFolder(dir) + "\\xFE.qxcap does not exist"},
      {{"--demo-script", name("s\xff")}, ""},
      {{"--demo-script", name("s\xfe")}, "No such file or directory"},
      {{"--demo", "--share", "127.0.0.1:8443", "--share-cert", name("c\xff"), "--share-key", name("k")},
       "--share-cert: " + ShownFolder(dir) + "c\\xFF holds bytes that are not text"},
      // the database takes names as text: such a name would open another journal
      {{"--demo", "--journal", name("j\xff")}, "--journal: " + ShownFolder(dir) + "j\\xFF holds bytes that are not text"},
      {{"--demo", "--journal", name("j\xc3\xa9")}, ""},
  };
  for (const Case& c : cases) {
    // The trace goes through ShownName, as the arguments may hold bytes that are not text.
    SCOPED_TRACE(qx::files::ShownName(c.arguments.join(' ')).toStdString());
    const CommandLine line = ParseCommandLine(c.arguments);
    if (c.says.isEmpty()) {
      EXPECT_EQ(line.action, CommandLine::Action::Run) << line.error.toStdString();
      continue;
    }
    EXPECT_EQ(line.action, CommandLine::Action::Fail);
    EXPECT_TRUE(line.error.contains(c.says)) << line.error.toStdString();
  }
  std::filesystem::remove_all(folder.toStdString());  // QTemporaryDir cannot name these files
}

// ---- the start's language and scale -------------------------------------------------------

TEST(StartOptions, LanguageAndScale) {
  // language stays empty when none is given, which leaves the choice to the kept settings. Only
  // lower-case en and ru are accepted ("RU" fails), and the scale must be 1 or 2.
  struct Case {
    QStringList arguments;
    bool ok;
    std::optional<qx::StartLanguage> language;
    int scale;
  };
  const Case cases[] = {
      {{}, true, std::nullopt, 1},
      {{"--language", "ru"}, true, qx::StartLanguage::Russian, 1},
      {{"--language=en", "--scale=2"}, true, qx::StartLanguage::English, 2},
      {{"--scale", "1", "--demo"}, true, std::nullopt, 1},
      {{"--language", "RU"}, false, std::nullopt, 1},
      {{"--language", "de"}, false, std::nullopt, 1},
      {{"--language"}, false, std::nullopt, 1},
      {{"--language="}, false, std::nullopt, 1},
      {{"--scale", "3"}, false, std::nullopt, 1},
      {{"--scale", "1.5"}, false, std::nullopt, 1},
      {{"--scale"}, false, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const CommandLine line = ParseCommandLine(c.arguments);
    ASSERT_EQ(line.action, c.ok ? CommandLine::Action::Run : CommandLine::Action::Fail) << line.error.toStdString();
    if (!c.ok) {
      EXPECT_FALSE(line.error.isEmpty());
      continue;
    }
    EXPECT_EQ(line.language, c.language);
    EXPECT_EQ(line.scale, c.scale);
  }
}

// ---- sharing the live view from the start ---------------------------------------------------

TEST(StartOptions, ShareAddressPortAndItsCompanions) {
  struct Case {
    QStringList arguments;
    QString error;  // empty: accepted
    QString address;
    quint16 port;
    bool control;
    // The count expected when --share-viewers is absent.
    int viewers = 20;
  };
  // Errors are compared as whole strings. IPv6 addresses need brackets and IPv4 addresses must not
  // have them. Names such as localhost are refused, ports run from 1 to 65535 and viewers from 1
  // to 100. The companions of --share are refused without it, and --share-cert needs --share-key.
  const Case cases[] = {
      {{"--demo", "--share", "127.0.0.1:8443"}, {}, "127.0.0.1", 8443, false},
      {{"--share", "127.0.0.1:8443", "--share-viewers", "50"}, {}, "127.0.0.1", 8443, false, 50},
      {{"--share", "127.0.0.1:8443", "--share-viewers=1"}, {}, "127.0.0.1", 8443, false, 1},
      {{"--share", "127.0.0.1:8443", "--share-viewers", "0"}, "--share-viewers: '0' is not a number from 1 to 100", {}, 0, false},
      {{"--share", "127.0.0.1:8443", "--share-viewers", "101"}, "--share-viewers: '101' is not a number from 1 to 100", {}, 0, false},
      {{"--share", "127.0.0.1:8443", "--share-viewers", "many"}, "--share-viewers: 'many' is not a number from 1 to 100", {}, 0, false},
      {{"--share", "127.0.0.1:8443", "--share-viewers"}, "--share-viewers needs a number from 1 to 100", {}, 0, false},
      {{"--share-viewers", "5"}, "--share-control, --share-cert, --share-key and --share-viewers need --share", {}, 0, false},
      {{"--share=192.168.0.10:9000", "--share-control"}, {}, "192.168.0.10", 9000, true},
      {{"--share", "[::1]:8443"}, {}, "::1", 8443, false},
      {{"--share", "[fe80::1]:1"}, {}, "fe80::1", 1, false},
      {{"--share", "127.0.0.1:8443", "--share-cert", "c.pem", "--share-key", "k.pem"}, {}, "127.0.0.1", 8443, false},
      {{"--share", "localhost:8443"}, "--share: 'localhost' is not an IP address", {}, 0, false},
      {{"--share", "::1:8443"}, "--share: write an IPv6 address in brackets, as in [::1]:8443", {}, 0, false},
      {{"--share", "[127.0.0.1]:8443"}, "--share: '[127.0.0.1]:8443' is not ADDRESS:PORT", {}, 0, false},
      {{"--share", "127.0.0.1"}, "--share: '127.0.0.1' is not ADDRESS:PORT", {}, 0, false},
      {{"--share", "127.0.0.1:0"}, "--share: '0' is not a port number from 1 to 65535", {}, 0, false},
      {{"--share", "127.0.0.1:65536"}, "--share: '65536' is not a port number from 1 to 65535", {}, 0, false},
      {{"--share", "127.0.0.1:http"}, "--share: 'http' is not a port number from 1 to 65535", {}, 0, false},
      {{"--share"}, "--share needs ADDRESS:PORT, as in 127.0.0.1:8443", {}, 0, false},
      {{"--share-control"}, "--share-control, --share-cert, --share-key and --share-viewers need --share", {}, 0, false},
      {{"--share-cert", "c.pem", "--share-key", "k.pem"}, "--share-control, --share-cert, --share-key and --share-viewers need --share", {}, 0, false},
      {{"--share", "127.0.0.1:8443", "--share-cert", "c.pem"}, "--share-cert and --share-key go together", {}, 0, false},
      {{"--share", "127.0.0.1:8443", "--share-key"}, "--share-key needs a file name", {}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const CommandLine line = ParseCommandLine(c.arguments);
    if (!c.error.isEmpty()) {
      EXPECT_EQ(line.action, CommandLine::Action::Fail);
      EXPECT_EQ(line.error, c.error);
      continue;
    }
    ASSERT_EQ(line.action, CommandLine::Action::Run) << line.error.toStdString();
    EXPECT_TRUE(line.share);
    EXPECT_EQ(line.shareAddress, c.address);
    EXPECT_EQ(line.sharePort, c.port);
    EXPECT_EQ(line.shareControl, c.control);
    EXPECT_EQ(line.shareViewers, c.viewers);
  }
  EXPECT_FALSE(ParseCommandLine({"--demo"}).share);
}

// The windows open as asked: the main window and what joins it (the demo fault menu of
// the link window) in the language, the picture at the scale, already before it is shown.
TEST(StartOptions, TheWindowsOpenInTheAskedLanguageAndScale) {
  QTemporaryDir config;  // kept settings of the test's own
  ASSERT_TRUE(config.isValid());
  // Set before Program is built, so it reads and writes its kept settings in the temporary folder.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  const CommandLine options = ParseCommandLine({"--demo", "--language", "ru", "--scale", "2"});
  ASSERT_EQ(options.action, CommandLine::Action::Run) << options.error.toStdString();
  // The window exists after construction but is not shown until Start.
  qx::app::Program program(qx::app::makeDemoPlatform(1), options);
  TMainForm& main = program.MainWindow();
  EXPECT_FALSE(main.isVisible());
  EXPECT_EQ(qx::app::CurrentInterfaceLanguage(), qx::app::InterfaceLanguage::Russian);
  EXPECT_TRUE(main.findChild<QAction*>("RussainMenu")->isChecked());
  EXPECT_TRUE(main.findChild<QAction*>("ScaleMenu_two_at_one")->isChecked());
  EXPECT_FALSE(main.findChild<QAction*>("ScaleMenu_one_at_one")->isChecked());
  // 640 x 468 is the scale-two size, twice 320 x 234, already set before the window is shown.
  EXPECT_EQ(main.findChild<TDXDraw*>("DXDraw")->size(), QSize(640, 468));

  ASSERT_TRUE(program.Start(options));
  EXPECT_TRUE(main.isVisible());
  // Showing the window must not resize the picture.
  EXPECT_EQ(main.findChild<TDXDraw*>("DXDraw")->size(), QSize(640, 468));
  QMenuBar* faults = nullptr;
  // The link window is a separate top-level window. The first menu of its menu bar is the demo
  // fault menu, whose title must be in Russian.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* link = qobject_cast<TLinkForm*>(window)) faults = link->findChild<QMenuBar*>();
  ASSERT_NE(faults, nullptr);
  EXPECT_EQ(faults->actions().front()->menu()->title(), QString::fromUtf16(u"Имитатор блока"));
  main.close();  // as the program ends: the window stops the link's data thread
}

// What the operator chose stays for the next start; --language and --scale decide for
// their start only and leave what is kept as it was.
TEST(StartOptions, KeptSettingsDecideUnlessTheCommandLineDoes) {
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  // The interface language is process-wide, so it is set to English, as a fresh process would have
  // it, whatever earlier tests left.
  qx::app::SwitchInterfaceLanguage(qx::app::InterfaceLanguage::English);  // as a new process starts
  // Each run builds a Program from the options, notes the language and scale it opened with, then
  // lets operatorDoes change them. The Program ends with the lambda, so the operator's choices
  // reach only later runs, through the kept settings.
  const auto run = [](const QStringList& arguments, const std::function<void(TMainForm&)>& operatorDoes = {}) {
    const CommandLine options = ParseCommandLine(arguments);
    qx::app::Program program(qx::app::makeDemoPlatform(1), options);
    TMainForm& main = program.MainWindow();
    const std::pair<bool, int> seen{qx::app::CurrentInterfaceLanguage() == qx::app::InterfaceLanguage::Russian,
                                    main.ChosenScale()};
    if (operatorDoes) operatorDoes(main);
    return seen;
  };
  using Seen = std::pair<bool, int>;
  // Start 1 opens with English and scale 1, then the operator picks Russian and scale 2. Start 2
  // opens with those, and start 3 overrides both on the command line. Start 4 again opens with the
  // kept Russian and 2, and the operator picks English. Start 5 then opens in English at scale 2.
  EXPECT_EQ(run({"--demo"}, [](TMainForm& main) {
              main.RussainMenuClick();
              main.ScaleMenu_two_at_oneClick();
            }),
            Seen(false, 1))
      << "the defaults at the first start";
  EXPECT_EQ(run({"--demo"}), Seen(true, 2)) << "kept";
  EXPECT_EQ(run({"--demo", "--language", "en", "--scale", "1"}), Seen(false, 1)) << "the command line decides";
  EXPECT_EQ(run({"--demo"}, [](TMainForm& main) { main.InglishMenuClick(); }), Seen(true, 2))
      << "kept across a start the command line decided";
  EXPECT_EQ(run({"--demo"}), Seen(false, 2)) << "the operator's English kept";
  // Leaves the process language as the next test expects to find it.
  qx::app::SwitchInterfaceLanguage(qx::app::InterfaceLanguage::English);
}

// ---- the program itself, as a user starts it ------------------------------------------------

struct ProgramRun {
  // -1 marks a program that did not finish in time or did not exit normally.
  int exitCode = -1;
  QString out;
  QString err;
};

ProgramRun RunProgram(const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.start(qEnvironmentVariable("QX4470_PROGRAM"), arguments);
  // A hung program is killed and reaped, and the run comes back empty with exit code -1.
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return {};
  }
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

// A mistake in the options is said in one line, then one line points to --help: the
// whole help would bury it. Nothing opens; the exit code is 2.
TEST(ProgramOptions, AMistakeIsSaidWithAPointerToTheHelp) {
  if (qEnvironmentVariableIsEmpty("QX4470_PROGRAM")) GTEST_SKIP() << "QX4470_PROGRAM is not set (run through ctest)";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    QStringList arguments;
    QString error;
  };
  // Each error is the whole first line, prefixed with the program name.
  const Case cases[] = {
      {{"--frobnicate"}, "qx4470: unknown option '--frobnicate'"},
      {{"--demo", "--language", "fr"}, "qx4470: --language: 'fr' is not en or ru"},
      {{"--demo", "--scale=3"}, "qx4470: --scale: '3' is not 1 or 2"},
      {{"--demo", "--record", dir.filePath("missing/x.qxcap")},
       "qx4470: --record: the folder " + dir.filePath("missing") + " does not exist"},
      {{"--demo", "--record", dir.path()}, "qx4470: --record: " + dir.path() + " is a folder, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const ProgramRun run = RunProgram(c.arguments);
    EXPECT_EQ(run.exitCode, 2) << "it did not end, or not with 2";
    // Standard error must be exactly the one line plus the help pointer, and standard output stays
    // empty.
    EXPECT_EQ(run.err, c.error + "\nTry 'qx4470 --help' for more information.\n");
    EXPECT_EQ(run.out, QString());
  }
  // Even the refused --record paths leave no file behind.
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// Inputs are never destroyed and nothing blocks before the window: each refused with one
// line and exit code 2, whatever the file system holds.
TEST(ProgramOptions, FilesThatMustNotBeUsedAreRefusedBeforeAnyWindow) {
  if (qEnvironmentVariableIsEmpty("QX4470_PROGRAM")) GTEST_SKIP() << "QX4470_PROGRAM is not set (run through ctest)";
  FilesAtRisk files;
  ASSERT_TRUE(files.Make());
  const QTemporaryDir& dir = files.dir;
  const QString& capture = files.capture;
  const QString& fifo = files.fifo;
  const QString script = dir.filePath("crowded.txt");
  {
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (int i = 0; i < 55000; ++i) file.write("0 stall #...\n");  // a valid megabyte
  }
  struct Case {
    QStringList arguments;
    QString error;
  };
  // The over-long option is 100000 'x' followed by an escape character (27). The message quotes
  // only its start and gives the total, 100001 characters, so the escape character never appears
  // in it.
  const Case cases[] = {
      {{"--replay", capture, "--record", files.symlink, "--force"},
       "qx4470: --record: " + files.symlink + " is the capture given to --replay; record into another file"},
      {{"--demo", "--record", capture}, "qx4470: --record: " + capture + " exists already; add --force to replace it"},
      {{"--demo", "--record", fifo}, "qx4470: --record: " + fifo + " is not a regular file"},
      {{"--replay", fifo}, "qx4470: --replay: " + fifo + " is not a regular file"},
      {{"--demo-script", script},
       "qx4470: demo script '" + script + "': line 1001: more than 1000 events; a script holds at most 1000"},
      {{QString(100000, QLatin1Char('x')) + QChar(27)}, "qx4470: unknown option 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx... (100001 characters)'"},
  };
  for (const Case& c : cases) {
    // The trace is cut to 200 characters because one argument is 100001 characters long.
    SCOPED_TRACE(c.arguments.join(' ').left(200).toStdString());
    const ProgramRun run = RunProgram(c.arguments);
    EXPECT_EQ(run.exitCode, 2) << "it did not end, or not with 2";
    EXPECT_EQ(run.err, c.error + "\nTry 'qx4470 --help' for more information.\n");
  }
  // None of the refused starts touched the capture.
  EXPECT_EQ(files.Held(), FilesAtRisk::kEarlier);
}

// ---- the program running, as an unattended recorder -----------------------------------------

// What a capture holds, read as far as it goes (it may still be written).
struct CaptureContent {
  // For each connect command, how many screens came before it: [0, 40] means a connect opened the
  // file and another followed the 40th screen.
  int screens = 0;
  std::vector<int> connectsBeforeScreen;  // screens read before each connect command
  std::vector<std::uint64_t> screenTimes;
  // Starts as CutShort, so a file that cannot be opened reads as unfinished.
  qx::record::CaptureEnd end = qx::record::CaptureEnd::CutShort;
};

CaptureContent ReadCapture(const QString& path) {
  CaptureContent content;
  qx::record::CaptureError error;
  // The reader is opened by the name's bytes, so names that are not text reach the same file.
  auto reader = qx::record::CaptureReader::open(qx::files::NameBytes(path).toStdString(), &error);
  // A file that cannot be opened yet yields zero screens, which the polling loops treat as not
  // ready.
  if (!reader) return content;
  qx::record::CaptureEvent event;
  while (reader->next(event)) {
    if (event.kind == qx::record::EventKind::Screen) {
      ++content.screens;
      content.screenTimes.push_back(event.timeUs);
    } else if (event.command.commandWord() == qx::wire::kCommandConnect) {
      content.connectsBeforeScreen.push_back(content.screens);
    }
  }
  content.end = reader->end();
  return content;
}

// The program started as a user starts it, with a single-copy lock of its own (tests may
// run side by side), ended by a signal.
class RunningProgram {
 public:
  // The private XDG_RUNTIME_DIR keeps its single-copy lock apart from other runs. inChild, when
  // given, runs in the child before the program starts, as the file-size limit below does.
  explicit RunningProgram(const QStringList& arguments, std::function<void()> inChild = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime_.path());
    env.insert("XDG_CONFIG_HOME", runtime_.filePath("config"));  // kept settings of its own
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    if (inChild) process_.setChildProcessModifier(inChild);
    process_.start(qEnvironmentVariable("QX4470_PROGRAM"), arguments);
    // Not checked: a failed start shows up later as a program that is not running.
    process_.waitForStarted(30000);
  }
  // A program still running when the test ends is killed, so a failed assertion leaves no process
  // behind.
  ~RunningProgram() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(10000);
  }
  bool running() const { return process_.state() == QProcess::Running; }
  // Sends `signal` and waits (a bound that only proves it did not hang) for the exit code.
  int endWith(int signal) {
    ::kill(static_cast<pid_t>(process_.processId()), signal);
    // -1 for a hang past 30 s or for an exit by a signal.
    if (!process_.waitForFinished(30000)) return -1;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }
  const QString& err() {
    // Each read drains Qt's buffer, so the text is kept and extended across calls.
    err_ += QString::fromUtf8(process_.readAllStandardError());
    return err_;
  }

 private:
  QTemporaryDir runtime_;
  QProcess process_;
  QString err_;
};

// SIGTERM, SIGINT and SIGHUP (a closed terminal, a logout) all close the capture with
// its end record.
TEST(UnattendedRecording, EveryEndingSignalClosesTheCapture) {
  if (qEnvironmentVariableIsEmpty("QX4470_PROGRAM")) GTEST_SKIP() << "QX4470_PROGRAM is not set (run through ctest)";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // One fresh program and capture per signal, named after the signal's number.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const QString path = dir.filePath(QStringLiteral("signal-%1.qxcap").arg(signal));
    RunningProgram program({"--demo", "--record", path});
    // 25 screens prove that recording is under way. An early exit stops the wait, and the next
    // assertion reports it with the program's error output.
    ASSERT_TRUE(qx::test::waitUntil([&] { return ReadCapture(path).screens >= 25 || !program.running(); }, 60s));
    ASSERT_TRUE(program.running()) << program.err().toStdString();
    // Exit code 0 for each of the three signals, and a capture whose end record is present.
    EXPECT_EQ(program.endWith(signal), 0);
    EXPECT_EQ(ReadCapture(path).end, qx::record::CaptureEnd::Complete);
  }
}

// Standard error piped into a reader that went away: the log lines fail with EPIPE and the
// program goes on recording (no death by SIGPIPE).
TEST(UnattendedRecording, ALostReaderOfTheLogEndsNothing) {
  if (qEnvironmentVariableIsEmpty("QX4470_PROGRAM")) GTEST_SKIP() << "QX4470_PROGRAM is not set (run through ctest)";
  QTemporaryDir dir, runtime;
  ASSERT_TRUE(dir.isValid() && runtime.isValid());
  // Started with fork and exec instead of QProcess, so standard error can be a pipe that nobody
  // reads.
  const QByteArray program = QFile::encodeName(qEnvironmentVariable("QX4470_PROGRAM"));
  const QByteArray path = QFile::encodeName(dir.filePath("piped.qxcap"));
  const QByteArray runtimeDir = QFile::encodeName(runtime.path());
  const QByteArray configDir = runtimeDir + "/config";
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // In the child, the pipe's write end becomes standard error and both original ends are closed.
  // The test's own folders are set, and --verbose makes the program log. Exit code 127 means the
  // program could not be started.
  if (pid == 0) {
    ::dup2(pipeEnds[1], STDERR_FILENO);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ::setenv("XDG_RUNTIME_DIR", runtimeDir.constData(), 1);
    ::setenv("XDG_CONFIG_HOME", configDir.constData(), 1);
    ::execl(program.constData(), program.constData(), "--demo", "--verbose", "--record", path.constData(), nullptr);
    ::_exit(127);
  }
  ::close(pipeEnds[0]);  // nobody reads what it says
  ::close(pipeEnds[1]);
  // With both pipe ends closed in the parent, no reader is left, so every write to standard error
  // fails with EPIPE.
  int status = 0;
  // Polls without blocking; once the child is reaped, status holds how it ended.
  const auto exited = [&] { return ::waitpid(pid, &status, WNOHANG) == pid; };
  // True when 50 screens never came within 60 s, or when the program exited first.
  const bool endedEarly = !qx::test::waitUntil([&] { return ReadCapture(QString::fromLocal8Bit(path)).screens >= 50 || exited(); }, 60s) ||
                          ReadCapture(QString::fromLocal8Bit(path)).screens < 50;
  if (endedEarly || exited()) {
    if (!WIFEXITED(status)) ::kill(pid, SIGKILL), ::waitpid(pid, &status, 0);
    FAIL() << "the program ended early: " << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "exit");
  }
  ::kill(pid, SIGTERM);
  // After SIGTERM the program must exit with 0 within 30 s and leave a complete capture.
  ASSERT_TRUE(qx::test::waitUntil(exited, 30s));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadCapture(QString::fromLocal8Bit(path)).end, qx::record::CaptureEnd::Complete);
}

// --record keeps recording across an unplug and a replug of the unit, into the same file:
// the gap shows in the times, the replugged unit's connect starts its new session.
TEST(UnattendedRecording, RecordsAcrossUnplugAndReplug) {
  if (qEnvironmentVariableIsEmpty("QX4470_PROGRAM")) GTEST_SKIP() << "QX4470_PROGRAM is not set (run through ctest)";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The demo unit is unplugged at 1 s and plugged in again at 2.5 s.
  const QString script = WriteScript(dir, "replug.txt", "1 unplug\n2.5 plug-in\n");
  const QString path = dir.filePath("replug.qxcap");
  RunningProgram program({"--demo-script", script, "--record", path});
  // True once the capture holds a second connect and at least 25 screens after it.
  const auto secondSessionRecorded = [&] {
    const CaptureContent c = ReadCapture(path);
    return c.connectsBeforeScreen.size() >= 2 && c.screens >= c.connectsBeforeScreen[1] + 25;
  };
  ASSERT_TRUE(qx::test::waitUntil([&] { return secondSessionRecorded() || !program.running(); }, 60s));
  ASSERT_TRUE(program.running()) << program.err().toStdString();
  EXPECT_EQ(program.endWith(SIGTERM), 0);
  // Read after the exit, so the end record is included.
  const CaptureContent c = ReadCapture(path);
  EXPECT_EQ(c.end, qx::record::CaptureEnd::Complete);
  // Exactly two connects: the first session's and the replugged unit's.
  ASSERT_EQ(c.connectsBeforeScreen.size(), 2u);
  EXPECT_EQ(c.connectsBeforeScreen[0], 0) << "the file starts with the first session's connect";
  const int firstOfSecondSession = c.connectsBeforeScreen[1];
  // More than 10 screens before the replug prove that the first session was recorded too.
  ASSERT_GT(firstOfSecondSession, 10);
  // The unit was away for 1.5 s: no screen came in between.
  const std::uint64_t gapUs = c.screenTimes[firstOfSecondSession] - c.screenTimes[firstOfSecondSession - 1];
  EXPECT_GT(gapUs, 1'000'000u);
  // The recording must not have ended at the unplug.
  EXPECT_FALSE(program.err().contains("Recording ended")) << program.err().toStdString();
}

// --record writes the file whose bytes were given, text or not: each name is its own file,
// closed whole, with nothing beside it.
TEST(UnattendedRecording, RecordsUnderTheNameAsItsBytes) {
  if (qEnvironmentVariableIsEmpty("QX4470_PROGRAM")) GTEST_SKIP() << "QX4470_PROGRAM is not set (run through ctest)";
  QTemporaryDir dir, runtime;
  ASSERT_TRUE(dir.isValid() && runtime.isValid());
  const QByteArray program = QFile::encodeName(qEnvironmentVariable("QX4470_PROGRAM"));
  const QByteArray folder = QFile::encodeName(dir.path()) + '/';
  const QByteArray runtimeDir = QFile::encodeName(runtime.path());
  // The split literal stops the hex escape after ff, since b would otherwise be read as a further
  // hex digit. The names are a lone non-text byte, a non-text byte inside a name, valid UTF-8
  // text, and the four characters of the escape's spelling.
  const QByteArray names[] = {"\xff", "a\xff" "b.qxcap", "\xd0\xb7\xd0\xb0\xd0\xbf\xd0\xb8\xd1\x81\xd1\x8c.qxcap",
                              "\\xff"};
  // Collects each name once it has been recorded, for comparison with what the folder holds at the
  // end.
  std::set<std::string> expected;
  for (const QByteArray& name : names) {
    SCOPED_TRACE(name.toHex().toStdString());
    const QByteArray path = folder + name;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::setenv("XDG_RUNTIME_DIR", runtimeDir.constData(), 1);
      ::setenv("XDG_CONFIG_HOME", (runtimeDir + "/config").constData(), 1);
      ::execl(program.constData(), program.constData(), "--demo", "--record", path.constData(), nullptr);
      ::_exit(127);
    }
    int status = 0;
    const auto exited = [&] { return ::waitpid(pid, &status, WNOHANG) == pid; };
    // The QString form of the bytes; ReadCapture converts it back to bytes to open the file.
    const QString asRead = qx::files::NameFromBytes(path);
    const bool recorded = qx::test::waitUntil([&] { return ReadCapture(asRead).screens >= 10 || exited(); }, 60s) &&
                          ReadCapture(asRead).screens >= 10;
    if (!recorded || exited()) {
      if (!WIFEXITED(status)) ::kill(pid, SIGKILL), ::waitpid(pid, &status, 0);
      FAIL() << "no recording under the name given";
    }
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(qx::test::waitUntil(exited, 30s));
    // Each name's program must exit with 0 on SIGTERM and leave a complete capture.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadCapture(asRead).end, qx::record::CaptureEnd::Complete);
    expected.insert(name.toStdString());
  }
  std::set<std::string> found;
  // Listed by std::filesystem so raw names come back as bytes. The set must equal the four names,
  // with no other file beside them.
  for (const auto& entry : std::filesystem::directory_iterator(folder.toStdString()))
    found.insert(entry.path().filename().string());
  EXPECT_EQ(found, expected);
  std::filesystem::remove_all(folder.toStdString());  // QTemporaryDir cannot name these files
}

// A disk that fills up (a file-size limit stands in for it) does not end an unattended
// recording: standard error says so at once without --verbose, the recorder keeps trying,
// and at the end the count it gives is what the file holds, the screens lost are counted,
// and the exit status (3) tells a script that screens were lost.
TEST(UnattendedRecording, AFullDiskIsSaidOnStandardErrorWithTheScreensInTheFile) {
  if (qEnvironmentVariableIsEmpty("QX4470_PROGRAM")) GTEST_SKIP() << "QX4470_PROGRAM is not set (run through ctest)";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("full.qxcap");
  // RLIMIT_FSIZE caps every file the program writes at 100000 bytes and is set in the child before
  // the program starts. A write past it fails with EFBIG, the "File too large" of the message.
  RunningProgram program({"--demo", "--record", path}, [] {
    const rlimit limit{100000, 100000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  const QString failing = "qx4470: Recording: writing failed (File too large); keeping the newest screens";
  ASSERT_TRUE(qx::test::waitUntil([&] { return program.err().contains(failing) || !program.running(); }, 60s))
      << program.err().toStdString();
  ASSERT_TRUE(program.running()) << "the recording ended the program:\n" << program.err().toStdString();
  EXPECT_FALSE(program.err().contains("Recording ended")) << program.err().toStdString();
  EXPECT_EQ(program.endWith(SIGTERM), 3);
  const QString err = program.err();
  // Group 1 is the screen count given at the end and group 2 the screens lost. Both must be
  // positive, and group 1 must equal what ReadCapture finds.
  const QRegularExpression ended(QStringLiteral("qx4470: Recording ended \\(stopped\\): (\\d+) screens.*; (\\d+) screens lost"));
  const QRegularExpressionMatch said = ended.match(err);
  ASSERT_TRUE(said.hasMatch()) << err.toStdString();
  const CaptureContent c = ReadCapture(path);
  EXPECT_GT(said.captured(1).toInt(), 0);
  EXPECT_GT(said.captured(2).toInt(), 0);
  EXPECT_EQ(c.screens, said.captured(1).toInt()) << "the line counts the screens in the file";
  EXPECT_EQ(c.end, qx::record::CaptureEnd::CutShort) << "no room for the end record either";
}
