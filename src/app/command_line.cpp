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
    } else {
      return failure(QStringLiteral("unknown option '%1'").arg(arg));
    }
  }
  return line;
}

QString UsageText() {
  return QStringLiteral(
      "Usage: qx4470 [--demo [--demo-units N]] [--verbose]\n"
      "\n"
      "Virtual front panel of the QX4470 ultrasonic flaw detector: shows the instrument's\n"
      "screen live as it streams over USB through the QXC2207 interface unit, and sends\n"
      "the instrument's keys from the PC.\n"
      "\n"
      "Options:\n"
      "  --demo            run on a simulated interface unit and instrument (no hardware)\n"
      "  --demo-units N    attach N simulated units, 1 to 6 (implies --demo)\n"
      "  --verbose, -v     copy every line of the \"USB events\" log to standard error\n"
      "  --version         print the version and exit\n"
      "  --help, -h        print this help and exit\n");
}

QString VersionText() { return QStringLiteral("qx4470 %1").arg(QStringLiteral(QX4470_VERSION)); }

}  // namespace qx
