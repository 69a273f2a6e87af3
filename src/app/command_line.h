#pragma once
// The program's options. Parsed before the application object exists, so --help and
// --version work without a display.

#include <QString>
#include <QStringList>
#include <optional>

#include "sim/fault_script.h"

namespace qx {

enum class StartLanguage { English, Russian };

// Viewers of the live view at once: by default, and at most (each may hold a few
// connections, and the program's open files are limited).
inline constexpr int kDefaultShareViewers = 20;
inline constexpr int kMaxShareViewers = 100;

struct CommandLine {
  enum class Action { Run, ShowHelp, ShowVersion, Fail };
  Action action = Action::Run;
  bool demo = false;     // run on simulated units instead of USB
  int demoUnits = 1;     // 1..6
  bool verbose = false;  // every log line also to standard error
  QString demoScriptPath;          // --demo-script: events to play on the simulated unit
  qx::sim::FaultScript demoScript;  // read at parse time, so a bad script stops the start
  QString recordPath;    // record from the start into this file ("" none)
  bool force = false;    // --force: --record may replace an existing file
  QString replayPath;    // play this capture instead of a unit ("" none)
  bool loop = false;     // start the replay again after its last screen
  QString journalPath;   // --journal: the inspection journal to open or make ("" none)
  std::optional<StartLanguage> language;  // --language: the panel's language at start
  int scale = 1;         // --scale: the picture at 1:1 or 2:1 at start
  bool scaleGiven = false;  // --scale was given: it, not the kept scale, decides
  bool share = false;    // --share: the remote live view from the start
  QString shareAddress;  // its IP address (an IPv6 one without brackets)
  quint16 sharePort = 0;
  bool shareControl = false;         // --share-control: a control link too
  QString shareCertificate, shareKey;  // --share-cert, --share-key: the user's own (PEM)
  int shareViewers = kDefaultShareViewers;  // --share-viewers: viewers at most at once
  QString error;         // what was wrong, for Action::Fail
};

inline constexpr int kMaxDemoUnits = 6;

// `arguments` without the program name.
CommandLine ParseCommandLine(const QStringList& arguments);

QString UsageText();
// The one line that follows an error about the options.
QString HelpHintText();
QString VersionText();

}  // namespace qx
