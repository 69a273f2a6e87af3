#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>

#include "app/command_line.h"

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
  struct Case {
    QStringList arguments;
    bool ok;
    QString record;
    QString replay;
    bool loop;
    bool demo;
  };
  const Case cases[] = {
      {{"--record", "a.qxcap"}, true, "a.qxcap", "", false, false},
      {{"--demo", "--record=b.qxcap"}, true, "b.qxcap", "", false, true},
      {{"--replay", "c.qxcap", "--loop"}, true, "", "c.qxcap", true, false},
      {{"--replay", "c.qxcap", "--record", "d.qxcap"}, true, "d.qxcap", "c.qxcap", false, false},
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
}
