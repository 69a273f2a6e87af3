#pragma once
// The program's options. Parsed before the application object exists, so --help and
// --version work without a display.

#include <QString>
#include <QStringList>

namespace qx {

struct CommandLine {
  enum class Action { Run, ShowHelp, ShowVersion, Fail };
  Action action = Action::Run;
  bool demo = false;     // run on simulated units instead of USB
  int demoUnits = 1;     // 1..6
  bool verbose = false;  // every log line also to standard error
  QString recordPath;    // record from the start into this file ("" none)
  QString replayPath;    // play this capture instead of a unit ("" none)
  bool loop = false;     // start the replay again after its last screen
  QString error;         // what was wrong, for Action::Fail
};

inline constexpr int kMaxDemoUnits = 6;

// `arguments` without the program name.
CommandLine ParseCommandLine(const QStringList& arguments);

QString UsageText();
QString VersionText();

}  // namespace qx
