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
