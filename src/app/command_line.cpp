#include "app/command_line.h"

namespace qx {

namespace {

bool parseUnitCount(const QString& text, int* units) {
  bool ok = false;
  const int n = text.toInt(&ok);
  if (!ok || n < 1 || n > kMaxDemoUnits) return false;
  *units = n;
  return true;
}

// The value of an option given as "--name VALUE" or "--name=VALUE"; false when missing.
bool takeValue(const QStringList& arguments, qsizetype& i, QString* value) {
  const QString& arg = arguments[i];
  if (arg.contains(QLatin1Char('='))) {
    *value = arg.section(QLatin1Char('='), 1);
    return !value->isEmpty();
  }
  // "--record --demo" forgot the file name; it does not record into a file named "--demo".
  if (i + 1 >= arguments.size() || arguments[i + 1].startsWith(QLatin1String("--"))) return false;
  *value = arguments[++i];
  return !value->isEmpty();
}

bool isOption(const QString& arg, const char* name) {
  return arg == QLatin1String(name) || arg.startsWith(QLatin1String(name) + QLatin1Char('='));
}

CommandLine failure(const QString& error) {
  CommandLine line;
  line.action = CommandLine::Action::Fail;
  line.error = error;
  return line;
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
  CommandLine line;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
      line.action = CommandLine::Action::ShowHelp;
      return line;
    }
    if (arg == QLatin1String("--version")) {
      line.action = CommandLine::Action::ShowVersion;
      return line;
    }
    if (arg == QLatin1String("--demo")) {
      line.demo = true;
    } else if (arg == QLatin1String("--verbose") || arg == QLatin1String("-v")) {
      line.verbose = true;
    } else if (arg == QLatin1String("--demo-units") || arg.startsWith(QLatin1String("--demo-units="))) {
      QString value;
      if (arg.contains(QLatin1Char('='))) {
        value = arg.section(QLatin1Char('='), 1);
      } else if (i + 1 < arguments.size()) {
        value = arguments[++i];
      } else {
        return failure(QStringLiteral("--demo-units needs a number from 1 to %1").arg(kMaxDemoUnits));
      }
      if (!parseUnitCount(value, &line.demoUnits))
        return failure(QStringLiteral("--demo-units: '%1' is not a number from 1 to %2").arg(value).arg(kMaxDemoUnits));
      line.demo = true;  // units to simulate only make sense in demo mode
    } else if (isOption(arg, "--record")) {
      if (!takeValue(arguments, i, &line.recordPath)) return failure(QStringLiteral("--record needs a file name"));
    } else if (isOption(arg, "--replay")) {
      if (!takeValue(arguments, i, &line.replayPath)) return failure(QStringLiteral("--replay needs a capture file"));
    } else if (arg == QLatin1String("--loop")) {
      line.loop = true;
    } else {
      return failure(QStringLiteral("unknown option '%1'").arg(arg));
    }
  }
  if (!line.replayPath.isEmpty() && line.demo)
    return failure(QStringLiteral("--replay and --demo exclude each other: a replay is its own source of screens"));
  if (line.loop && line.replayPath.isEmpty()) return failure(QStringLiteral("--loop needs --replay"));
  return line;
}

QString UsageText() {
  return QStringLiteral(
      "Usage: qx4470 [--demo [--demo-units N] | --replay FILE [--loop]] [--record FILE] [--verbose]\n"
      "\n"
      "Virtual front panel of the QX4470 ultrasonic flaw detector: shows the instrument's\n"
      "screen live as it streams over USB through the QXC2207 interface unit, and sends\n"
      "the instrument's keys from the PC.\n"
      "\n"
      "Options:\n"
      "  --demo            run on a simulated interface unit and instrument (no hardware)\n"
      "  --demo-units N    attach N simulated units, 1 to 6 (implies --demo)\n"
      "  --record FILE     record the screen stream and the commands into FILE from the\n"
      "                    start; the file is closed when the program ends\n"
      "  --replay FILE     play a recorded capture at its recorded pace instead of a unit\n"
      "  --loop            start the replay again after its last screen\n"
      "  --verbose, -v     copy every line of the \"USB events\" log to standard error\n"
      "  --version         print the version and exit\n"
      "  --help, -h        print this help and exit\n");
}

QString VersionText() { return QStringLiteral("qx4470 %1").arg(QStringLiteral(QX4470_VERSION)); }

}  // namespace qx
