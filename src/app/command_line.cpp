#include "app/command_line.h"

#include <QFileInfo>
#include <QHostAddress>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/file_name.h"
#include "record/whole_file.h"

namespace qx {

namespace {

// What the user typed, as much of it as an error message should repeat.
QString Echo(const QString& text) { return qx::sim::InputExcerpt(text); }
QString EchoPath(const QString& path) { return files::ShownName(path); }

// stat (or lstat) of the file named by `path`'s bytes; false when there is none.
bool StatName(const QString& path, struct stat* info, bool followLink = true) {
  const QByteArray name = files::NameBytes(path);
  return (followLink ? ::stat(name.constData(), info) : ::lstat(name.constData(), info)) == 0;
}

bool parseUnitCount(const QString& text, int* units) {
  bool ok = false;
  const int n = text.toInt(&ok);
  if (!ok || n < 1 || n > kMaxDemoUnits) return false;
  *units = n;
  return true;
}

// The value of `--name VALUE` or `--name=VALUE`; nullopt when it is missing.
std::optional<QString> OptionValue(const QStringList& arguments, qsizetype* i) {
  const QString& arg = arguments[*i];
  if (arg.contains(QLatin1Char('='))) return arg.section(QLatin1Char('='), 1);
  if (*i + 1 < arguments.size()) return arguments[++*i];
  return std::nullopt;
}

// The value of a file option given as "--name VALUE" or "--name=VALUE"; false when missing.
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

bool IsOption(const QString& arg, const char* name) {
  return arg == QLatin1String(name) || arg.startsWith(QLatin1String(name) + QLatin1Char('='));
}

std::optional<StartLanguage> parseLanguage(const QString& text) {
  if (text == QLatin1String("en")) return StartLanguage::English;
  if (text == QLatin1String("ru")) return StartLanguage::Russian;
  return std::nullopt;
}

// Why recording into `path` cannot even start, or "" when it may. Checked at start, before
// any window, so that an unattended `--record` never runs on without recording; nothing is
// created here (the recorder makes the file when it starts).
QString recordTargetProblem(const QString& path, bool force) {
  struct stat file {};
  if (StatName(path, &file)) {
    if (S_ISDIR(file.st_mode)) return QStringLiteral("--record: %1 is a folder, not a file").arg(EchoPath(path));
    // A FIFO or a device would block or swallow the recording instead of keeping it.
    if (!S_ISREG(file.st_mode)) return QStringLiteral("--record: %1 is not a regular file").arg(EchoPath(path));
    // An earlier inspection's recording is evidence: it is replaced only when asked.
    if (!force) return QStringLiteral("--record: %1 exists already; add --force to replace it").arg(EchoPath(path));
    if (::access(files::NameBytes(path).constData(), W_OK) != 0)
      return QStringLiteral("--record: %1 cannot be written").arg(EchoPath(path));
    return QString();
  }
  // A name that leads nowhere (a dangling symbolic link) would be made by the recorder
  // where the link points; it is refused as what it is, not as a file that exists.
  if (StatName(path, &file, false)) return QStringLiteral("--record: %1 is a symbolic link to nothing").arg(EchoPath(path));
  const QString folderName = files::FolderOf(path);
  struct stat folder {};
  const bool folderExists = StatName(folderName, &folder);
  if (folderExists && !S_ISDIR(folder.st_mode))
    return QStringLiteral("--record: %1 is not a folder").arg(EchoPath(folderName));
  if (!folderExists) return QStringLiteral("--record: the folder %1 does not exist").arg(EchoPath(folderName));
  if (::access(files::NameBytes(folderName).constData(), W_OK | X_OK) != 0)
    return QStringLiteral("--record: the folder %1 cannot be written").arg(EchoPath(folderName));
  return QString();
}

// The journal is opened at the start, or made when no file is there: a folder, a FIFO or a
// device under its name is refused at once (the database would block on a FIFO or write
// into a device), and so is a name in a folder that does not exist.
QString journalTargetProblem(const QString& path) {
  struct stat info {};
  if (::stat(files::NameBytes(path).constData(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return QStringLiteral("--journal: %1 is a folder, not a journal").arg(EchoPath(path));
    if (!S_ISREG(info.st_mode)) return QStringLiteral("--journal: %1 is not a regular file").arg(EchoPath(path));
    return QString();
  }
  const QFileInfo file(path);
  if (!QFileInfo(file.absolutePath()).isDir())
    return QStringLiteral("--journal: the folder %1 does not exist").arg(EchoPath(file.path()));
  return QString();
}

// A capture is read while the program runs: anything but a regular file (a FIFO would
// wait for a writer before any window opens, a device never ends) is refused at once,
// and so is a name that leads to nothing.
QString replaySourceProblem(const QString& path) {
  struct stat info {};
  if (!StatName(path, &info)) {
    if (errno == ENOENT) return QStringLiteral("--replay: %1 does not exist").arg(EchoPath(path));
    return QString();  // the replay's own open says why
  }
  if (S_ISDIR(info.st_mode)) return QStringLiteral("--replay: %1 is a folder, not a capture").arg(EchoPath(path));
  if (!S_ISREG(info.st_mode)) return QStringLiteral("--replay: %1 is not a regular file").arg(EchoPath(path));
  return QString();
}


// "ADDRESS:PORT", an IPv6 address in brackets ("[::1]:8443"). Empty when it is fine.
QString parseShareTarget(const QString& text, QString* address, quint16* port) {
  const qsizetype colon = text.lastIndexOf(u':');
  if (colon <= 0) return QStringLiteral("--share: '%1' is not ADDRESS:PORT").arg(Echo(text));
  QString host = text.left(colon);
  const QString portText = text.mid(colon + 1);
  if (host.startsWith(u'[') && host.endsWith(u']')) {
    host = host.mid(1, host.size() - 2);
    if (!host.contains(u':')) return QStringLiteral("--share: '%1' is not ADDRESS:PORT").arg(Echo(text));
  } else if (host.contains(u':')) {
    return QStringLiteral("--share: write an IPv6 address in brackets, as in [::1]:8443");
  }
  if (QHostAddress probe; !probe.setAddress(host))
    return QStringLiteral("--share: '%1' is not an IP address").arg(Echo(host));
  bool ok = false;
  const uint number = portText.toUInt(&ok);
  if (!ok || number < 1 || number > 65535)
    return QStringLiteral("--share: '%1' is not a port number from 1 to 65535").arg(Echo(portText));
  *address = host;
  *port = static_cast<quint16>(number);
  return QString();
}

// The certificate and its key are read by the TLS layer, and the journal by the database,
// which both take names as text: a name holding other bytes would open another file.
QString notTextProblem(const char* option, const QString& path, const char* reader) {
  if (files::IsText(path)) return QString();
  return QStringLiteral("%1: %2 holds bytes that are not text in this system's encoding, which the %3 "
                        "cannot be given; rename the file")
      .arg(QLatin1String(option), EchoPath(path), QLatin1String(reader));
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
  bool shareViewersGiven = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    // Alone or not at all: "--version --demo" would otherwise quietly do neither.
    if (arg == QLatin1String("--help") || arg == QLatin1String("-h") || arg == QLatin1String("--version")) {
      if (arguments.size() != 1) return failure(QStringLiteral("%1 takes no other arguments").arg(arg));
      line.action = arg == QLatin1String("--version") ? CommandLine::Action::ShowVersion : CommandLine::Action::ShowHelp;
      return line;
    }
    if (arg == QLatin1String("--demo")) {
      line.demo = true;
    } else if (arg == QLatin1String("--verbose") || arg == QLatin1String("-v")) {
      line.verbose = true;
    } else if (IsOption(arg, "--demo-units")) {
      const std::optional<QString> value = OptionValue(arguments, &i);
      if (!value) return failure(QStringLiteral("--demo-units needs a number from 1 to %1").arg(kMaxDemoUnits));
      if (!parseUnitCount(*value, &line.demoUnits))
        return failure(QStringLiteral("--demo-units: '%1' is not a number from 1 to %2").arg(Echo(*value)).arg(kMaxDemoUnits));
      line.demo = true;  // units to simulate only make sense in demo mode
    } else if (IsOption(arg, "--demo-script")) {
      const std::optional<QString> value = OptionValue(arguments, &i);
      if (!value || value->isEmpty()) return failure(QStringLiteral("--demo-script needs a file name"));
      line.demoScriptPath = *value;
      // A FIFO would hold the start until someone writes into it, before any window opens.
      if (struct stat info {}; StatName(*value, &info) && !S_ISREG(info.st_mode))
        return failure(QStringLiteral("--demo-script: %1 is not a regular file").arg(EchoPath(*value)));
      line.demoScript = qx::sim::LoadFaultScript(*value);
      if (!line.demoScript.ok()) return failure(line.demoScript.error);
      line.demo = true;  // the script acts on the simulated unit
    } else if (IsOption(arg, "--record")) {
      if (!takeValue(arguments, i, &line.recordPath)) return failure(QStringLiteral("--record needs a file name"));
    } else if (arg == QLatin1String("--force")) {
      line.force = true;
    } else if (IsOption(arg, "--replay")) {
      if (!takeValue(arguments, i, &line.replayPath)) return failure(QStringLiteral("--replay needs a capture file"));
      if (const QString problem = replaySourceProblem(line.replayPath); !problem.isEmpty()) return failure(problem);
    } else if (IsOption(arg, "--journal")) {
      if (!takeValue(arguments, i, &line.journalPath)) return failure(QStringLiteral("--journal needs a file name"));
      if (const QString problem = notTextProblem("--journal", line.journalPath, "journal's database"); !problem.isEmpty())
        return failure(problem);
      if (const QString problem = journalTargetProblem(line.journalPath); !problem.isEmpty()) return failure(problem);
    } else if (arg == QLatin1String("--loop")) {
      line.loop = true;
    } else if (IsOption(arg, "--language")) {
      const std::optional<QString> value = OptionValue(arguments, &i);
      line.language = value ? parseLanguage(*value) : std::nullopt;
      if (!line.language)
        return failure(value ? QStringLiteral("--language: '%1' is not en or ru").arg(Echo(*value))
                             : QStringLiteral("--language needs en or ru"));
    } else if (IsOption(arg, "--scale")) {
      const std::optional<QString> value = OptionValue(arguments, &i);
      if (!value) return failure(QStringLiteral("--scale needs 1 or 2"));
      if (*value != QLatin1String("1") && *value != QLatin1String("2"))
        return failure(QStringLiteral("--scale: '%1' is not 1 or 2").arg(Echo(*value)));
      line.scale = value->toInt();
      line.scaleGiven = true;
    } else if (IsOption(arg, "--share")) {
      const std::optional<QString> value = OptionValue(arguments, &i);
      if (!value || value->isEmpty()) return failure(QStringLiteral("--share needs ADDRESS:PORT, as in 127.0.0.1:8443"));
      if (const QString problem = parseShareTarget(*value, &line.shareAddress, &line.sharePort); !problem.isEmpty())
        return failure(problem);
      line.share = true;
    } else if (arg == QLatin1String("--share-control")) {
      line.shareControl = true;
    } else if (IsOption(arg, "--share-cert")) {
      if (!takeValue(arguments, i, &line.shareCertificate)) return failure(QStringLiteral("--share-cert needs a file name"));
      if (const QString problem = notTextProblem("--share-cert", line.shareCertificate, "certificate's reader"); !problem.isEmpty())
        return failure(problem);
    } else if (IsOption(arg, "--share-key")) {
      if (!takeValue(arguments, i, &line.shareKey)) return failure(QStringLiteral("--share-key needs a file name"));
      if (const QString problem = notTextProblem("--share-key", line.shareKey, "certificate's reader"); !problem.isEmpty()) return failure(problem);
    } else if (IsOption(arg, "--share-viewers")) {
      const std::optional<QString> value = OptionValue(arguments, &i);
      if (!value) return failure(QStringLiteral("--share-viewers needs a number from 1 to %1").arg(kMaxShareViewers));
      bool ok = false;
      const int viewers = value->toInt(&ok);
      if (!ok || viewers < 1 || viewers > kMaxShareViewers)
        return failure(QStringLiteral("--share-viewers: '%1' is not a number from 1 to %2").arg(Echo(*value)).arg(kMaxShareViewers));
      line.shareViewers = viewers;
      shareViewersGiven = true;
    } else {
      return failure(QStringLiteral("unknown option '%1'").arg(Echo(arg)));
    }
  }
  if (!line.share && (line.shareControl || !line.shareCertificate.isEmpty() || !line.shareKey.isEmpty() || shareViewersGiven))
    return failure(QStringLiteral("--share-control, --share-cert, --share-key and --share-viewers need --share"));
  if (line.shareCertificate.isEmpty() != line.shareKey.isEmpty())
    return failure(QStringLiteral("--share-cert and --share-key go together"));
  if (!line.replayPath.isEmpty() && line.demo)
    return failure(QStringLiteral("--replay and --demo exclude each other: a replay is its own source of screens"));
  if (line.loop && line.replayPath.isEmpty()) return failure(QStringLiteral("--loop needs --replay"));
  if (line.force && line.recordPath.isEmpty()) return failure(QStringLiteral("--force needs --record"));
  // The journal is a database of its own: one of the captures as a journal would destroy it.
  for (const QString& capture : {line.recordPath, line.replayPath})
    if (!line.journalPath.isEmpty() && !capture.isEmpty() &&
        (record::SameFileOnDisk(line.journalPath, capture) ||
         QFileInfo(line.journalPath).absoluteFilePath() == QFileInfo(capture).absoluteFilePath()))
      return failure(QStringLiteral("--journal: %1 is a capture given to --record or --replay; keep the journal in "
                                    "another file")
                         .arg(EchoPath(line.journalPath)));
  if (!line.recordPath.isEmpty()) {
    // Recording over the capture being replayed would destroy it while it is read.
    if (!line.replayPath.isEmpty() && record::SameFileOnDisk(line.recordPath, line.replayPath))
      return failure(QStringLiteral("--record: %1 is the capture given to --replay; record into another file")
                         .arg(EchoPath(line.recordPath)));
    if (const QString problem = recordTargetProblem(line.recordPath, line.force); !problem.isEmpty())
      return failure(problem);
  }
  return line;
}

QString UsageText() {
  return QStringLiteral(
      "Usage: qx4470 [--demo [--demo-units N] [--demo-script FILE] | --replay FILE [--loop]]\n"
      "              [--record FILE [--force]] [--journal FILE] [--language en|ru] [--scale 1|2]\n"
      "              [--verbose]\n"
      "              [--share ADDRESS:PORT [--share-control] [--share-cert FILE --share-key FILE]\n"
      "                                    [--share-viewers N]]\n"
      "\n"
      "Virtual front panel of the QX4470 ultrasonic flaw detector: shows the instrument's\n"
      "screen live as it streams over USB through the QXC2207 interface unit, and sends\n"
      "the instrument's keys from the PC.\n"
      "\n"
      "Options:\n"
      "  --demo            run on a simulated interface unit and instrument (no hardware)\n"
      "  --demo-units N    attach N simulated units, 1 to 6 (implies --demo)\n"
      "  --demo-script FILE\n"
      "                    play the timed events in FILE on the first simulated unit\n"
      "                    (implies --demo); one event a line: seconds after start,\n"
      "                    then one of: unplug, plug-in, stall, bus-errors,\n"
      "                    halt-endpoint, refuse-requests, deny-permission, normal;\n"
      "                    '#' starts a comment. A bad line stops the start with its\n"
      "                    line number (exit code 2)\n"
      "  --record FILE     record the screen stream and the commands into FILE from the\n"
      "                    start, across unplugs and replugs of the unit, until the\n"
      "                    program ends; an existing FILE is not replaced\n"
      "  --force           let --record replace an existing FILE\n"
      "  --replay FILE     play a recorded capture at its recorded pace instead of a unit\n"
      "  --loop            start the replay again after its last screen\n"
      "  --journal FILE    keep an inspection journal in FILE (made when it does not\n"
      "                    exist): Mark (Ctrl+J) keeps the picture on show with a note\n"
      "                    and the screens of 10 s before to 5 s after it; a journal\n"
      "                    that cannot be opened stops the start (exit code 2)\n"
      "  --language en|ru  start with the panel in English or in Russian (as Interface,\n"
      "                    \"Inglish\" / \"Russain\")\n"
      "  --scale 1|2       start with the picture at scale 1:1 or 2:1 (as View, Scale)\n"
      "  --share ADDRESS:PORT\n"
      "                    share the live picture from the start with web browsers, over\n"
      "                    HTTPS on this IP address and port (127.0.0.1 means loopback,\n"
      "                    also ::1; an IPv6 address in brackets, as in [::1]:8443); the\n"
      "                    link, with its secret token, is written to standard error as\n"
      "                    'View link: https://...'. An address that is no IP address, a\n"
      "                    port in use or a certificate that cannot be read stop the\n"
      "                    start (exit code 2). An address of every interface (0.0.0.0,\n"
      "                    ::) is said on standard error\n"
      "  --share-control   also make a control link, whose holder may press the\n"
      "                    instrument's keys ('Control link: https://...')\n"
      "  --share-cert FILE, --share-key FILE\n"
      "                    serve the live view with your own certificate and private key\n"
      "                    (PEM, RSA or EC) instead of the program's own self-signed one;\n"
      "                    a key file that others than you can read is warned about\n"
      "  --share-viewers N let N viewers watch at once, 1 to 100 (default 20); a control\n"
      "                    link has a place of its own beyond them\n"
      "  --verbose, -v     copy every line of the \"USB events\" log to standard error\n"
      "  --version         print the version and exit\n"
      "  --help, -h        print this help and exit\n");
}

QString HelpHintText() { return QStringLiteral("Try 'qx4470 --help' for more information.\n"); }

QString VersionText() { return QStringLiteral("qx4470 %1").arg(QStringLiteral(QX4470_VERSION)); }

}  // namespace qx
