#include <gtest/gtest.h>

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
