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

#include <unistd.h>

#include "app/command_line.h"
#include "ui/interface_language.h"
#include "app/platforms.h"
#include "app/program.h"
#include "drawing/dx_draw.h"
#include "monitor/link_form.h"
#include "panel/main_form.h"

using qx::CommandLine;
using qx::ParseCommandLine;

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
                      LineCase{{"--demo", "--help"}, CommandLine::Action::ShowHelp, false, 1, false},
                      LineCase{{"--version"}, CommandLine::Action::ShowVersion, false, 1, false}));

// ---- --demo-script -------------------------------------------------------------------------

namespace {

QString WriteScript(const QTemporaryDir& dir, const char* name, const QByteArray& text) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(text);
  return path;
}

TEST(DemoScriptOption, ReadsTheScriptAtStartAndImpliesDemo) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = WriteScript(dir, "good.txt", "# a stall\n1.5 stall\n4 normal\n");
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

  EXPECT_EQ(ParseCommandLine({"--demo-script"}).action, CommandLine::Action::Fail);
  EXPECT_EQ(ParseCommandLine({"--demo-script="}).action, CommandLine::Action::Fail);
  EXPECT_EQ(ParseCommandLine({"--demo-script", dir.filePath("none.txt")}).action, CommandLine::Action::Fail);
}

// The program itself, as a user starts it: refused before any window, with exit code 2.
TEST(DemoScriptOption, TheProgramEndsWithExitCodeTwoOnABadScript) {
  const QString program = qEnvironmentVariable("QX4470_PROGRAM");
  if (program.isEmpty()) GTEST_SKIP() << "QX4470_PROGRAM is not set (run through ctest)";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    QString script;
    QString says;
  };
  const Case cases[] = {
      {WriteScript(dir, "bad.txt", "0 stall\n2 later\n"), QStringLiteral("line 2: unknown event 'later'")},
      {dir.filePath("missing.txt"), QStringLiteral("missing.txt'")},
  };
  for (const Case& c : cases) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, {QStringLiteral("--demo-script"), c.script});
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
  const QString a = dir.filePath("a.qxcap");
  const QString b = dir.filePath("b.qxcap");
  const QString d = dir.filePath("d.qxcap");
  struct Case {
    QStringList arguments;
    bool ok;
    QString record;
    QString replay;
    bool loop;
    bool demo;
  };
  const Case cases[] = {
      {{"--record", a}, true, a, "", false, false},
      {{"--demo", "--record=" + b}, true, b, "", false, true},
      {{"--replay", "c.qxcap", "--loop"}, true, "", "c.qxcap", true, false},
      {{"--replay", "c.qxcap", "--record", d}, true, d, "c.qxcap", false, false},
      {{"--record"}, false, "", "", false, false},
      {{"--record", "--demo"}, false, "", "", false, false},  // the name is missing, not "--demo"
      {{"--record="}, false, "", "", false, false},
      {{"--replay"}, false, "", "", false, false},
      {{"--loop"}, false, "", "", false, false},              // nothing to loop
      {{"--replay", "c.qxcap", "--demo"}, false, "", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const CommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.ok ? CommandLine::Action::Run : CommandLine::Action::Fail);
    if (!c.ok) {
      EXPECT_FALSE(line.error.isEmpty());
      continue;
    }
    EXPECT_EQ(line.recordPath, c.record);
    EXPECT_EQ(line.replayPath, c.replay);
    EXPECT_EQ(line.loop, c.loop);
    EXPECT_EQ(line.demo, c.demo);
  }
  EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "parsing the options created a file";
}

// --record is refused at start where the recording could not even begin, so that an
// unattended session never runs on without recording; nothing is created by the check.
TEST(CommandLineCaptures, RecordWhereNoFileCanBeWrittenIsRefused) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char* name : {"old.qxcap", "locked.qxcap"}) {
    QFile existing(dir.filePath(name));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
  struct Case {
    QString path;
    const char* says;  // "" when the recording may start
  };
  std::vector<Case> cases = {
      {dir.filePath("new.qxcap"), ""},
      {dir.filePath("old.qxcap"), ""},  // written over, as the menu's "Record to file..." does
      {dir.filePath("missing/new.qxcap"), "does not exist"},
      {dir.filePath("old.qxcap/new.qxcap"), "does not exist"},  // a file where a folder should be
      {dir.filePath("folder"), "is a folder"},
      {"/dev/null", "is not a regular file"},
  };
  // The permission bits hold only for a user without the power to override them.
  if (::geteuid() != 0) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("read-only"));
    ASSERT_TRUE(QFile::setPermissions(dir.filePath("read-only"), QFile::ReadOwner | QFile::ExeOwner));
    cases.push_back({dir.filePath("read-only/new.qxcap"), "cannot be written"});
    ASSERT_TRUE(QFile::setPermissions(dir.filePath("locked.qxcap"), QFile::ReadOwner));
    cases.push_back({dir.filePath("locked.qxcap"), "cannot be written"});
  }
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
  QFile::setPermissions(dir.filePath("read-only"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// ---- the start's language and scale -------------------------------------------------------

TEST(StartOptions, LanguageAndScale) {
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
  };
  const Case cases[] = {
      {{"--demo", "--share", "127.0.0.1:8443"}, {}, "127.0.0.1", 8443, false},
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
      {{"--share-control"}, "--share-control, --share-cert and --share-key need --share", {}, 0, false},
      {{"--share-cert", "c.pem", "--share-key", "k.pem"}, "--share-control, --share-cert and --share-key need --share", {}, 0, false},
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
  }
  EXPECT_FALSE(ParseCommandLine({"--demo"}).share);
}

// The windows open as asked: the main window and what joins it (the demo fault menu of
// the link window) in the language, the picture at the scale, already before it is shown.
TEST(StartOptions, TheWindowsOpenInTheAskedLanguageAndScale) {
  const CommandLine options = ParseCommandLine({"--demo", "--language", "ru", "--scale", "2"});
  ASSERT_EQ(options.action, CommandLine::Action::Run) << options.error.toStdString();
  qx::app::Program program(qx::app::makeDemoPlatform(1), options);
  TMainForm& main = program.MainWindow();
  EXPECT_FALSE(main.isVisible());
  EXPECT_EQ(qx::app::CurrentInterfaceLanguage(), qx::app::InterfaceLanguage::Russian);
  EXPECT_TRUE(main.findChild<QAction*>("RussainMenu")->isChecked());
  EXPECT_TRUE(main.findChild<QAction*>("ScaleMenu_two_at_one")->isChecked());
  EXPECT_FALSE(main.findChild<QAction*>("ScaleMenu_one_at_one")->isChecked());
  EXPECT_EQ(main.findChild<TDXDraw*>("DXDraw")->size(), QSize(640, 468));

  ASSERT_TRUE(program.Start(options));
  EXPECT_TRUE(main.isVisible());
  EXPECT_EQ(main.findChild<TDXDraw*>("DXDraw")->size(), QSize(640, 468));
  QMenuBar* faults = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* link = qobject_cast<TLinkForm*>(window)) faults = link->findChild<QMenuBar*>();
  ASSERT_NE(faults, nullptr);
  EXPECT_EQ(faults->actions().front()->menu()->title(), QString::fromUtf16(u"Имитатор блока"));
  main.close();  // as the program ends: the window stops the link's data thread
}

// ---- the program itself, as a user starts it ------------------------------------------------

struct ProgramRun {
  int exitCode = -1;
  QString out;
  QString err;
};

ProgramRun RunProgram(const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.start(qEnvironmentVariable("QX4470_PROGRAM"), arguments);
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
    EXPECT_EQ(run.err, c.error + "\nTry 'qx4470 --help' for more information.\n");
    EXPECT_EQ(run.out, QString());
  }
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
}
